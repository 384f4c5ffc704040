// The observe-streams and suspend-recording executors on the stand-in orchestrator, with a
// session manager over a real recording session.
#include "session_executor_test_support.h"

#include "Dictation/Session/Executors/observe_streams_executor.h"
#include "Dictation/Session/Executors/suspend_recording_executor.h"

#include "Foundation/testing/log_capture.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace executor_testing;
using Operation = FakeSessionManager::Operation;

class ObserveSuspendTest : public ExecutorTest
{
protected:
    void SetUp() override
    {
        fdn::LoggingSystem::resetForTesting();
        ASSERT_TRUE(fdn::LoggingSystem::bootstrap([captured = captured](const QString&) {
            return std::make_unique<fdn::testing::CapturingLogHandler>(captured);
        }));
        runTask(manager->startRecording(false), clock);
        state->setState(DictationState::recording());
        state->setAudioLevel(0.7f);
        state->setIsCaptureLive(true);
        state->setIsSilent(true);
    }
    void TearDown() override
    {
        ExecutorTest::TearDown();
        fdn::LoggingSystem::resetForTesting();
    }
    void suspend(const SessionID& id)
    {
        runTask(suspender.execute(SessionEffect::SuspendRecording{id}), clock);
        runUntilIdle(clock);
    }
    QStringList suspendFailureLines() const
    {
        return captured->lines().filter(QStringLiteral("Failed to suspend recording: "));
    }

    std::shared_ptr<fdn::testing::CapturedLogLines> captured = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<DictationObservableState> state = orchestrator->dictationSessionState();
    ObserveStreamsExecutor observer{*orchestrator};
    SuspendRecordingExecutor suspender{*orchestrator};
};

TEST_F(ObserveSuspendTest, ObservingStartsTheRuntimesObserverOnItsManager)
{
    const auto runtime = addRuntime(sessionIdA());
    runTask(observer.execute(SessionEffect::ObserveStreams{sessionIdA()}), clock);
    runUntilIdle(clock);
    EXPECT_EQ(runtime->observer().runningTaskCount(), 3);
    manager->pushState(DictationSessionManagerState::noMicSignal());
    runUntilIdle(clock);
    EXPECT_TRUE(state->hasNoMicSignal());
    EXPECT_TRUE(orchestrator->phaseChanges.empty()) << "the executor itself sends nothing";
}

TEST_F(ObserveSuspendTest, WithoutARuntimeOrAManagerNothingHappens)
{
    const auto withoutManager = addRuntime(sessionIdB(), false);
    const auto level = addLevelTask(sessionIdB());
    for (const SessionID& id : {sessionIdA(), sessionIdB()}) {
        runTask(observer.execute(SessionEffect::ObserveStreams{id}), clock);
        suspend(id);
    }
    EXPECT_FALSE(withoutManager->observer().hasTasks());
    EXPECT_FALSE(level.isCancelled());
    EXPECT_TRUE(orchestrator->audioLevelTasks().contains(sessionIdB()));
    EXPECT_FLOAT_EQ(state->audioLevel(), 0.7f);
    EXPECT_TRUE(state->isCaptureLive());
    EXPECT_TRUE(state->isSilent());
    EXPECT_EQ(manager->calls(Operation::suspendRecording), 0);
    EXPECT_EQ(orchestrator->ducking->stopCount, 0);
    EXPECT_EQ(orchestrator->playback->resumeCount, 0);
}

TEST_F(ObserveSuspendTest, SuspendingStopsCaptureAndGivesBackPausedPlaybackOnce)
{
    const auto runtime = addRuntime(sessionIdA());
    runtime->session()->didPauseAudioForDictation = true;
    const auto level = addLevelTask(sessionIdA());
    runTask(observer.execute(SessionEffect::ObserveStreams{sessionIdA()}), clock);
    runUntilIdle(clock);
    recorder->deliver(record_testing::chunkAt(1));
    runUntilIdle(clock);

    suspend(sessionIdA());
    EXPECT_TRUE(level.isCancelled());
    EXPECT_FALSE(orchestrator->audioLevelTasks().contains(sessionIdA()));
    EXPECT_FLOAT_EQ(state->audioLevel(), 0);
    EXPECT_FALSE(state->isCaptureLive());
    EXPECT_FALSE(state->isSilent());
    EXPECT_FALSE(runtime->observer().hasTasks());
    EXPECT_EQ(orchestrator->ducking->stopCount, 1);
    EXPECT_EQ(orchestrator->playback->resumeCount, 1);
    EXPECT_FALSE(runtime->session()->didPauseAudioForDictation);
    EXPECT_EQ(manager->calls(Operation::suspendRecording), 1);
    EXPECT_TRUE(recordSession->state().isIdle()) << "the microphone is off";
    ASSERT_TRUE(manager->recordResult());
    EXPECT_EQ(manager->recordResult()->audioData.mid(44), record_testing::chunkAt(1).pcmData) << "the audio is kept";
    EXPECT_EQ(orchestrator->runtimes().at(sessionIdA()), runtime) << "the session stays registered";
    EXPECT_EQ(runtime->manager(), manager);

    // Again: the manager is asked again; the playback is not given back twice.
    suspend(sessionIdA());
    EXPECT_EQ(manager->calls(Operation::suspendRecording), 2);
    EXPECT_EQ(orchestrator->ducking->stopCount, 1);
    EXPECT_EQ(orchestrator->playback->resumeCount, 1);
    EXPECT_TRUE(suspendFailureLines().isEmpty());
    EXPECT_TRUE(orchestrator->phaseChanges.empty());
}

TEST_F(ObserveSuspendTest, PlaybackThatWasNotPausedIsLeftAlone)
{
    addRuntime(sessionIdA());
    suspend(sessionIdA());
    EXPECT_EQ(orchestrator->ducking->stopCount, 0);
    EXPECT_EQ(orchestrator->playback->resumeCount, 0);
    EXPECT_EQ(manager->calls(Operation::suspendRecording), 1);
}

TEST_F(ObserveSuspendTest, AFailedSuspensionIsLoggedOnceAndReportsNothing)
{
    const auto runtime = addRuntime(sessionIdA());
    runtime->session()->didPauseAudioForDictation = true;
    manager->fail(Operation::suspendRecording, std::make_exception_ptr(DictationSessionError::notRecording()));
    suspend(sessionIdA());
    const QStringList lines = suspendFailureLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Failed to suspend recording: No active recording to stop")))
        << lines[0].toStdString();
    // What came before the manager's part stays done.
    EXPECT_FALSE(state->isCaptureLive());
    EXPECT_EQ(orchestrator->playback->resumeCount, 1);
    EXPECT_TRUE(orchestrator->phaseChanges.empty());
}

TEST_F(ObserveSuspendTest, ResumingAStopFromSuspensionChangesNothing)
{
    const auto runtime = addRuntime(sessionIdA());
    runtime->session()->didPauseAudioForDictation = true;
    addLevelTask(sessionIdA());
    for (const SessionID& id : {sessionIdA(), sessionIdB()})
        runTask(suspender.execute(SessionEffect::ResumeStopFromSuspend{id}), clock);
    runUntilIdle(clock);
    EXPECT_TRUE(orchestrator->audioLevelTasks().contains(sessionIdA()));
    EXPECT_TRUE(state->isCaptureLive());
    EXPECT_TRUE(runtime->session()->didPauseAudioForDictation);
    EXPECT_EQ(manager->calls(Operation::suspendRecording), 0);
    EXPECT_TRUE(recordSession->isRecording());
}

} // namespace
} // namespace vorela
