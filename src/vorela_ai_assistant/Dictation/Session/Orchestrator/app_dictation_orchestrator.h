#pragma once
// The one dictation orchestrator of the process: it owns the session core loop, the session
// factory, the managed recorder, the trackers and the active session record, turns every request
// into one core-loop event, owns the router the loop hands each effect to, projects every phase
// change the loop reports onto the observable state and the published state events, and is what
// the executors reach it through. Main thread only; nothing on the request path throws.

#include "AudioRecordingKit/recording_events.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/session_effect_router.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Screenshot/secure_input_hint.h"
#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"

#include "Foundation/log.h"
#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorela {

namespace readaloud {
class BrowserWebsiteContextResolving;
class DictationLatencyTracker;
} // namespace readaloud

class DictationFailureReportServiceProtocol;
class DictationUserSettings;
class RemoteFeatures;
class SentryServicing;

// The application in front when a dictation starts.
struct FrontmostApplicationInfo
{
    std::optional<QString> name;
    std::optional<QString> bundleId;
    qint32 processIdentifier = 0;
};

// Why a start was refused, for the analytics that follow it: "secure_input", "mic_denied",
// "mic_prompt_pending" or "mic_not_determined".
class DictationStartBlockTracking
{
public:
    virtual ~DictationStartBlockTracking() = default;
    virtual void trackStartBlocked(const QString& reason, DictationActivationMode mode, DictationTrigger trigger) = 0;
};

// Told of every phase change with the time spent in the phase left.
class DictationPhaseTransitionTracking
{
public:
    virtual ~DictationPhaseTransitionTracking() = default;
    virtual void recordPhaseTransition(const SessionPhase& from, const SessionPhase& to, fdn::Duration dwell) = 0;
};

// How a stop was asked for, in analytics: "stop_button", "shortcut", "undo", "cancelled".
QString analyticsText(DictationStopMethod method);
// Exactly those four texts; any other gives none.
std::optional<DictationStopMethod> dictationStopMethodFromAnalyticsText(const QString& text);

// The microphone status a start sees: a test's override when there is one (true authorized,
// false denied, whatever the system says), else the system's.
std::function<AudioRecordingKit::MicrophonePermissionStatus()> microphoneAuthStatusWithOverride(
    std::optional<bool> override, std::function<AudioRecordingKit::MicrophonePermissionStatus()> system);

// Whatever the orchestrator uses of the rest of the program. The makers run on first use of
// their collaborator; the result is kept for the orchestrator's life.
struct DictationOrchestratorServices
{
    std::shared_ptr<DictationSessionFactory> sessionFactory;
    std::shared_ptr<RemoteFeatures> remoteFeatures;
    std::shared_ptr<CurrentUserObservingService> authIntegration;
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor;
    std::shared_ptr<DictationEditCaptureServicing> dictationEditCaptureService;
    std::shared_ptr<AudioPlaybackResuming> audioService;
    std::shared_ptr<AppTelemetry> appObservability;
    std::shared_ptr<AudioRecordingKit::AudioDucking> audioDucking;
    std::shared_ptr<DictationSoundPlaying> soundPlayer;
    std::shared_ptr<DictationClipboardHandling> clipboard;
    // Told of each dictation that starts, and the measure of its stop; absent: nothing measures.
    std::shared_ptr<readaloud::DictationLatencyTracker> latencyTracker;
    // The user's dictation settings the preference cache follows; none leaves it on its default.
    std::shared_ptr<DictationUserSettings> dictationSettings;

    // What the event tracker, the failure reporter and the span tracker report through when no
    // maker replaces them.
    std::shared_ptr<AnalyticsService> analyticsService;
    std::shared_ptr<DictationObservability> dictationObservability;
    std::shared_ptr<SentryServicing> sentryService;
    std::shared_ptr<DictationFailureReportServiceProtocol> failureReportService;

    std::function<std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder>()> makeManagedRecorder;
    // Each absent one gives the orchestrator's own tracker or reporter over the services above.
    std::function<std::shared_ptr<DictationEventTracking>()> makeEventTracker;
    std::function<std::shared_ptr<DictationFailureReporting>()> makeFailureReporter;
    std::function<std::shared_ptr<DictationSpanTracking>()> makeSpanTracker;
    // Absent: the event tracker (start blocks) and the span tracker (phase changes) when they
    // take these reports.
    std::function<std::shared_ptr<DictationResultProcessing>(ResultProcessorCallbacks)> makeResultProcessor;
    std::shared_ptr<DictationStartBlockTracking> startBlockTracker;
    std::shared_ptr<DictationPhaseTransitionTracking> phaseTransitionTracker;

