// The session's one stop through the manager: a second stop joins the first without the lock, a
// stop of an idle, cancelled or stale session is refused, a lost microphone makes the stop.
#include "Dictation/Manager/tests/manager_test_support.h"

#include "Foundation/task.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::kindsOf;
using manager_testing::ManagerTest;
using manager_testing::sessionErrorOf;
using Kind = DictationSessionManagerState::Kind;
using Op = FakeSTTSessionService::Operation;

TEST_F(ManagerTest, TwoStopsShareOneStopAndTheSecondDoesNotWaitForTheLock)
{
    stt->finalText = QStringLiteral("once");
    stt->holds[Op::finish] = fdn::OneShot<bool>();
    make();
    start();
    feed(5);
    std::optional<StopRecordingResult> first;
    std::optional<StopRecordingResult> second;
    auto a = [&]() -> QCoro::Task<void> { first = co_await manager->stopRecording(); };
    auto b = [&]() -> QCoro::Task<void> { second = co_await manager->stopRecording(); };
    a();
    runUntilIdle();
    b();
    runUntilIdle();
    EXPECT_FALSE(first || second);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->transcriptionText, QStringLiteral("once"));
    EXPECT_EQ(second->transcriptionText, QStringLiteral("once"));
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_EQ(insertions.size(), 1u);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("stopRecording joined existing stopTask")));
}

TEST_F(ManagerTest, AStopOfAnIdleOrCancelledSessionIsRefusedAsNotRecording)
{
    make();
    const auto idle = sessionErrorOf([&] { stop(); });
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(idle->errorCase(), DictationSessionError::Case::notRecording);

    start();
    feed(3);
    runTask(manager->cancelSession());
    runUntilIdle();
    const auto cancelled = sessionErrorOf([&] { stop(); });
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->errorCase(), DictationSessionError::Case::notRecording);
    EXPECT_TRUE(insertions.empty());
}

TEST_F(ManagerTest, AStartAcceptedBeforeAStaleStopGetsTheLockMakesThatStopANoOp)
{
    recorder->startGate = fdn::OneShot<int>();
    make();
    bool started = false;
    auto starting = [&]() -> QCoro::Task<void> {
        co_await manager->startRecording(false);
        started = true;
    };
    std::optional<DictationSessionError> stale;
    auto stopping = [&]() -> QCoro::Task<void> {
        try {
            co_await manager->stopRecording();
        } catch (const DictationSessionError& error) {
            stale = error;
        }
    };
    stopping();
    starting();
    runUntilIdle();
    recorder->startGate->resolve(1);
    runUntilIdle();
    EXPECT_TRUE(started);
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->errorCase(), DictationSessionError::Case::notRecording);
    EXPECT_EQ(manager->managerState().kind(), Kind::recording);
}

TEST_F(ManagerTest, AMicrophoneLossStopsTheSessionOnceAndALaterStopJoinsIt)
{
    AudioRecordingKit::AudioInputDevice microphone;
    microphone.id = 3;
    microphone.name = QStringLiteral("USB microphone");
    recorder->current = microphone;
    stt->finalText = QStringLiteral("after the loss");
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(5);
    recorder->sendDeviceChange(AudioRecordingKit::DeviceChangeEvent::deviceDisconnected(microphone));
    recorder->sendDeviceChange(AudioRecordingKit::DeviceChangeEvent::deviceDisconnected(microphone));
    runUntilIdle();
    EXPECT_TRUE(manager->hasStopTask() || manager->managerState().kind() == Kind::succeeded);
    const StopRecordingResult result = stop();
    runUntilIdle();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("after the loss"));
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_EQ(insertions.size(), 1u);
    const std::vector<Kind> kinds = kindsOf(*states.values);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::microphoneDisconnected), 1);
    EXPECT_EQ(kinds.back(), Kind::succeeded);
}

} // namespace
} // namespace vorela
