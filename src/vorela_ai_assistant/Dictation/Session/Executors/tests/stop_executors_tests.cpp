#include "Dictation/Session/Executors/abort_stop_executor.h"
#include "Dictation/Session/Executors/arm_watchdog_executor.h"
#include "Dictation/Session/Executors/commit_stop_executor.h"

#include "capture_targets.h"

#include "Dictation/Contracts/Results/testing/fake_result_processor.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Session/Executors/testing/fake_orchestrator.h"
#include "Foundation/testing/run.h"
#include "PerceivedLatency/latency_tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Operation = FakeSessionManager::Operation;

std::optional<TelemetryValue> attribute(const std::shared_ptr<testing::RecordingSpanHandle>& span, const char* key)
{
    const TelemetryAttributes attributes = span->attributes();
    const auto found = attributes.find(TelemetryAttributeKey(key));
    if (found == attributes.end())
        return std::nullopt;
    return found->second;
}

class StopExecutorsTest : public fdn::testing::FakeClockTest
{
protected:
    StopExecutorsTest()
    {
        orchestrator->clipboard() = orchestrator->clipboardDouble;
        session->span = span;
        manager->setSessionLogger(sessionLog);
        fdn::testing::runTask(manager->startRecording(false), clock);
    }
    ~StopExecutorsTest() override
    {
        for (auto& [id, runtime] : orchestrator->runtimes())
            runtime->tearDown();
        orchestrator.reset();
        fdn::testing::runUntilIdle(clock);
    }

