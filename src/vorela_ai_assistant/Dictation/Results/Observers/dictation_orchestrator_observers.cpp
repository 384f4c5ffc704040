#include "Dictation/Results/Observers/dictation_orchestrator_observers.h"

#include "AudioRecordingKit/managed_audio_recorder.h"
#include "Foundation/actor.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include <optional>

namespace vorela {
namespace {

std::optional<QString> uidOf(const AuthenticationModule::UserPtr& user)
{
    if (!user)
        return std::nullopt;
    return user->uid();
}

} // namespace

DictationOrchestratorObservers::DictationOrchestratorObservers(DictationOrchestratorObserverInputs inputs,
                                                               std::function<void()> rewarmRecorder)
    : m_watched(std::make_shared<Watched>(Watched{std::move(inputs), std::move(rewarmRecorder)}))
{
    if (!m_watched->rewarmRecorder) {
        m_watched->rewarmRecorder = [recorder = m_watched->inputs.managedRecorder] {
            if (recorder)
                recorder->rewarm();
        };
    }
}

void DictationOrchestratorObservers::start()
{
    fdn::MainActor::assertIsolated();
    const std::weak_ptr<Watched> weak = m_watched;
    m_authObserverTask = fdn::spawn(fdn::mainExecutor(),
                                    [weak](std::stop_token stop) { return observeAuthUser(weak, std::move(stop)); });
    m_micPrefObserverTask = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token stop) {
        return observeMicrophonePreference(weak, std::move(stop));
    });
}

QCoro::Task<void> DictationOrchestratorObservers::observeAuthUser(std::weak_ptr<Watched> weak, std::stop_token stop)
{
    const std::shared_ptr<Watched> watched = weak.lock();
    if (!watched)
        co_return;
    std::optional<QString> lastUserId = uidOf(watched->inputs.authIntegration->currentUser());
    fdn::AsyncStream<AuthenticationModule::UserPtr> users = watched->inputs.authIntegration->currentUserStream();
    while (auto user = co_await users.next(stop)) {
        const std::optional<QString> userId = uidOf(*user);
        if (userId == lastUserId)
            continue;
        if (watched->inputs.onAuthUserChanged)
            watched->inputs.onAuthUserChanged();
        lastUserId = userId;
    }
}

QCoro::Task<void> DictationOrchestratorObservers::observeMicrophonePreference(std::weak_ptr<Watched> weak,
                                                                              std::stop_token stop)
{
    const std::shared_ptr<Watched> watched = weak.lock();
    if (!watched)
        co_return;
    const std::shared_ptr<UserPreferencesInteractor> preferences =
        watched->inputs.authIntegration->preferencesInteractor();
    const auto setting = preferences->dictation()->microphoneDeviceUID;
    QString previous = co_await setting->currentValue();
    fdn::AsyncStream<QString> values = setting->stream();
    while (auto value = co_await values.next(stop)) {
        if (stop.stop_requested())
            co_return;
        if (*value == previous)
            continue;
        // A choice made during a dictation is left alone, then and later.
        if (watched->inputs.isIdleForRewarm && watched->inputs.isIdleForRewarm())
            watched->rewarmRecorder();
        previous = *value;
    }
}

DictationOrchestratorObserversMaking DictationOrchestratorObservers::maker()
{
    return [](DictationOrchestratorObserverInputs inputs) -> std::unique_ptr<DictationOrchestratorObserving> {
        return std::make_unique<DictationOrchestratorObservers>(std::move(inputs));
    };
}

} // namespace vorela
