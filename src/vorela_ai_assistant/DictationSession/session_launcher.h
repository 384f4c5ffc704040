#pragma once
// Takes one dictation session from the request to start to live recording, or undoes what it
// started. It reports through its result only; the runtime turns that into an event. Main thread.

#include "DictationSession/active_dictation_session.h"
#include "DictationSession/launch_records.h"
#include "DictationSession/orchestrator_services.h"
#include "DictationSession/session_runtime.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace vorela {

class CurrentUserObservingService;
class DictationSessionFactory;
class DictationSessionManaging;

class SessionLauncher
{
public:
    using LaunchCommand = vorela::LaunchCommand;

    // Every wait of the launch is bounded on `clock`, which must outlive the launcher.
    SessionLauncher(SessionID sessionID, DictationActivationMode mode, DictationTrigger trigger,
                    std::shared_ptr<speech::NetworkMonitoring> networkMonitor,
                    std::shared_ptr<DictationSessionFactory> sessionFactory,
                    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder,
                    std::shared_ptr<DictationPreferenceCache> prefCache,
                    std::shared_ptr<DictationSoundPlaying> soundPlayer,
                    std::shared_ptr<DictationEventTracking> eventTracker,
                    std::shared_ptr<DictationFailureReporting> failureReporter,
                    std::shared_ptr<CurrentUserObservingService> authIntegration, SessionEventEmit emit,
                    fdn::Clock& clock = fdn::defaultClock());
    ~SessionLauncher();
    SessionLauncher(const SessionLauncher&) = delete;
    SessionLauncher& operator=(const SessionLauncher&) = delete;

    // Once per launcher; never fails. `token` is the launch task's cancellation.
    QCoro::Task<LaunchResult> launch(LaunchCommand command, LaunchExecutionContext context, std::stop_token token = {});
    // The pipeline proper: the manager, or the error of a step (a cancellation error when the
    // launch was cancelled or the signed-in user changed).
    QCoro::Task<std::shared_ptr<DictationSessionManaging>> createAndStartSession(LaunchCommand command,
                                                                                 LaunchExecutionContext context,
                                                                                 std::stop_token token);

    const SessionID& sessionID() const { return m_sessionID; }
    DictationActivationMode mode() const { return m_mode; }
    DictationTrigger trigger() const { return m_trigger; }

private:
    const SessionID m_sessionID;
    const DictationActivationMode m_mode;
    const DictationTrigger m_trigger;
    const std::shared_ptr<speech::NetworkMonitoring> m_networkMonitor;
    const std::shared_ptr<DictationSessionFactory> m_sessionFactory;
    const std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> m_managedRecorder;
    const std::shared_ptr<DictationPreferenceCache> m_prefCache;
    const std::shared_ptr<DictationSoundPlaying> m_soundPlayer;
    const std::shared_ptr<DictationEventTracking> m_eventTracker;
    const std::shared_ptr<DictationFailureReporting> m_failureReporter;
    const std::shared_ptr<CurrentUserObservingService> m_authIntegration;
    const SessionEventEmit m_emit;
    fdn::Clock& m_clock;
    const fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.SessionLauncher")};
};

} // namespace vorela