    // The core loop stopping a session whose runtime is registered, with or without a manager.
    SessionID stoppingSession(bool withManager = true)
    {
        SessionCoreLoop& loop = orchestrator->coreLoop();
        loop.send(
            SessionEvent::StartRequested{DictationActivationMode::handsFree, DictationTrigger::hotkey, std::nullopt});
        const SessionID id = loop.phase().as<SessionPhase::StartupPhase>()->sessionID;
        loop.send(SessionEvent::LaunchSucceeded{id, true});
        loop.send(SessionEvent::StopRequested{id, DictationStopMethod::shortcut, 2.0});
        EXPECT_TRUE(loop.phase().as<SessionPhase::StoppingPhase>());
        fdn::testing::runUntilIdle(clock);
        orchestrator->dispatched.clear();
        register_(id, withManager);
        return id;
    }
    std::shared_ptr<SessionRuntime> register_(const SessionID& id, bool withManager)
    {
        SessionRuntimeInputs inputs;
        inputs.id = id;
        inputs.session = session;
        inputs.resultProcessor = builtProcessor;
        inputs.dictationSessionState = orchestrator->dictationSessionState();
        inputs.clipboard = orchestrator->clipboard();
        inputs.prefCache = orchestrator->prefCache();
        inputs.eventTracker = orchestrator->events;
        inputs.failureReporter = orchestrator->failures;
        inputs.emit = [this](SessionEvent event) { events.push_back(std::move(event)); };
        inputs.silenceLog = []() -> QCoro::Task<void> { co_return; };
        inputs.isRecordingGate = [] { return false; };
        std::shared_ptr<SessionRuntime> runtime = orchestrator->sessionRuntimeFactory().makeRuntime(std::move(inputs));
        if (withManager)
            runtime->setManager(manager);
        orchestrator->runtimes()[id] = runtime;
        return runtime;
    }
    // Carries the effect out, then lets what it started begin (a watchdog its sleep).
    void run(EffectExecuting& executor, SessionEffect effect)
    {
        fdn::testing::runTask(executor.execute(effect), clock);
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<SessionEvent::StopCommitted> committed() const
    {
        std::vector<SessionEvent::StopCommitted> out;
        for (const SessionEvent& event : events) {
            if (const auto* c = event.as<SessionEvent::StopCommitted>())
                out.push_back(*c);
        }
        return out;
    }
    std::vector<bool> wedged() const
    {
        std::vector<bool> out;
        for (const SessionEvent& event : events) {
            if (const auto* w = event.as<SessionEvent::StopWedged>())
                out.push_back(w->hasRecoverableTranscript);
        }
        return out;
    }
    bool dispatchedTeardown() const
    {
        for (const SessionEffect& effect : orchestrator->dispatched) {
            if (effect.as<SessionEffect::Teardown>())
                return true;
        }
        return false;
    }

    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    std::shared_ptr<ActiveDictationSession> session = ActiveDictationSession::make(
        QUuid::createUuid(), false, std::nullopt, std::nullopt, std::nullopt);
    std::shared_ptr<testing::RecordingSpanHandle> span = std::make_shared<testing::RecordingSpanHandle>();
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(
        RecordSession::create(recorder, std::make_shared<record_testing::ScriptedDetector>(), {}));
    std::shared_ptr<record_testing::KeptSessionLog> sessionLog = std::make_shared<record_testing::KeptSessionLog>();
    std::shared_ptr<FakeResultProcessor> builtProcessor = std::make_shared<FakeResultProcessor>();
    std::vector<SessionEvent> events;
    CommitStopExecutor commitExecutor{*orchestrator};
    AbortStopExecutor abortExecutor{*orchestrator};
    ArmWatchdogExecutor watchdogExecutor{*orchestrator};
};

TEST_F(StopExecutorsTest, ACommitWithoutARuntimeOrManagerReportsTheRuntimeMissingAndNothingElse)
{
    const SessionID id = stoppingSession(false);
    run(commitExecutor, SessionEffect::CommitStop{id, DictationStopMethod::shortcut, StopContext::clean, false});
    EXPECT_TRUE(orchestrator->coreLoop().phase().as<SessionPhase::CleaningUpPhase>());
    EXPECT_TRUE(dispatchedTeardown());
    EXPECT_TRUE(orchestrator->events->stopped.empty());
    EXPECT_TRUE(span->attributes().empty());
    EXPECT_EQ(manager->calls(Operation::stopRecording), 0);
}

TEST_F(StopExecutorsTest, ACommitReadiesTheStopAndHandsItTheStopContextsIdleContext)
{
    const SessionID id = stoppingSession();
    const auto ready = std::make_shared<FakeResultProcessor>();
    orchestrator->readyResultProcessorValue = fdn::spawn(
        fdn::mainExecutor(), [ready]() -> QCoro::Task<std::shared_ptr<DictationResultProcessing>> { co_return ready; });
    session->holdReleaseReceivedAt = clock.continuousNow();
    clock.advance(1234ms + 900us);
    manager->transcript = QStringLiteral("hello");
    readaloud::DictationLatencyTracker latency;
    orchestrator->latency = &latency.core();

    run(commitExecutor, SessionEffect::CommitStop{id, DictationStopMethod::shortcut, StopContext::noMicSignal, false});

    EXPECT_TRUE(latency.core().isPending());
    EXPECT_EQ(attribute(span, "dictation.stop_latency_ms"), TelemetryValue(qint64(1234)));
    EXPECT_EQ(attribute(span, "dictation.stop_method"), TelemetryValue("shortcut"));
    EXPECT_FALSE(session->holdReleaseReceivedAt);
    ASSERT_EQ(orchestrator->events->stopped.size(), 1u);
    EXPECT_EQ(orchestrator->events->stopped[0].method, DictationStopMethod::shortcut);
    EXPECT_EQ(orchestrator->events->stopped[0].manager, manager);
    EXPECT_TRUE(builtProcessor->successfulCalls.empty());
    ASSERT_EQ(ready->successfulCalls.size(), 1u);
    EXPECT_EQ(ready->successfulCalls[0].stopContext, DictationIdleContext::error(DictationError::noMicSignal));
    ASSERT_EQ(committed().size(), 1u);
    EXPECT_EQ(committed()[0].id, id);
}

TEST_F(StopExecutorsTest, AStopWithoutAHoldReleaseRecordsNoStopLatency)
{
    const SessionID id = stoppingSession();
    manager->transcript = QStringLiteral("hello");
    run(commitExecutor, SessionEffect::CommitStop{id, DictationStopMethod::stopButton, StopContext::clean, false});
    EXPECT_FALSE(attribute(span, "dictation.stop_latency_ms"));
    EXPECT_EQ(attribute(span, "dictation.stop_method"), TelemetryValue("stop_button"));
}

TEST_F(StopExecutorsTest, OnlyACoreLoopStillStoppingThisSessionWantsTheResult)
{
    const SessionID id = stoppingSession();
    const std::shared_ptr<SessionRuntime> runtime = orchestrator->runtimes()[id];
    const StopExecutionContext context = commitExecutor.makeStopExecutionContext(runtime);
    EXPECT_FALSE(context.shouldAbort());

    const SessionID other = SessionID::make();
    register_(other, true);
    EXPECT_TRUE(commitExecutor.makeStopExecutionContext(orchestrator->runtimes()[other]).shouldAbort())
        << "the core loop is stopping another session";

    orchestrator->runtimes().erase(id);
    EXPECT_TRUE(context.shouldAbort()) << "the runtime has gone";
    orchestrator->runtimes()[id] = runtime;
    orchestrator->coreLoop().send(SessionEvent::CancelRequested{id});
    EXPECT_TRUE(context.shouldAbort()) << "the core loop has left stopping";
    runtime->tearDown();
    orchestrator->runtimes().clear();
    orchestrator.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(context.shouldAbort()) << "the orchestrator has gone";
    EXPECT_FALSE(context.hasNoMicSignalNow());
    orchestrator = testing::FakeOrchestrator::create(clock);
}

TEST_F(StopExecutorsTest, AFailedCommitMarksTheSpanFilesAReportAndTracksTheFailure)
{
    const SessionID id = stoppingSession();
    orchestrator->prefCache()->engine = DictationFlow::DictationEngine::parakeetMultilingual;
    orchestrator->dictationSessionState()->setActiveAppName(QStringLiteral("Text Editor"));
    const auto error = std::make_exception_ptr(DictationSessionError::storageFailed({}));
    manager->fail(Operation::stopRecording, error);
    run(commitExecutor, SessionEffect::CommitStop{id, DictationStopMethod::shortcut, StopContext::clean, false});

    EXPECT_EQ(attribute(span, "dictation.error_stage"), TelemetryValue("commit"));
    EXPECT_EQ(attribute(span, "error.type"), TelemetryValue("vorela::DictationSessionError"));
    ASSERT_EQ(orchestrator->failures->reports.size(), 1u);
    const testing::RecordingFailureReporter::Report& report = orchestrator->failures->reports[0];
    EXPECT_EQ(report.sessionId, std::nullopt);
    EXPECT_EQ(report.manager, manager);
    EXPECT_EQ(report.appName, QStringLiteral("Text Editor"));
    EXPECT_EQ(report.engineName, QStringLiteral("Vorela On Device"));
    EXPECT_EQ(orchestrator->events->commitFailures.size(), 1u);
    ASSERT_EQ(committed().size(), 1u);
    EXPECT_EQ(committed()[0].outcome.idleContext, DictationIdleContext::error(DictationError::transcriptionFailed));
}

TEST_F(StopExecutorsTest, TheRouteAskedForDuringTheCommitIsTheOneArmingUsesAndRemoves)
{
    const SessionID id = stoppingSession();
    const std::shared_ptr<SessionRuntime> runtime = orchestrator->runtimes()[id];
    std::shared_ptr<FakeEditCaptureService> editCapture = orchestrator->editCapture;
    editCapture->flagsRoute = EditCaptureRouteSnapshot{EditCaptureRoute::v2, true, 45};
    const StopExecutionContext context = commitExecutor.makeStopExecutionContext(runtime);
    EXPECT_TRUE(context.shouldResolveEditCaptureOwnershipSynchronously());
    editCapture->flagsRoute = EditCaptureRouteSnapshot{EditCaptureRoute::legacy, false, 60};

    context.armEditCapture(QStringLiteral("hello"), QStringLiteral("srv"), QStringLiteral("org.gnome.TextEditor"),
                           std::nullopt, nullptr, 4242);
    ASSERT_EQ(editCapture->validatedContexts.size(), 1u);
    EXPECT_EQ(editCapture->validatedContexts[0].captureWindowSeconds, 45);
    EXPECT_EQ(editCapture->validatedContexts[0].clientSessionId, id);
    EXPECT_TRUE(editCapture->legacyArms.empty());
    EXPECT_FALSE(editCapture->routesBySession.contains(id.rawValue));

    context.armEditCapture(QStringLiteral("again"), std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(editCapture->legacyArms.size(), 1u) << "without a stored route the flags decide";
    context.discardEditCaptureRoute();
    EXPECT_EQ(editCapture->discardedObservations, std::vector<SessionID>{id});
}

TEST_F(StopExecutorsTest, ALegacyArmCarriesTheResolvedFieldIdentityOnlyWhenTheInsertionResolvedOne)
{
    stop_testing::CaptureTargets targets{clock};
    const AccessibilityKit::AXCaptureTargetRef field = targets.make(QStringLiteral("org.gnome.TextEditor"));
    const AccessibilityKit::AXCaptureTargetRef other = targets.make(QStringLiteral("org.gnome.TextEditor"));
    ASSERT_NE(field->elementRef().elementHash(), other->elementRef().elementHash());
    struct Case
    {
        const char* name;
        AccessibilityKit::AXCaptureTargetRef target;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"a resolved field", field, std::uint64_t(field->elementRef().elementHash())},
        {"no resolved field", nullptr, std::nullopt},
    };
    const SessionID id = stoppingSession();
    std::shared_ptr<FakeEditCaptureService> editCapture = orchestrator->editCapture;
    editCapture->flagsRoute = EditCaptureRouteSnapshot{EditCaptureRoute::legacy, false, 60};
    const StopExecutionContext context = commitExecutor.makeStopExecutionContext(orchestrator->runtimes()[id]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editCapture->legacyArms.clear();
        context.armEditCapture(QStringLiteral("Dear "), QStringLiteral("srv"), QStringLiteral("org.gnome.TextEditor"),
                               std::nullopt, c.target, 4242);
        ASSERT_EQ(editCapture->legacyArms.size(), 1u);
        const FakeEditCaptureService::LegacyArm& arm = editCapture->legacyArms.front();
        EXPECT_EQ(arm.targetElementIdentifier, c.expected);
        EXPECT_TRUE(arm.requiresExactArmElement);
        EXPECT_EQ(arm.targetProcessIdentifier, std::optional<std::int32_t>(4242));
    }
    EXPECT_TRUE(editCapture->validatedContexts.empty());
}

TEST_F(StopExecutorsTest, CancellingThePreparedBoundaryTakesTheRouteOutWithoutActivatingIt)
{
    const SessionID id = stoppingSession();
    const std::shared_ptr<SessionRuntime> runtime = orchestrator->runtimes()[id];
    std::shared_ptr<FakeEditCaptureService> editCapture = orchestrator->editCapture;
    struct Case
    {
        const char* name;
        std::optional<EditCaptureRoute> stored;
        EditCaptureRoute flags;
        bool discards;
    };
    const Case cases[] = {
        {"stored v2 under legacy flags", EditCaptureRoute::v2, EditCaptureRoute::legacy, true},
        {"stored legacy under v2 flags", EditCaptureRoute::legacy, EditCaptureRoute::v2, false},
        {"no snapshot, v2 flags", std::nullopt, EditCaptureRoute::v2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editCapture->routesBySession.clear();
        editCapture->discardedObservations.clear();
        editCapture->operations.clear();
        editCapture->active = EditCaptureRoute::legacy;
        if (c.stored)
            editCapture->routesBySession[id.rawValue] = EditCaptureRouteSnapshot{*c.stored, true, 60};
        editCapture->flagsRoute = EditCaptureRouteSnapshot{c.flags, true, 60};
        const StopExecutionContext context = commitExecutor.makeStopExecutionContext(runtime);
        editCapture->operations.clear();

        context.cancelPreparedEditCaptureBoundary(nullptr, QStringLiteral("org.gnome.TextEditor"));

        EXPECT_EQ(editCapture->discardedObservations,
                  c.discards ? std::vector<SessionID>{id} : std::vector<SessionID>{});
        EXPECT_FALSE(editCapture->routesBySession.contains(id.rawValue));
        EXPECT_EQ(editCapture->active, std::optional<EditCaptureRoute>(EditCaptureRoute::legacy));
        for (const QString& operation : editCapture->operations) {
            EXPECT_NE(operation, QStringLiteral("setActiveRoute"));
            EXPECT_NE(operation, QStringLiteral("v2.supersedeUnresolvedArms"));
            EXPECT_NE(operation, QStringLiteral("legacy.disarmAllSilently"));
        }
    }
}

TEST_F(StopExecutorsTest, ACancelledSessionIsTrackedWithOrWithoutItsManager)
{
    const SessionID id = stoppingSession(false);
    run(commitExecutor, SessionEffect::TrackCancelled{id});
    run(commitExecutor, SessionEffect::TrackCancelled{SessionID::make()});
    ASSERT_EQ(orchestrator->events->stopped.size(), 1u);
    EXPECT_EQ(orchestrator->events->stopped[0].method, DictationStopMethod::cancel);
    EXPECT_EQ(orchestrator->events->stopped[0].manager, nullptr);
    EXPECT_EQ(orchestrator->events->stopped[0].session, session);
}

TEST_F(StopExecutorsTest, AnAbortWithoutAManagerOnlyMarksTheStopAndDisarmsItsWatchdog)
{
    const SessionID id = stoppingSession(false);
    run(watchdogExecutor, SessionEffect::ArmWatchdog{id});
    run(abortExecutor, SessionEffect::AbortStop{id});
    StopController& controller = orchestrator->runtimes()[id]->stopController();
    EXPECT_TRUE(controller.aborted());
    EXPECT_FALSE(controller.watchdog().has_value());
    clock.advance(2min);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(wedged().empty());
}

TEST_F(StopExecutorsTest, AnAbortCancelsTheSessionAndWaitsForItAtMostFiveSeconds)
{
    const SessionID id = stoppingSession();
    manager->block(Operation::cancelSession);
    auto aborting = fdn::spawn(fdn::mainExecutor(),
                               [this, id]() { return abortExecutor.execute(SessionEffect::AbortStop{id}); });
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(orchestrator->runtimes()[id]->stopController().aborted());
    EXPECT_EQ(manager->calls(Operation::cancelSession), 1);
    clock.advance(4999ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(aborting.isFinished());
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(aborting.isFinished());
    manager->release(Operation::cancelSession);
    fdn::testing::runUntilIdle(clock);
}

TEST_F(StopExecutorsTest, TheWatchdogRescuesAPartialTranscriptWhateverTheAutoCopySetting)
{
    const SessionID id = stoppingSession();
    session->autoCopyEnabled = false;
    DictationSession record;
    record.transcriptionText = QStringLiteral("half a sent");
    manager->setCurrentSession(record);
    run(watchdogExecutor, SessionEffect::ArmWatchdog{id});
    clock.advance(30s);
    fdn::testing::runUntilIdle(clock);
    run(watchdogExecutor, SessionEffect::ArmWatchdog{id});
    clock.advance(59s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(wedged().empty());
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(wedged(), std::vector<bool>{true});
    EXPECT_EQ(orchestrator->clipboardDouble->copied, std::vector<QString>{QStringLiteral("half a sent")});
    EXPECT_EQ(attribute(span, "dictation.error_stage"), TelemetryValue("commit_watchdog"));
    const auto entry = sessionLog->first(QStringLiteral("stopRecording watchdog fired"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->metadata, (SessionLogMetadata{{QStringLiteral("hasRecoverable"), QStringLiteral("true")}}));
}

TEST_F(StopExecutorsTest, AWatchdogWithNothingToRescueStillReportsTheWedgedStop)
{
    {
        SCOPED_TRACE("a transcript of blanks");
        const SessionID id = stoppingSession();
        DictationSession record;
        record.transcriptionText = QStringLiteral("   ");
        manager->setCurrentSession(record);
        run(watchdogExecutor, SessionEffect::ArmWatchdog{id});
        clock.advance(60s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(wedged(), std::vector<bool>{false});
        EXPECT_TRUE(orchestrator->clipboardDouble->copied.empty());
        const auto entry = sessionLog->first(QStringLiteral("stopRecording watchdog fired"));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->metadata.value(QStringLiteral("hasRecoverable")), QStringLiteral("false"));
    }
    {
        SCOPED_TRACE("the manager has gone");
        events.clear();
        const SessionID id = SessionID::make();
        register_(id, false);
        run(watchdogExecutor, SessionEffect::ArmWatchdog{id});
        clock.advance(60s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(wedged(), std::vector<bool>{false});
        EXPECT_EQ(sessionLog->messages().count(QStringLiteral("stopRecording watchdog fired")), 1);
    }
}

TEST_F(StopExecutorsTest, ADisarmedWatchdogStaysSilentAndDisarmingTwiceIsHarmless)
{
    const SessionID id = stoppingSession();
    run(watchdogExecutor, SessionEffect::ArmWatchdog{id});
    clock.advance(59s);
    fdn::testing::runUntilIdle(clock);
    run(watchdogExecutor, SessionEffect::DisarmWatchdog{id});
    run(watchdogExecutor, SessionEffect::DisarmWatchdog{id});
    run(watchdogExecutor, SessionEffect::DisarmWatchdog{SessionID::make()});
    clock.advance(5min);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(wedged().empty());
}

} // namespace
} // namespace vorela
