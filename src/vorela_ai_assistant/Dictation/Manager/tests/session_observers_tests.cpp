// The watches of a recording dictation: the recording's states reach the reaction in order, one
// after another; the service's first failure fails the session once; nothing reacts after a stop
// or once the owner is gone.
#include "Dictation/Manager/session_observers_p.h"

#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runUntilIdle;
using Job = ManagerTasks::Job;
using Kind = RecordSessionState::Kind;

class SessionObserversTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        gate.resolve(true);
        tasks.cancelAll();
        runUntilIdle(clock);
    }

    QCoro::Task<void> react(RecordSessionState state)
    {
        seen.push_back(state.kind());
        if (holdsReactions)
            co_await gate.wait();
        reacted.push_back(state.kind());
    }
    QCoro::Task<void> fail(std::exception_ptr error)
    {
        failures.push_back(error);
        co_return;
    }

    void start(bool withService = true)
    {
        std::optional<fdn::AsyncStream<STTError>> failureStream;
        if (withService)
            failureStream = std::move(serviceFailures.stream);
        observers.start(owner, std::move(states.stream), std::move(failureStream));
    }

    ManagerTasks tasks;
    SessionObservers observers{tasks,
                               {[this](RecordSessionState state) { return react(std::move(state)); },
                                [this](std::exception_ptr error) { return fail(std::move(error)); }}};
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    fdn::StreamPair<RecordSessionState> states = fdn::makeStream<RecordSessionState>();
    fdn::StreamPair<STTError> serviceFailures = fdn::makeStream<STTError>();
    bool holdsReactions = false;
    fdn::OneShot<bool> gate;
    std::vector<Kind> seen;
    std::vector<Kind> reacted;
    std::vector<std::exception_ptr> failures;
};

TEST_F(SessionObserversTest, EachStateWaitsForTheReactionToTheOneBefore)
{
    holdsReactions = true;
    start();
    states.continuation.yield(RecordSessionState::microphoneDisconnected());
    states.continuation.yield(RecordSessionState::recording());
    runUntilIdle(clock);
    EXPECT_EQ(seen, std::vector<Kind>{Kind::microphoneDisconnected});
    EXPECT_TRUE(reacted.empty());
    gate.resolve(true);
    runUntilIdle(clock);
    EXPECT_EQ(reacted, (std::vector<Kind>{Kind::microphoneDisconnected, Kind::recording}));
}

TEST_F(SessionObserversTest, OnlyTheServicesFirstFailureFailsTheSession)
{
    const qsizetype logStart = manager_testing::capturedProcessLog()->lines().size();
    start();
    serviceFailures.continuation.yield(STTError::timeout());
    serviceFailures.continuation.yield(STTError::timeout());
    runUntilIdle(clock);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_THROW(std::rethrow_exception(failures.front()), STTError);
    const QStringList lines = manager_testing::capturedProcessLog()->lines().mid(logStart);
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.contains(QStringLiteral("STT service reported mid-session failure: "));
    }));
}

TEST_F(SessionObserversTest, WithoutAServiceOnlyTheRecordingIsWatched)
{
    start(false);
    EXPECT_TRUE(tasks.isRunning(Job::recordingStateObserver));
    EXPECT_FALSE(tasks.isRunning(Job::sttFailureObserver));
}

enum class Ending { stopped, ownerGone };

class SessionObserversEndTest : public SessionObserversTest, public testing::WithParamInterface<Ending>
{
};

TEST_P(SessionObserversEndTest, NothingReactsAfterTheEnd)
{
    start();
    runUntilIdle(clock);
    if (GetParam() == Ending::stopped)
        observers.stop();
    else
        owner.reset();
    states.continuation.yield(RecordSessionState::noMicSignal());
    serviceFailures.continuation.yield(STTError::timeout());
    runUntilIdle(clock);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(failures.empty());
    if (GetParam() == Ending::stopped) {
        EXPECT_FALSE(tasks.isRunning(Job::recordingStateObserver));
        EXPECT_FALSE(tasks.isRunning(Job::sttFailureObserver));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionObserversEndTest, testing::Values(Ending::stopped, Ending::ownerGone),
                         [](const testing::TestParamInfo<Ending>& each) {
    return each.param == Ending::stopped ? std::string("Stopped") : std::string("OwnerGone");
});

} // namespace
} // namespace vorela
