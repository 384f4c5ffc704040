#pragma once
// The orchestrator as the session executors see it, for their tests: a real core loop whose
// effects go to the runner a test sets (kept in `dispatched` otherwise), the orchestrator's
// bookkeeping as plain fields, and recording doubles of its services. Main thread.

#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Telemetry/remote_features.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela::testing {

class FakeOrchestrator final : public OrchestratorStateProviding, public std::enable_shared_from_this<FakeOrchestrator>
{
public:
    // Runtimes' timers run on `clock`, which must outlive the orchestrator.
    static std::shared_ptr<FakeOrchestrator> create(fdn::Clock& clock = fdn::defaultClock());
    ~FakeOrchestrator() override;
    FakeOrchestrator(const FakeOrchestrator&) = delete;
    FakeOrchestrator& operator=(const FakeOrchestrator&) = delete;

    // Carries out the core loop's effects from now on (the orchestrator's effect runner).
    void setEffectRunner(EffectLaneDispatcher::Execute runner) { m_runner = std::move(runner); }
    // The same through the loop's contract, reached weakly (the router, as the orchestrator has it).
    void setEffectRunner(std::weak_ptr<SessionEffectRunning> runner);
    // Effects that reached the lanes while no runner was set, in the order they ran.
    std::vector<SessionEffect> dispatched;
    // Every phase the core loop reported, with its effects.
    std::vector<std::pair<SessionPhase, std::vector<SessionEffect>>> phaseChanges;

    // Services, replaceable before use (except `flags`, which the runtime factory reads: set its
    // values instead).
    std::shared_ptr<RecordingEventTracker> events = std::make_shared<RecordingEventTracker>();
    std::shared_ptr<RecordingFailureReporter> failures = std::make_shared<RecordingFailureReporter>();
    std::shared_ptr<RecordingSpanTracker> spans = std::make_shared<RecordingSpanTracker>();
    std::shared_ptr<RecordingPlaybackResumer> playback = std::make_shared<RecordingPlaybackResumer>();
    std::shared_ptr<SpanRecordingTelemetry> telemetry = std::make_shared<SpanRecordingTelemetry>();
    std::shared_ptr<FakeFeatureFlagValuesSource> flags = std::make_shared<FakeFeatureFlagValuesSource>();
    std::shared_ptr<RecordingSoundPlayer> sounds = std::make_shared<RecordingSoundPlayer>();
    std::shared_ptr<RecordingClipboard> clipboardDouble = std::make_shared<RecordingClipboard>();
    std::shared_ptr<DictationSessionFactory> sessionFactoryValue;
    std::shared_ptr<speech::NetworkMonitoring> networkMonitorValue;
    std::shared_ptr<CurrentUserObservingService> authIntegrationValue;
    std::shared_ptr<FakeEditCaptureService> editCapture = std::make_shared<FakeEditCaptureService>();
    std::shared_ptr<RecordingAudioDucking> ducking = std::make_shared<RecordingAudioDucking>();
    readaloud::LatencyTrackerCore* latency = nullptr;
    // Used in place of the one made over FeedingAudioRecorder when set before the first read.
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorderValue;
    std::optional<fdn::TaskHandle<std::shared_ptr<DictationResultProcessing>>> readyResultProcessorValue;
    TestSessionManagerProvider testSessionManagerProviderValue;
    PreferredLanguageCodesObserver testPreferredLanguageCodesObserverValue;

    // The pending start request, read by the runtime build.
    bool pendingSkipPersistenceValue = false;
    std::optional<QString> pendingUserIdAtStartValue;
    std::optional<OnboardingDemoContext> pendingOnboardingContextValue;

    // What the frontmost-application lookup finds; it is counted.
    std::optional<QString> frontmostAppName;
    std::optional<QString> frontmostBundleId;
    int frontmostApplicationReads = 0;
    // Answers of the secure-input checks.
    bool secureInputOverlapped = false;
    bool handsFreeUndeliverable = false;
    // Result-processor requests, with their callbacks; `resultProcessorMaker` answers them.
    std::vector<ResultProcessorCallbacks> resultProcessorRequests;
    std::function<std::shared_ptr<DictationResultProcessing>()> resultProcessorMaker;
    std::vector<SessionID> resumedIdleWaits;
    std::vector<std::pair<SessionID, QString>> transcribeOnlyAnswers;

