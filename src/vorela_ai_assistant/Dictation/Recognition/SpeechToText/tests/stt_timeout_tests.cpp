// The time-out race: the operation's value or error when it ends in time, the timeout error
// otherwise, with the operation told to stop and its late value dropped.
#include "Dictation/Recognition/SpeechToText/stt_timeout.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

struct TimeoutCase
{
    const char* name;
    fdn::Duration operationTakes;
    bool operationFails;
    // Absent: the value "done" comes back.
    std::optional<STTError::Case> expectedError;
};

class WithTimeoutTest : public fdn::testing::FakeClockTest, public ::testing::WithParamInterface<TimeoutCase>
{
};

QCoro::Task<QString> slowOperation(fdn::Clock& clock, fdn::Duration takes, bool fails, std::stop_token token,
                                   std::shared_ptr<bool> stopSeen)
{
    co_await clock.sleep(takes);
    *stopSeen = token.stop_requested();
    if (fails)
        throw STTError::serverError(QStringLiteral("refused"));
    co_return QStringLiteral("done");
}

TEST_P(WithTimeoutTest, GivesTheValueOrErrorOfWhatEndsFirst)
{
    const TimeoutCase& c = GetParam();
    auto stopSeen = std::make_shared<bool>(false);
    std::function<QCoro::Task<QString>(std::stop_token)> operation = [this, c, stopSeen](std::stop_token token) {
        return slowOperation(clock, c.operationTakes, c.operationFails, std::move(token), stopSeen);
    };
    std::optional<STTError::Case> error;
    QString value;
    try {
        value = runTask(withTimeout<QString>(clock, 5s, std::move(operation)), clock);
    } catch (const STTError& e) {
        error = e.errorCase();
    }
    EXPECT_EQ(error, c.expectedError);
    if (!c.expectedError) {
        EXPECT_EQ(value, QStringLiteral("done"));
        EXPECT_FALSE(*stopSeen);
    }
    // Let a late operation end: it was told to stop, and its value went nowhere.
    clock.advance(10s);
    runUntilIdle(clock);
    if (c.operationTakes > 5s) {
        EXPECT_TRUE(*stopSeen);
    }
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Races, WithTimeoutTest,
                         ::testing::Values(TimeoutCase{"valueInTime", 2s, false, std::nullopt},
                                           TimeoutCase{"errorInTime", 2s, true, STTError::Case::serverError},
                                           TimeoutCase{"valueTooLate", 6s, false, STTError::Case::timeout},
                                           TimeoutCase{"errorTooLate", 6s, true, STTError::Case::timeout},
                                           TimeoutCase{"immediate", 0s, false, std::nullopt}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& param) { return param.param.name; });

class TimeoutClockTest : public fdn::testing::FakeClockTest
{
};

TEST_F(TimeoutClockTest, WithTimeoutOfNothingEndsWhenTheOperationDoes)
{
    int runs = 0;
    std::function<QCoro::Task<void>(std::stop_token)> operation = [&runs](std::stop_token) -> QCoro::Task<void> {
        ++runs;
        co_return;
    };
    runTask(withTimeout<void>(clock, 5s, std::move(operation)), clock);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

} // namespace
} // namespace vorela
