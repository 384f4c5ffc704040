// The session's one stop: refused for an idle, stale or unrecorded session with the lock freed, a
// second call joins the first without the lock, a lost microphone makes the stop once; through the
// manager, the same with its races.
#include "Dictation/Manager/manager_stop_p.h"

#include "Dictation/Manager/tests/manager_parts_fixture.h"

#include "Foundation/task.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::kindsOf;
using manager_testing::ManagerPartsTest;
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
    runUntilIdle(clock);
    b();
    runUntilIdle(clock);
    EXPECT_FALSE(first || second);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle(clock);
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
    runTask(manager->cancelSession(), clock);
    runUntilIdle(clock);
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
    runUntilIdle(clock);
    recorder->startGate->resolve(1);
    runUntilIdle(clock);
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
    runUntilIdle(clock);
    EXPECT_TRUE(manager->hasStopTask() || manager->managerState().kind() == Kind::succeeded);
    const StopRecordingResult result = stop();
    runUntilIdle(clock);
    EXPECT_EQ(result.transcriptionText, QStringLiteral("after the loss"));
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_EQ(insertions.size(), 1u);
    const std::vector<Kind> kinds = kindsOf(states.values());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::microphoneDisconnected), 1);
    EXPECT_EQ(kinds.back(), Kind::succeeded);
}

enum class Refusal { idle, stale, notRecording };

class ManagerStopRefusalTest : public ManagerPartsTest, public testing::WithParamInterface<Refusal>
{
};

TEST_P(ManagerStopRefusalTest, ARefusedStopThrowsNotRecordingAndFreesTheLock)
{
    stop.setLogger(log);
    const Refusal refusal = GetParam();
    if (refusal != Refusal::notRecording)
        startRecording();
    if (refusal != Refusal::idle)
        states.enter(DictationSessionManagerState::recording());
    // The stale stop waits for the lock while a start counts the next session.
    runTask(lock.acquire(), clock);
    std::optional<DictationSessionError> refused;
    auto stopping = [&]() -> QCoro::Task<void> {
        try {
            co_await stop.stopRecording(owner);
        } catch (const DictationSessionError& error) {
            refused = error;
        }
    };
    stopping();
    runUntilIdle(clock);
    if (refusal == Refusal::stale)
        ++generation;
    lock.release();
    runUntilIdle(clock);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->errorCase(), DictationSessionError::Case::notRecording);
    EXPECT_FALSE(stop.hasStopTask());
    const char* logged = refusal == Refusal::idle ? "stopRecording no-op - session already idle"
        : refusal == Refusal::stale               ? "stopRecording no-op - generation mismatch (stale stop)"
                                                  : "stopRecording rejected - not recording";
    EXPECT_TRUE(log->first(QString::fromUtf8(logged)));
    bool acquired = false;
    auto taking = [&]() -> QCoro::Task<void> {
        co_await lock.acquire();
        acquired = true;
    };
    taking();
    runUntilIdle(clock);
    EXPECT_TRUE(acquired);
    lock.release();
}

INSTANTIATE_TEST_SUITE_P(Refusals, ManagerStopRefusalTest,
                         testing::Values(Refusal::idle, Refusal::stale, Refusal::notRecording),
                         [](const testing::TestParamInfo<Refusal>& param) {
    switch (param.param) {
    case Refusal::idle:
        return std::string("Idle");
    case Refusal::stale:
        return std::string("Stale");
    case Refusal::notRecording:
        return std::string("NotRecording");
    }
    return std::string();
});

TEST_F(ManagerPartsTest, ALostMicrophoneMakesOneStopThatALaterCallJoins)
{
    stop.setLogger(log);
    stt->finalText = QStringLiteral("after the loss");
    stt->holds[Op::finish] = fdn::OneShot<bool>();
    startRecording();
    feed(5);
    states.enter(DictationSessionManagerState::recording());
    stop.stopForMicrophoneLoss(owner);
    stop.stopForMicrophoneLoss(owner);
    runUntilIdle(clock);
    EXPECT_TRUE(stop.hasStopTask());
    std::optional<StopRecordingResult> joined;
    auto joining = [&]() -> QCoro::Task<void> { joined = co_await stop.stopRecording(owner); };
    joining();
    runUntilIdle(clock);
    EXPECT_FALSE(joined.has_value());
    stt->holds[Op::finish].resolve(true);
    runUntilIdle(clock);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->transcriptionText, QStringLiteral("after the loss"));
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_TRUE(log->first(QStringLiteral("stopRecording joined existing stopTask")));
}

} // namespace
} // namespace vorela