    // Whether read-aloud playback is playing or buffering, and its pause.
    std::function<bool()> isSpeechPlaybackActive;
    std::function<void()> pauseSpeechPlayback;
    std::function<std::optional<FrontmostApplicationInfo>()> frontmostApplication;
    // "browserWebsiteContextResolver": the website of a browser in front, for the analytics of
    // the session; none looks nothing up.
    std::shared_ptr<readaloud::BrowserWebsiteContextResolving> websiteContextResolver;
    std::function<std::optional<QString>()> signedInUserId;
    // The recorder is prepared at construction once onboarding is done.
    std::function<bool()> didFinishOnboarding;

    // The start preflight's sources.
    std::function<bool()> isSecureInputActive;
    std::function<screenshot::SecureInputTargetDecision()> secureInputTargetDecision;
    std::function<AudioRecordingKit::MicrophonePermissionStatus()> microphoneAuthStatus;
    std::function<QCoro::Task<bool>()> requestMicrophoneAccess;
    // Whether the current hands-free shortcut cannot deliver its result under secure input;
    // none answers false.
    std::function<bool()> handsFreeUndeliverableDuringSecureInput;

    // Handed unchanged to the launch.
    TestSessionManagerProvider testSessionManagerProvider;
    PreferredLanguageCodesObserver testPreferredLanguageCodesObserver;

    // Every session timing and the waits here run on it; it outlives the orchestrator.
    fdn::Clock* clock = &fdn::defaultClock();
    // Makes the executors; the ten of the session folder unless replaced.
    SessionEffectRouter::Makers executorMakers = SessionEffectRouter::standardMakers();
};

