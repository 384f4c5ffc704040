#pragma once
// The orchestrator over the whole session road on a fake clock: the real executors, runtimes,
// launcher, session factory and recording session over a fed recorder, session managers that
// answer a set transcript, and recording doubles for the orchestrator's own services.

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Dictation/Session/Orchestrator/tests/open_lid_recorder.h"

#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"
#include "Dictation/Contracts/Results/testing/fake_result_processor.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Platform/Workspace/fake_workspace_notifications.h"
#include "Network/offline_only_network_monitor.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/remote_features.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::orchestrator_testing {

using record_testing::FeedingAudioRecorder;

class StartBlocks final : public DictationStartBlockTracking
{
public:
    std::vector<QString> reasons;
    void trackStartBlocked(const QString& reason, DictationActivationMode, DictationTrigger) override
    {
        reasons.push_back(reason);
    }
};

class PhaseTransitions final : public DictationPhaseTransitionTracking
{
public:
    std::vector<std::pair<QString, fdn::Duration>> transitions;
    void recordPhaseTransition(const SessionPhase& from, const SessionPhase& to, fdn::Duration dwell) override
    {
        transitions.emplace_back(from.description() + QStringLiteral(" -> ") + to.description(), dwell);
    }
};

class OrchestratorRoadTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;

    std::shared_ptr<factory_testing::SignedInUserObserver> user =
        std::make_shared<factory_testing::SignedInUserObserver>();
    std::shared_ptr<factory_testing::RecordingSessionManagerMaker> managers =
        std::make_shared<factory_testing::RecordingSessionManagerMaker>();
    std::shared_ptr<record_testing::ScriptedDetector> detector = std::make_shared<record_testing::ScriptedDetector>();
    std::vector<std::shared_ptr<FeedingAudioRecorder>> recorders;
    std::shared_ptr<testing::RecordingEventTracker> events = std::make_shared<testing::RecordingEventTracker>();
    std::shared_ptr<testing::RecordingFailureReporter> failures = std::make_shared<testing::RecordingFailureReporter>();
    std::shared_ptr<testing::RecordingSpanTracker> spans = std::make_shared<testing::RecordingSpanTracker>();
    std::shared_ptr<testing::SpanRecordingTelemetry> telemetry = std::make_shared<testing::SpanRecordingTelemetry>();
    std::shared_ptr<testing::RecordingSoundPlayer> sounds = std::make_shared<testing::RecordingSoundPlayer>();
    std::shared_ptr<StartBlocks> startBlocks = std::make_shared<StartBlocks>();
    std::shared_ptr<PhaseTransitions> transitions = std::make_shared<PhaseTransitions>();
    std::shared_ptr<FakeEditCaptureService> editCapture = std::make_shared<FakeEditCaptureService>();

    // The preflight's answers.
    bool secureInput = false;
    screenshot::SecureInputTargetDecision decision;
    AudioRecordingKit::MicrophonePermissionStatus microphone = AudioRecordingKit::MicrophonePermissionStatus::granted;
    std::optional<bool> accessAnswer;
    std::optional<FrontmostApplicationInfo> frontmost = FrontmostApplicationInfo{QStringLiteral("gedit"),
                                                                                 QStringLiteral("org.gnome.gedit"), 42};
    int madeRecorders = 0;

    std::shared_ptr<AppDictationOrchestrator> orchestrator;

    // Sessions get their managers from `maker`, `managers` when none is given.
    DictationOrchestratorServices services(std::shared_ptr<DictationSessionManagerMaking> maker = nullptr)
    {
        auto& dictation = user->interactor->dictation();
        dictation->soundEffects->set(false);
        dictation->saveHistory->set(false);
        user->userId = QStringLiteral("road-user");

        DictationSessionFactoryServices factory;
        factory.authIntegration = user;
        factory.databaseAccessor = std::make_shared<DatabaseAccessor>(
            std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(),
            [](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                co_return std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
            });
        factory.networkMonitor = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
        factory.dictationSTTObservability = std::make_shared<DictationSTTObservability>();
        factory.appObservability = std::make_shared<DefaultAppObservability>(telemetry);
        factory.dictationEditCaptureService = editCapture;
        factory.detectorProvider =
            [d = detector](VADKit::VADConfiguration) -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
            co_return d;
        };
        factory.offlineSessionProvider = std::make_shared<factory_testing::RecordingOfflineProvider>();
        factory.dictionarySnapshotProvider = std::make_shared<FakeDictionarySnapshotProvider>();
        factory.sttServiceMaker = std::make_shared<factory_testing::RecordingSTTServiceMaker>();
        factory.managerMaker = maker ? maker : managers;

        DictationOrchestratorServices s;
        s.sessionFactory = std::make_shared<DictationSessionFactory>(std::move(factory));
        s.remoteFeatures = std::make_shared<RemoteFeatures>(std::make_shared<FakeFeatureFlagValuesSource>());
        s.authIntegration = user;
        s.networkMonitor = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
        s.dictationEditCaptureService = editCapture;
        s.audioService = std::make_shared<testing::RecordingPlaybackResumer>();
        s.appObservability = telemetry;
        s.audioDucking = std::make_shared<testing::RecordingAudioDucking>();
        s.soundPlayer = sounds;
        s.clipboard = std::make_shared<testing::RecordingClipboard>();
        s.makeManagedRecorder = [this] {
            ++madeRecorders;
            return openLidManagedRecorder(
                [this] {
                auto recorder = std::make_shared<FeedingAudioRecorder>();
                recorder->current = AudioRecordingKit::AudioInputDevice{};
                recorders.push_back(recorder);
                return std::static_pointer_cast<AudioRecordingKit::AudioRecorder>(recorder);
                },
                clock);
        };
        s.makeEventTracker = [this] { return events; };
        s.makeFailureReporter = [this] { return failures; };
        s.makeSpanTracker = [this] { return spans; };
        s.makeResultProcessor = [](ResultProcessorCallbacks) { return std::make_shared<FakeResultProcessor>(); };
        s.startBlockTracker = startBlocks;
        s.phaseTransitionTracker = transitions;
        s.frontmostApplication = [this] { return frontmost; };
        s.signedInUserId = [this] { return user->userId; };
        s.isSecureInputActive = [this] { return secureInput; };
        s.secureInputTargetDecision = [this] { return decision; };
        s.microphoneAuthStatus = [this] { return microphone; };
        s.requestMicrophoneAccess = [this]() -> QCoro::Task<bool> {
            // Answers once the test sets an answer.
            while (!accessAnswer)
                co_await clock.sleep(std::chrono::milliseconds(10));
            co_return *accessAnswer;
        };
        s.clock = &clock;
        return s;
    }

    void SetUp() override { orchestrator = AppDictationOrchestrator::create(services()); }

    void TearDown() override
    {
        orchestrator.reset();
        // What the road left sleeping on the fake clock (the delayed session-log finalize of a
        // teardown) ends here, not with the process.
        for (int step = 0; step < 5; ++step) {
            clock.advance(std::chrono::seconds(1));
            fdn::testing::runUntilIdle(clock);
        }
    }

    const SessionPhase& phase() { return orchestrator->coreLoop().phase(); }
    void settle() { fdn::testing::runUntilIdle(clock); }

    // A started dictation, recording; past the early-stop threshold when `aged`.
    SessionID startRecording(DictationActivationMode mode = DictationActivationMode::handsFree, bool aged = true)
    {
        orchestrator->startDictation(mode, DictationTrigger::hotkey, false, std::nullopt);
        settle();
        EXPECT_TRUE(phase().as<SessionPhase::ActivePhase>()) << phase().description().toStdString();
        if (aged) {
            clock.advance(std::chrono::seconds(2));
            settle();
        }
        return *phase().sessionID();
    }

    // A stop whose end of recording the manager holds until released.
    auto stopWithRecorderHeld();

    std::shared_ptr<FakeSessionManager> lastManager()
    {
        return managers->managers.empty() ? nullptr : managers->managers.back();
    }
};

// Runs a request of the orchestrator in a task of its own, so the test can act while it waits.
template<typename R>
struct Pending
{
    std::shared_ptr<std::optional<R>> result = std::make_shared<std::optional<R>>();
    bool done() const { return result->has_value(); }
};

inline Pending<bool> launch(QCoro::Task<void> task)
{
    Pending<bool> pending;
    fdn::spawn(fdn::mainExecutor(), [task = std::move(task), out = pending.result]() mutable -> QCoro::Task<void> {
        co_await std::move(task);
        *out = true;
    });
    return pending;
}

inline Pending<QString> launch(QCoro::Task<QString> task)
{
    Pending<QString> pending;
    fdn::spawn(fdn::mainExecutor(), [task = std::move(task), out = pending.result]() mutable -> QCoro::Task<void> {
        *out = co_await std::move(task);
    });
    return pending;
}

inline auto OrchestratorRoadTest::stopWithRecorderHeld()
{
    lastManager()->block(FakeSessionManager::Operation::stopRecording);
    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, std::nullopt));
    settle();
    return stop;
}

} // namespace vorela::orchestrator_testing
