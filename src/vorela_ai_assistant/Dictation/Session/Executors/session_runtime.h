#pragma once
// The live objects of one dictation session, from the building of its runtime to its teardown,
// and the factory that builds them. Main thread: created, used and released there.

#include "AudioRecordingKit/managed_audio_recorder.h"
#include "Dictation/Session/Executors/session_timers.h"
#include "DictationSession/session_values.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"
#include "Dictation/Session/Executors/launch_records.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Network/network_monitoring.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

class CurrentUserObservingService;
class DictationResultProcessing;
class DictationSessionFactory;
class DictationSessionManaging;
class RemoteFeatures;
class SessionLauncher;
class SessionStreamObserver;
class StopController;

using SessionEventEmit = std::function<void(SessionEvent)>;

class SessionRuntime : public std::enable_shared_from_this<SessionRuntime>
{
public:
    struct Parts
    {
        SessionID id;
        DictationActivationMode mode = DictationActivationMode::hold;
        DictationTrigger trigger = DictationTrigger::hotkey;
        std::shared_ptr<ActiveDictationSession> session;
        std::shared_ptr<SessionLauncher> launcher;
        std::shared_ptr<StopController> stopController;
        std::shared_ptr<SessionStreamObserver> observer;
        std::shared_ptr<SessionTimers> timers;
        SessionEventEmit emit;
    };

    // Released on the main thread wherever the last reference goes.
    static std::shared_ptr<SessionRuntime> create(Parts parts);
    ~SessionRuntime();
    SessionRuntime(const SessionRuntime&) = delete;
    SessionRuntime& operator=(const SessionRuntime&) = delete;

    const SessionID& id() const { return m_id; }
    DictationActivationMode mode() const { return m_mode; }
    DictationTrigger trigger() const { return m_trigger; }
    // The session record's start, copied when the runtime was built.
    const QDateTime& startedAt() const { return m_startedAt; }
    const std::shared_ptr<ActiveDictationSession>& session() const { return m_session; }
    SessionLauncher& launcher() const { return *m_launcher; }
    StopController& stopController() const { return *m_stopController; }
    SessionStreamObserver& observer() const { return *m_observer; }
    SessionTimers& timers() const { return *m_timers; }
    const SessionEventEmit& emit() const { return m_emit; }

    // Absent until the launch has made it and after teardown.
    const std::shared_ptr<DictationSessionManaging>& manager() const { return m_manager; }
    void setManager(std::shared_ptr<DictationSessionManaging> manager) { m_manager = std::move(manager); }
    std::optional<fdn::TaskHandle<void>>& launchTask() { return m_launchTask; }

    // Runs the launch once and reports it: launchSucceeded (the manager kept), launchFailed or
    // cancelRequested. The runtime stays alive until the launch has answered.
    QCoro::Task<void> launch(LaunchExecutionContext context, std::stop_token token = {});
    // Stops the timers, the observer, the watchdog and the launch, and hands back the manager;
    // the manager itself is left to the caller.
    std::shared_ptr<DictationSessionManaging> tearDown();

private:
    explicit SessionRuntime(Parts parts);

    const SessionID m_id;
    const DictationActivationMode m_mode;
    const DictationTrigger m_trigger;
    const QDateTime m_startedAt;
    const std::shared_ptr<ActiveDictationSession> m_session;
    const std::shared_ptr<SessionLauncher> m_launcher;
    const std::shared_ptr<StopController> m_stopController;
    const std::shared_ptr<SessionStreamObserver> m_observer;
    const std::shared_ptr<SessionTimers> m_timers;
    std::shared_ptr<DictationSessionManaging> m_manager;
    std::optional<fdn::TaskHandle<void>> m_launchTask;
    const SessionEventEmit m_emit;
};

// What one runtime is built from; the three callbacks hold the orchestrator weakly.
struct SessionRuntimeInputs
{
    SessionID id;
    DictationActivationMode mode = DictationActivationMode::hold;
    DictationTrigger trigger = DictationTrigger::hotkey;
    std::shared_ptr<ActiveDictationSession> session;
    std::shared_ptr<DictationResultProcessing> resultProcessor;
    std::shared_ptr<DictationObservableState> dictationSessionState;
    std::shared_ptr<DictationClipboardHandling> clipboard;
    std::shared_ptr<DictationSoundPlaying> soundPlayer;
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor;
    std::shared_ptr<DictationSessionFactory> sessionFactory;
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder;
    std::shared_ptr<DictationPreferenceCache> prefCache;
    std::shared_ptr<DictationEventTracking> eventTracker;
    std::shared_ptr<DictationFailureReporting> failureReporter;
    std::shared_ptr<CurrentUserObservingService> authIntegration;
    // Into the core loop; dropped once the orchestrator is gone.
    SessionEventEmit emit;
    // Writes the silence entry to the session log of the runtime's manager, when there is one.
    std::function<QCoro::Task<void>()> silenceLog;
    // True exactly while the dictation state is recording.
    std::function<bool()> isRecordingGate;
};

class SessionRuntimeFactory
{
public:
    // Timers run on `clock`, which must outlive every runtime.
    explicit SessionRuntimeFactory(std::shared_ptr<RemoteFeatures> remoteFeatures,
                                   fdn::Clock& clock = fdn::defaultClock())
        : m_remoteFeatures(std::move(remoteFeatures))
        , m_clock(clock)
    {
    }

    // The runtime is not registered anywhere; the caller stores it.
    std::shared_ptr<SessionRuntime> makeRuntime(SessionRuntimeInputs inputs) const;

    const std::shared_ptr<RemoteFeatures>& remoteFeatures() const { return m_remoteFeatures; }

private:
    std::shared_ptr<RemoteFeatures> m_remoteFeatures;
    fdn::Clock& m_clock;
};

} // namespace vorela
