#include "Composition/read_aloud_neighbour_tasks.h"

#include "Settings/current_user_observing_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Settings/playback_user_settings.h"

#include "Foundation/follow.h"

namespace vorela {

fdn::TaskHandle<void> followCurrentUser(CurrentUserObservingService& users,
                                        std::weak_ptr<readaloud::HeadlessInteractor> interactor)
{
    std::weak_ptr<readaloud::HeadlessInteractor> weak = std::move(interactor);
    auto stream = users.currentUserStream();
    auto watch = [](readaloud::HeadlessInteractor& self, const AuthenticationModule::UserPtr& user) {
        std::optional<readaloud::ReadAloudUser> current;
        if (user)
            current = readaloud::ReadAloudUser{user->uid(), user->isAnonymous()};
        self.handleCurrentUserChanged(current);
    };
    return fdn::followWhileAlive(weak, std::move(stream), watch);
}

fdn::NotificationToken followDeletedSessions(std::weak_ptr<readaloud::HeadlessInteractor> interactor,
                                             fdn::NotificationCenter& center)
{
    std::weak_ptr<readaloud::HeadlessInteractor> weak = std::move(interactor);
    return center.addObserver(QStringLiteral("ttsSessionDidDelete"), nullptr, fdn::mainExecutor(),
                              [weak](const fdn::Notification& note) {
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
    auto speed = [](readaloud::HeadlessInteractor& self, const auto& value) { self.applySpeedPreference(value); };
    auto voice = [settings](readaloud::HeadlessInteractor& self, const auto& value) {
        self.applyVoicePreference(value, settings->ttsEngineRaw->value());
    };
    auto engine = [](readaloud::HeadlessInteractor& self, const auto& value) { self.applyEnginePreference(value); };
    std::vector<fdn::TaskHandle<void>> tasks;
    tasks.push_back(fdn::followWhileAlive(weak, settings->speedRate->stream(), speed));
    tasks.push_back(fdn::followWhileAlive(weak, settings->voiceId->stream(), voice));
    tasks.push_back(fdn::followWhileAlive(weak, settings->ttsEngineRaw->stream(), engine));
    return tasks;
}

} // namespace vorela