class AppDictationOrchestrator final : public DictationOrchestrator,
                                       public OrchestratorStateProviding,
                                       public SessionPhaseObserving,
                                       public std::enable_shared_from_this<AppDictationOrchestrator>
{
    struct Private
    {
    };

public:
    static std::shared_ptr<AppDictationOrchestrator> create(DictationOrchestratorServices services);
    AppDictationOrchestrator(Private, DictationOrchestratorServices services);
    ~AppDictationOrchestrator() override;
    AppDictationOrchestrator(const AppDictationOrchestrator&) = delete;
    AppDictationOrchestrator& operator=(const AppDictationOrchestrator&) = delete;

    // Requests.
    const DictationObservableState& dictationSessionState() const override { return *m_state; }
    std::optional<ActiveDictationSession> activeSession() const override;
    const std::optional<QString>& shortcutTriggerDescription() const override { return m_shortcutTriggerDescription; }
    void setShortcutTriggerDescription(std::optional<QString> description) override
    {
        m_shortcutTriggerDescription = std::move(description);
    }
    void startDictation(DictationActivationMode mode, DictationTrigger trigger, bool skipPersistence,
                        std::optional<OnboardingDemoContext> onboardingContext) override;
    QCoro::Task<void> stopDictation(DictationStopMethod stopMethod, std::optional<QUuid> expectedSessionId) override;
    // The transcript of the stop it asks for; without a running session, the last one (or "").
    QCoro::Task<QString> stopDictationTranscribeOnly();
    void cancelDictation();
    QCoro::Task<void> undoCancellation();
    QCoro::Task<void> releaseHoldSession(double pressDuration, bool canHandOff,
                                         std::optional<QUuid> expectedSessionId) override;
    void yieldToUsersShortcut(std::optional<QUuid> expectedSessionId) override;
    void updateActivationMode(DictationActivationMode mode) override;
    bool isDictationActive() const override;
    std::shared_ptr<DictationSessionManaging> activeSessionManager() const;
    // Recording, transcribing or inserting, or a session's state published less than 1 s ago.
    bool isDictationActiveOrSettling() const;

    // Another user signed in (or out): the edit capture forgets its routes and the loop is told.
    void authUserChanged();

    // The start preflight: false when the start is refused (and already reported).
    bool passesStartPreflight(DictationActivationMode mode, DictationTrigger trigger, bool secureInputActive);
    const std::optional<QDateTime>& microphonePermissionPromptedAt() const { return m_microphonePermissionPromptedAt; }

    // The core loop's phase observer: the phase projected onto the observable state and published.
    void phaseChanged(const SessionPhase& phase, const std::vector<SessionEffect>& effects) override;
    // Publishes `state` even when it equals the last public state.
    void forcePublish(const DictationState& state);
    void startSecureInputSessionMonitor(bool activeAtStart);

    EffectExecuting& executorFor(const SessionEffect& effect) { return m_router->executor(effect); }
    const SessionPhase& previousPhase() const { return m_previousPhase; }
    const std::optional<fdn::ContinuousInstant>& lastPhaseTransitionAt() const { return m_lastPhaseTransitionAt; }
    std::size_t pendingIdleWaitCount(const SessionID& id) const;
    std::size_t pendingTranscribeOnlyCount(const SessionID& id) const;

    // The executors' view.
    std::weak_ptr<OrchestratorStateProviding> weakStateProvider() override { return weak_from_this(); }
    std::optional<SessionID>& currentSessionID() override { return m_currentSessionID; }
    std::shared_ptr<ActiveDictationSession>& activeSession() override { return m_activeSession; }
    SessionRuntimes& runtimes() override { return m_runtimes; }
    std::optional<fdn::ContinuousInstant>& lastSessionTeardownAt() override { return m_lastSessionTeardownAt; }
    std::shared_ptr<DictationStartupTrace>& startupTrace() override { return m_startupTrace; }
    bool& didPauseTTS() override { return m_didPauseTTS; }
    std::optional<fdn::TaskHandle<void>>& previousSessionDrain() override { return m_previousSessionDrain; }
    bool& secureInputObservedMidSession() override { return m_secureInputObservedMidSession; }
    SessionTasks& prerollTasks() override { return m_prerollTasks; }
    SessionTasks& audioLevelTasks() override { return m_audioLevelTasks; }
    std::optional<QString>& shortcutTriggerDescription() override { return m_shortcutTriggerDescription; }
    std::optional<fdn::TaskHandle<std::optional<QString>>>& websiteHostnameTask() override
    {
        return m_websiteHostnameTask;
    }
    std::optional<fdn::TaskHandle<void>>& secureInputSessionMonitor() override { return m_secureInputSessionMonitor; }
    fdn::Duration& stopWatchdogBudget() override { return m_stopWatchdogBudget; }
    std::shared_ptr<DictationSoundPlaying>& soundPlayer() override { return m_soundPlayer; }
    std::shared_ptr<DictationClipboardHandling>& clipboard() override { return m_clipboard; }

    std::shared_ptr<DictationObservableState> dictationSessionState() override { return m_state; }
    std::shared_ptr<DictationStatePublisher> statePublisher() override { return m_statePublisher; }
    const TestSessionManagerProvider& testSessionManagerProvider() const override
    {
        return m_services.testSessionManagerProvider;
    }
    const PreferredLanguageCodesObserver& testPreferredLanguageCodesObserver() const override
    {
        return m_services.testPreferredLanguageCodesObserver;
    }
    bool pendingSkipPersistence() const override { return m_pendingSkipPersistence; }
    std::optional<QString> pendingUserIdAtStart() const override { return m_pendingUserIdAtStart; }
    std::optional<OnboardingDemoContext> pendingOnboardingContext() const override
    {
        return m_pendingOnboardingContext;
    }
    std::optional<fdn::TaskHandle<std::shared_ptr<DictationResultProcessing>>> readyResultProcessor() const override
    {
        return m_readyResultProcessor;
    }
    std::shared_ptr<DictationPreferenceCache> prefCache() override { return m_prefCache; }

    SessionCoreLoop& coreLoop() override { return *m_coreLoop; }
    std::shared_ptr<DictationSessionFactory> sessionFactory() override { return m_services.sessionFactory; }
    SessionRuntimeFactory& sessionRuntimeFactory() override { return m_runtimeFactory; }
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder() override;
    std::shared_ptr<DictationEventTracking> eventTracker() override;
    std::shared_ptr<DictationFailureReporting> failureReporter() override;
    std::shared_ptr<DictationSpanTracking> spanTracker() override;
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor() override { return m_services.networkMonitor; }
    std::shared_ptr<CurrentUserObservingService> authIntegration() override { return m_services.authIntegration; }
    std::shared_ptr<DictationEditCaptureServicing> dictationEditCaptureService() override
    {
        return m_services.dictationEditCaptureService;
    }
    std::shared_ptr<AudioPlaybackResuming> audioService() override { return m_services.audioService; }
    std::shared_ptr<AppTelemetry> appObservability() override { return m_services.appObservability; }
    std::shared_ptr<AudioRecordingKit::AudioDucking> audioDucking() override { return m_services.audioDucking; }
    fdn::Clock& clock() override { return *m_services.clock; }
    readaloud::LatencyTrackerCore* dictationLatency() override;

    void frontmostApplication() override;
    StateEventSnapshot makeStateEventSnapshot() const override;
    void resumePendingIdleWaits(const SessionID& id) override;
    void takePendingTranscribeOnly(const SessionID& id, const QString& text) override;
    std::shared_ptr<DictationResultProcessing> makeResultProcessor(ResultProcessorCallbacks callbacks) override;
    bool secureInputOverlappedSession() override;
    bool handsFreeUndeliverableDuringSecureInput() override
    {
        return m_services.handsFreeUndeliverableDuringSecureInput
            && m_services.handsFreeUndeliverableDuringSecureInput();
    }

private:
    void construct();
    void sendBlockedStart(DictationActivationMode mode, DictationTrigger trigger, SessionStartBlock block);
    void promptForMicrophonePermission(DictationActivationMode mode, DictationTrigger trigger);
    void trackStartBlocked(const QString& reason, DictationActivationMode mode, DictationTrigger trigger);
    fdn::OneShot<bool> parkIdleWait(const SessionID& id);

    DictationOrchestratorServices m_services;
    const fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.DictationOrchestrator")};

    std::shared_ptr<DictationObservableState> m_state;
    std::optional<QString> m_shortcutTriggerDescription;
    std::shared_ptr<DictationSoundPlaying> m_soundPlayer;
    std::shared_ptr<DictationClipboardHandling> m_clipboard;
    fdn::Duration m_stopWatchdogBudget = std::chrono::seconds(60);
    std::optional<QDateTime> m_lastSessionActiveAt;
    std::shared_ptr<DictationStatePublisher> m_statePublisher;
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> m_managedRecorder;
    std::shared_ptr<DictationEventTracking> m_eventTracker;
    std::shared_ptr<DictationFailureReporting> m_failureReporter;
    std::shared_ptr<DictationSpanTracking> m_spanTracker;
    std::optional<fdn::TaskHandle<std::shared_ptr<DictationResultProcessing>>> m_readyResultProcessor;
    std::shared_ptr<ActiveDictationSession> m_activeSession;
    std::optional<SessionID> m_currentSessionID;
    SessionRuntimes m_runtimes;
    std::optional<fdn::ContinuousInstant> m_lastSessionTeardownAt;
    std::shared_ptr<DictationPreferenceCache> m_prefCache;
    SessionRuntimeFactory m_runtimeFactory;
    std::shared_ptr<SessionEffectRouter> m_router;
    std::shared_ptr<SessionCoreLoop> m_coreLoop;
    SessionPhase m_previousPhase = SessionPhase::idle(DictationIdleContext::clean());
    std::optional<fdn::ContinuousInstant> m_lastPhaseTransitionAt;
    std::shared_ptr<DictationStartupTrace> m_startupTrace;
    bool m_didPauseTTS = false;
    std::optional<fdn::TaskHandle<void>> m_previousSessionDrain;
    std::optional<fdn::TaskHandle<std::optional<QString>>> m_websiteHostnameTask;
    // One-shots rather than bare continuations: a caller resumed once, whoever resolves it.
    std::unordered_map<SessionID, std::vector<fdn::OneShot<bool>>> m_pendingIdleWaits;
    std::unordered_map<SessionID, std::vector<fdn::OneShot<QString>>> m_pendingTranscribeOnly;
    bool m_pendingSkipPersistence = false;
    std::optional<QString> m_pendingUserIdAtStart;
    std::optional<OnboardingDemoContext> m_pendingOnboardingContext;
    bool m_secureInputObservedMidSession = false;
    std::optional<fdn::TaskHandle<void>> m_secureInputSessionMonitor;
    std::optional<QDateTime> m_microphonePermissionPromptedAt;
    SessionTasks m_prerollTasks;
    SessionTasks m_audioLevelTasks;
    std::vector<fdn::TaskHandle<void>> m_startupTasks;
};

} // namespace vorela
