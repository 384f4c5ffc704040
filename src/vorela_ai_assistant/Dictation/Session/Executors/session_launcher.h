#pragma once
// Takes one dictation session from the request to start to live recording, or undoes what it
// started. It reports through its result only; the runtime turns that into an event. Main thread.

#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Session/Executors/launch_records.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"

#include "AudioRecordingKit/audio_input_device.h"
#include "DictationFlow/dictation_setting_value_types.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

class CurrentUserObservingService;
class DictationSessionFactory;
class DictationSessionManaging;

class SessionLauncher
{
public:
    using LaunchCommand = vorela::LaunchCommand;

    // Each wait of a launch has a budget; running out fails the launch as `startFailed` and
    // undoes what it started, so the pill never hangs in "starting".
    static constexpr fdn::Duration userSettingsBudget = std::chrono::seconds(10);
    // Recorder preparation, preroll join and preroll cancellation.
    static constexpr fdn::Duration recorderBudget = std::chrono::seconds(3);
    // The factory, or the test provider in its place.
    static constexpr fdn::Duration factoryBudget = std::chrono::seconds(10);
    static constexpr fdn::Duration startRecordingBudget = std::chrono::seconds(5);
    // Undoing a manager the launch made.
    static constexpr fdn::Duration cancelSessionBudget = std::chrono::seconds(5);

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

    // Reports in a task of its own, which nobody keeps or awaits, how long the microphone took to
    // warm up: waits (at most `recorderBudget`) for the prepared recorder for its stream start,
    // then records it on the tracker's dictation observability. Outcome "live" from a launch,
    // "aborted" from the teardown of a launch that never reached recording.
    static void reportDeviceWarmup(QString outcome, std::optional<QUuid> sessionId,
                                   std::optional<AudioRecordingKit::AudioInputDevice> device,
                                   std::optional<double> prerollMs, std::optional<double> idleGapSeconds,
                                   std::optional<double> cueOutputIdleGapSeconds,
                                   std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder,
                                   std::shared_ptr<DictationEventTracking> tracker,
                                   fdn::Clock& clock = fdn::defaultClock());

    const SessionID& sessionID() const { return m_sessionID; }
    DictationActivationMode mode() const { return m_mode; }
    DictationTrigger trigger() const { return m_trigger; }

private:
    // Not cancelled, and the signed-in user is still the one who started the session.
    bool isStillWanted(const ActiveDictationSession& session, const std::stop_token& token) const;
    QCoro::Task<void> cancelPrerollWithin(fdn::Duration budget);
    // Step 7 without a test provider: the prepared recorder, then the factory's session.
    QCoro::Task<std::shared_ptr<DictationSessionManaging>> makeSessionWithFactory(
        LaunchCommand command, LaunchExecutionContext context, std::stop_token token,
        DictationFlow::DictationEngine engine, bool isOnline, bool saveHistory, bool privacyMode,
        QStringList languageCodes);
    // Cancels the manager (within its budget) and detaches it when it had been attached.
    QCoro::Task<void> undoManager(std::shared_ptr<DictationSessionManaging> manager,
                                  const LaunchExecutionContext& context, bool attached);
    // The session span, the recording state, the input device, analytics and telemetry, the end
    // of the trace and the warm-up report.
    void reportLaunchStarted(const std::shared_ptr<DictationSessionManaging>& manager, const LaunchCommand& command,
                             const LaunchExecutionContext& context, DictationFlow::DictationEngine engine,
                             const std::optional<fdn::Duration>& outputIdleGap);
    // Logs, writes the stand-alone session log, files the failure report and sends the failure
    // events; returns that log's id.
    QUuid reportLaunchFailure(const std::exception_ptr& error, const LaunchExecutionContext& context);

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