    // What the managed recorder prepares, when set before its first read (a FeedingAudioRecorder
    // otherwise).
    std::function<std::shared_ptr<AudioRecordingKit::AudioRecorder>()> recorderMaker;
    // The FeedingAudioRecorders the managed recorder prepared, oldest first, and every recorder
    // it prepared; a release prepares one more.
    std::vector<std::shared_ptr<record_testing::FeedingAudioRecorder>> recorders;
    std::vector<std::shared_ptr<AudioRecordingKit::AudioRecorder>> madeRecorders;
    bool managedRecorderMade() const { return m_managedRecorder != nullptr; }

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
        return testSessionManagerProviderValue;
    }
    const PreferredLanguageCodesObserver& testPreferredLanguageCodesObserver() const override
    {
        return testPreferredLanguageCodesObserverValue;
    }
    bool pendingSkipPersistence() const override { return pendingSkipPersistenceValue; }
    std::optional<QString> pendingUserIdAtStart() const override { return pendingUserIdAtStartValue; }
    std::optional<OnboardingDemoContext> pendingOnboardingContext() const override
    {
        return pendingOnboardingContextValue;
    }
    std::optional<fdn::TaskHandle<std::shared_ptr<DictationResultProcessing>>> readyResultProcessor() const override
    {
        return readyResultProcessorValue;
    }
    std::shared_ptr<DictationPreferenceCache> prefCache() override { return m_prefCache; }

    SessionCoreLoop& coreLoop() override { return *m_coreLoop; }
    std::shared_ptr<DictationSessionFactory> sessionFactory() override { return sessionFactoryValue; }
    SessionRuntimeFactory& sessionRuntimeFactory() override { return m_runtimeFactory; }
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder() override;
    std::shared_ptr<DictationEventTracking> eventTracker() override { return events; }
    std::shared_ptr<DictationFailureReporting> failureReporter() override { return failures; }
    std::shared_ptr<DictationSpanTracking> spanTracker() override { return spans; }
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor() override { return networkMonitorValue; }
    std::shared_ptr<CurrentUserObservingService> authIntegration() override { return authIntegrationValue; }
    std::shared_ptr<DictationEditCaptureServicing> dictationEditCaptureService() override { return editCapture; }
    std::shared_ptr<AudioPlaybackResuming> audioService() override { return playback; }
    std::shared_ptr<AppTelemetry> appObservability() override { return telemetry; }
    std::shared_ptr<AudioRecordingKit::AudioDucking> audioDucking() override { return ducking; }
    fdn::Clock& clock() override { return m_clock; }
    readaloud::LatencyTrackerCore* dictationLatency() override { return latency; }

    void frontmostApplication() override;
    StateEventSnapshot makeStateEventSnapshot() const override;
    void resumePendingIdleWaits(const SessionID& id) override { resumedIdleWaits.push_back(id); }
    void takePendingTranscribeOnly(const SessionID& id, const QString& text) override
    {
        transcribeOnlyAnswers.emplace_back(id, text);
    }
    std::shared_ptr<DictationResultProcessing> makeResultProcessor(ResultProcessorCallbacks callbacks) override;
    bool secureInputOverlappedSession() override { return secureInputOverlapped; }
    bool handsFreeUndeliverableDuringSecureInput() override { return handsFreeUndeliverable; }

private:
    explicit FakeOrchestrator(fdn::Clock& clock);

    fdn::Clock& m_clock;
    EffectLaneDispatcher::Execute m_runner;
    std::optional<SessionID> m_currentSessionID;
    std::shared_ptr<ActiveDictationSession> m_activeSession;
    SessionRuntimes m_runtimes;
    std::optional<fdn::ContinuousInstant> m_lastSessionTeardownAt;
    std::shared_ptr<DictationStartupTrace> m_startupTrace;
    bool m_didPauseTTS = false;
    std::optional<fdn::TaskHandle<void>> m_previousSessionDrain;
    bool m_secureInputObservedMidSession = false;
    SessionTasks m_prerollTasks;
    SessionTasks m_audioLevelTasks;
    std::optional<QString> m_shortcutTriggerDescription;
    std::optional<fdn::TaskHandle<std::optional<QString>>> m_websiteHostnameTask;
    std::optional<fdn::TaskHandle<void>> m_secureInputSessionMonitor;
    fdn::Duration m_stopWatchdogBudget = std::chrono::seconds(60);
    std::shared_ptr<DictationSoundPlaying> m_soundPlayer;
    std::shared_ptr<DictationClipboardHandling> m_clipboard;
    std::shared_ptr<DictationObservableState> m_state = std::make_shared<DictationObservableState>();
    std::shared_ptr<DictationStatePublisher> m_statePublisher = std::make_shared<DictationStatePublisher>();
    std::shared_ptr<DictationPreferenceCache> m_prefCache = std::make_shared<DictationPreferenceCache>();
    SessionRuntimeFactory m_runtimeFactory;
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> m_managedRecorder;
    std::shared_ptr<SessionCoreLoop> m_coreLoop;
};

} // namespace vorela::testing
