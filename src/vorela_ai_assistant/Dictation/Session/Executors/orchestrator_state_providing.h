#pragma once
// How the session executors reach the dictation orchestrator: its per-session bookkeeping
// (changed in place), the values they read, its collaborators (the lazily made ones are made on
// first read and the same object afterwards) and a few operations. Main thread only; nothing
// here fails.

#include "AudioRecordingKit/audio_ducking.h"
#include "AudioRecordingKit/managed_audio_recorder.h"
#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/Contracts/Results/dictation_result_processing.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Dictation/Session/Loop/session_core_loop.h"
#include "DictationSession/session_values.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Settings/one_time_actions.h"
#include "Network/network_monitoring.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vorela {

namespace readaloud {
class LatencyTrackerCore;
} // namespace readaloud

class AppTelemetry;
class CurrentUserObservingService;
class DictationSessionFactory;
class DictationSessionManaging;
class SessionRuntime;
class SessionRuntimeFactory;

using SessionRuntimes = std::unordered_map<SessionID, std::shared_ptr<SessionRuntime>>;
using SessionTasks = std::unordered_map<SessionID, fdn::TaskHandle<void>>;
using TestSessionManagerProvider = std::function<QCoro::Task<std::shared_ptr<DictationSessionManaging>>()>;
using PreferredLanguageCodesObserver = std::function<void(const QStringList&)>;

// What the result processor of a session is told back through; each holds the orchestrator
// weakly.
struct ResultProcessorCallbacks
{
    std::function<void(SecureInputCause)> onSecureInputCause;
    std::function<bool()> secureInputOverlappedSession;
    std::function<bool()> handsFreeUndeliverableDuringSecureInput;
};

class OrchestratorStateProviding
{
public:
    virtual ~OrchestratorStateProviding() = default;

    // For callbacks and tasks that may outlive the call that made them.
    virtual std::weak_ptr<OrchestratorStateProviding> weakStateProvider() = 0;

    // Session bookkeeping, changed in place.
    virtual std::optional<SessionID>& currentSessionID() = 0;
    virtual std::shared_ptr<ActiveDictationSession>& activeSession() = 0;
    virtual SessionRuntimes& runtimes() = 0;
    virtual std::optional<fdn::ContinuousInstant>& lastSessionTeardownAt() = 0;
    virtual std::shared_ptr<DictationStartupTrace>& startupTrace() = 0;
    virtual bool& didPauseTTS() = 0;
    virtual std::optional<fdn::TaskHandle<void>>& previousSessionDrain() = 0;
    virtual bool& secureInputObservedMidSession() = 0;
    virtual SessionTasks& prerollTasks() = 0;
    virtual SessionTasks& audioLevelTasks() = 0;
    virtual std::optional<QString>& shortcutTriggerDescription() = 0;
    virtual std::optional<fdn::TaskHandle<std::optional<QString>>>& websiteHostnameTask() = 0;
    virtual std::optional<fdn::TaskHandle<void>>& secureInputSessionMonitor() = 0;
    virtual fdn::Duration& stopWatchdogBudget() = 0;
    virtual std::shared_ptr<DictationSoundPlaying>& soundPlayer() = 0;
    virtual std::shared_ptr<DictationClipboardHandling>& clipboard() = 0;

    // Values read.
    virtual std::shared_ptr<DictationObservableState> dictationSessionState() = 0;
    virtual std::shared_ptr<DictationStatePublisher> statePublisher() = 0;
    virtual const TestSessionManagerProvider& testSessionManagerProvider() const = 0;
    virtual const PreferredLanguageCodesObserver& testPreferredLanguageCodesObserver() const = 0;
    virtual bool pendingSkipPersistence() const = 0;
    virtual std::optional<QString> pendingUserIdAtStart() const = 0;
    virtual std::optional<OnboardingDemoContext> pendingOnboardingContext() const = 0;
    virtual std::optional<fdn::TaskHandle<std::shared_ptr<DictationResultProcessing>>> readyResultProcessor() const = 0;
    virtual std::shared_ptr<DictationPreferenceCache> prefCache() = 0;

    // Collaborators.
    virtual SessionCoreLoop& coreLoop() = 0;
    virtual std::shared_ptr<DictationSessionFactory> sessionFactory() = 0;
    virtual SessionRuntimeFactory& sessionRuntimeFactory() = 0;
    virtual std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder() = 0;
    virtual std::shared_ptr<DictationEventTracking> eventTracker() = 0;
    virtual std::shared_ptr<DictationFailureReporting> failureReporter() = 0;
    virtual std::shared_ptr<DictationSpanTracking> spanTracker() = 0;
    virtual std::shared_ptr<speech::NetworkMonitoring> networkMonitor() = 0;
    virtual std::shared_ptr<CurrentUserObservingService> authIntegration() = 0;
    virtual std::shared_ptr<DictationEditCaptureServicing> dictationEditCaptureService() = 0;
    virtual std::shared_ptr<AudioPlaybackResuming> audioService() = 0;
    virtual std::shared_ptr<AppTelemetry> appObservability() = 0;
    // The output ducking a dictation started; absent when nothing ducks output.
    virtual std::shared_ptr<AudioRecordingKit::AudioDucking> audioDucking() = 0;
    // The continuous clock every session timing and instant here is on.
    virtual fdn::Clock& clock() = 0;
    // The perceived latency from a dictation's stop to its delivered transcript; absent when
    // nothing measures it.
    virtual readaloud::LatencyTrackerCore* dictationLatency() = 0;

    // Operations.
    // Stores the frontmost application's name ("Unknown" without one) and bundle id in the
    // observable state and restarts the website lookup for it.
    virtual void frontmostApplication() = 0;
    virtual StateEventSnapshot makeStateEventSnapshot() const = 0;
    // Resumes every caller waiting for the session to go idle; nothing without any.
    virtual void resumePendingIdleWaits(const SessionID& id) = 0;
    // Hands `text` to every transcribe-only caller of the session; nothing without any.
    virtual void takePendingTranscribeOnly(const SessionID& id, const QString& text) = 0;
    // The session's result processor, over the orchestrator's statistics, clipboard, trackers
    // and activation tracking.
    virtual std::shared_ptr<DictationResultProcessing> makeResultProcessor(ResultProcessorCallbacks callbacks) = 0;
    // Whether secure keyboard input overlapped the session.
    virtual bool secureInputOverlappedSession() = 0;
    // Whether a hands-free result cannot be delivered while secure input is on.
    virtual bool handsFreeUndeliverableDuringSecureInput() = 0;
};

} // namespace vorela
