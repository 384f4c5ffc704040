// The stop road through the real core loop: the commit, abort and watchdog executors carry out
// its effects and their events go back into it.
#include "Dictation/Session/Executors/abort_stop_executor.h"
#include "Dictation/Session/Executors/arm_watchdog_executor.h"
#include "Dictation/Session/Executors/commit_stop_executor.h"

#include "Dictation/Contracts/Results/testing/fake_result_processor.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Session/Executors/testing/fake_orchestrator.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Operation = FakeSessionManager::Operation;

class StopRoadTest : public fdn::testing::FakeClockTest
{
protected:
    StopRoadTest()
    {
        orchestrator->setEffectRunner([this](SessionEffect effect) -> QCoro::Task<void> {
            if (effect.as<SessionEffect::CommitStop>() || effect.as<SessionEffect::TrackCancelled>())
                co_await commitExecutor.execute(effect);
            else if (effect.as<SessionEffect::AbortStop>())
                co_await abortExecutor.execute(effect);
            else if (effect.as<SessionEffect::ArmWatchdog>() || effect.as<SessionEffect::DisarmWatchdog>())
                co_await watchdogExecutor.execute(effect);
        });
        manager->transcript = QStringLiteral("hello there");
        fdn::testing::runTask(manager->startRecording(false), clock);
        SessionCoreLoop& loop = orchestrator->coreLoop();
        loop.send(
            SessionEvent::StartRequested{DictationActivationMode::handsFree, DictationTrigger::hotkey, std::nullopt});
        id = loop.phase().as<SessionPhase::StartupPhase>()->sessionID;
        registerRuntime();
        loop.send(SessionEvent::LaunchSucceeded{id, true});
        fdn::testing::runUntilIdle(clock);
    }
    ~StopRoadTest() override
    {
        for (auto& [key, runtime] : orchestrator->runtimes())
            runtime->tearDown();
        orchestrator->runtimes().clear();
        fdn::testing::runUntilIdle(clock);
        orchestrator.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void registerRuntime()
    {
        SessionRuntimeInputs inputs;
        inputs.id = id;
        inputs.mode = DictationActivationMode::handsFree;
        inputs.session = ActiveDictationSession::make(id.rawValue, false, std::nullopt, std::nullopt, std::nullopt);
        inputs.resultProcessor = std::make_shared<FakeResultProcessor>();
        inputs.dictationSessionState = orchestrator->dictationSessionState();
        inputs.clipboard = orchestrator->clipboard();
        inputs.prefCache = orchestrator->prefCache();
        inputs.eventTracker = orchestrator->events;
        inputs.failureReporter = orchestrator->failures;
        std::weak_ptr<testing::FakeOrchestrator> weak = orchestrator;
        inputs.emit = [this, weak](SessionEvent event) {
            sent.push_back(event);
            if (const auto live = weak.lock())
                live->coreLoop().send(std::move(event));
        };
        inputs.silenceLog = []() -> QCoro::Task<void> { co_return; };
        inputs.isRecordingGate = [] { return false; };
        std::shared_ptr<SessionRuntime> runtime = orchestrator->sessionRuntimeFactory().makeRuntime(std::move(inputs));
        runtime->setManager(manager);
        orchestrator->runtimes()[id] = runtime;
    }
    void requestStop()
    {
        orchestrator->coreLoop().send(SessionEvent::StopRequested{id, DictationStopMethod::shortcut, 3.0});
        fdn::testing::runUntilIdle(clock);
    }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    template<typename Case>
    int count() const
    {
        int n = 0;
        for (const SessionEvent& event : sent)
            n += event.as<Case>() != nullptr;
        return n;
    }
    const SessionPhase::CleaningUpPhase* cleaningUp() const
    {
        return orchestrator->coreLoop().phase().as<SessionPhase::CleaningUpPhase>();
    }

    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(
        RecordSession::create(std::make_shared<record_testing::FeedingAudioRecorder>(),
                              std::make_shared<record_testing::ScriptedDetector>(), {}));
    SessionID id;
    std::vector<SessionEvent> sent;
    CommitStopExecutor commitExecutor{*orchestrator};
    AbortStopExecutor abortExecutor{*orchestrator};
    ArmWatchdogExecutor watchdogExecutor{*orchestrator};
};

TEST_F(StopRoadTest, AStopEndsInOneStopCommittedAndItsWatchdogIsDisarmed)
{
    requestStop();
    EXPECT_EQ(count<SessionEvent::StopCommitted>(), 1);
    ASSERT_TRUE(cleaningUp());
    EXPECT_EQ(cleaningUp()->sessionID, id);
    EXPECT_FALSE(orchestrator->runtimes()[id]->stopController().watchdog().has_value());
    advance(2min);
    EXPECT_EQ(count<SessionEvent::StopWedged>(), 0);
    EXPECT_EQ(count<SessionEvent::StopCommitted>(), 1);
}

TEST_F(StopRoadTest, AWedgedStopIsReportedOnceAfterSixtySecondsAndItsLateEndEmitsNothing)
{
    manager->block(Operation::stopRecording);
    requestStop();
    advance(59s);
    EXPECT_EQ(count<SessionEvent::StopWedged>(), 0);
    EXPECT_FALSE(cleaningUp());
    advance(1s);
    EXPECT_EQ(count<SessionEvent::StopWedged>(), 1);
    ASSERT_TRUE(cleaningUp());
    EXPECT_EQ(manager->calls(Operation::cancelSession), 1);
    manager->release(Operation::stopRecording);
    advance(1s);
    EXPECT_EQ(count<SessionEvent::StopCommitted>(), 0);
    EXPECT_EQ(orchestrator->failures->reports.size(), 0u);
}

TEST_F(StopRoadTest, ACancelDuringTheStopEndsItWithoutAStopCommittedOrAWedgedReport)
{
    manager->block(Operation::stopRecording);
    requestStop();
    orchestrator->coreLoop().send(SessionEvent::CancelRequested{id});
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(cleaningUp());
    manager->release(Operation::stopRecording);
    advance(2min);
    EXPECT_EQ(count<SessionEvent::StopCommitted>(), 0);
    EXPECT_EQ(count<SessionEvent::StopWedged>(), 0);
    EXPECT_TRUE(orchestrator->failures->reports.empty());
    EXPECT_FALSE(manager->recordResult().has_value());
}

} // namespace
} // namespace vorela
