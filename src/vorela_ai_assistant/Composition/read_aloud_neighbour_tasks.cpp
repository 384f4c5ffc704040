#include "Composition/read_aloud_neighbour_tasks.h"

#include "Settings/current_user_observing_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Settings/playback_user_settings.h"

namespace vorela {

fdn::TaskHandle<void> followCurrentUser(CurrentUserObservingService& users,
                                        std::weak_ptr<readaloud::HeadlessInteractor> interactor)
{
    std::weak_ptr<readaloud::HeadlessInteractor> weak = std::move(interactor);
    auto stream = users.currentUserStream();
    auto watch = [weak, s = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (true) {
            std::optional<AuthenticationModule::UserPtr> user = co_await s.next(token);
            if (!user)
                co_return;
            auto self = weak.lock();
            if (!self)
                co_return;
            std::optional<readaloud::ReadAloudUser> current;
            if (*user)
                current = readaloud::ReadAloudUser{(*user)->uid(), (*user)->isAnonymous()};
            self->handleCurrentUserChanged(current);
        }
    };
    return fdn::spawn(std::move(watch));
}

fdn::NotificationToken followDeletedSessions(std::weak_ptr<readaloud::HeadlessInteractor> interactor)
{
    std::weak_ptr<readaloud::HeadlessInteractor> weak = std::move(interactor);
    return fdn::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ttsSessionDidDelete"), nullptr, fdn::mainExecutor(), [weak](const fdn::Notification& note) {
            auto self = weak.lock();
            const QVariant text = note.userInfo.value(QStringLiteral("text"));
            if (self && text.typeId() == QMetaType::QString)
                self->handleSessionDeleted(text.toString());
        });
}

std::vector<fdn::TaskHandle<void>> followPlaybackSettings(std::shared_ptr<PlaybackUserSettings> settings,
                                                          std::weak_ptr<readaloud::HeadlessInteractor> interactor)
{
    std::weak_ptr<readaloud::HeadlessInteractor> weak = std::move(interactor);
    auto speed = [weak, s = settings->speedRate->stream()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await s.next(token)) {
            if (auto self = weak.lock())
                self->applySpeedPreference(*value);
        }
    };
    auto voice = [weak, settings, s = settings->voiceId->stream()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await s.next(token)) {
            if (auto self = weak.lock())
                self->applyVoicePreference(*value, settings->ttsEngineRaw->value());
        }
    };
    auto engine = [weak, s = settings->ttsEngineRaw->stream()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await s.next(token)) {
            if (auto self = weak.lock())
                self->applyEnginePreference(*value);
        }
    };
    std::vector<fdn::TaskHandle<void>> tasks;
    tasks.push_back(fdn::spawn(std::move(speed)));
    tasks.push_back(fdn::spawn(std::move(voice)));
    tasks.push_back(fdn::spawn(std::move(engine)));
    return tasks;
}

} // namespace vorela
