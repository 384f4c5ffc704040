#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace fdn;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

QCoro::Task<int> answer(int v)
{
    co_return v;
}

QCoro::Task<int> failing()
{
    throw std::runtime_error("call failed");
    co_return 0;
}

QCoro::Task<void> nothing(bool fail)
{
    if (fail)
        throw std::logic_error("void call failed");
    co_return;
}

// Not a coroutine: it throws before any task exists.
QCoro::Task<int> refusedAtOnce()
{
    throw std::invalid_argument("refused");
}

template<typename E>
bool holds(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TEST(Attempt, GivesTheValueOfACallThatEnds)
{
    fdn::FakeClock clock;
    const Attempt<int> got = runTask(attempt(answer(4)), clock);
    EXPECT_EQ(got.value, 4);
    EXPECT_FALSE(got.failure);
}

TEST(Attempt, KeepsTheExceptionOfACallThatThrows)
{
    fdn::FakeClock clock;
    const Attempt<int> got = runTask(attempt(failing()), clock);
    EXPECT_FALSE(got.value);
    EXPECT_TRUE(holds<std::runtime_error>(got.failure));
    const std::exception_ptr readAsFailure = got;
    EXPECT_EQ(readAsFailure, got.failure);
}

TEST(Attempt, IntoFillsATargetOnlyWhenTheCallGaveAValue)
{
    fdn::FakeClock clock;
    QString target = QStringLiteral("before");
    auto named = []() -> QCoro::Task<QString> { co_return QStringLiteral("after"); };
    EXPECT_FALSE(runTask(attempt(named), clock).into(target));
    EXPECT_EQ(target, QStringLiteral("after"));

    int kept = 3;
    EXPECT_TRUE(holds<std::runtime_error>(runTask(attempt(failing()), clock).into(kept)));
    EXPECT_EQ(kept, 3) << "a failed call leaves the target as it was";
}

TEST(Attempt, AVoidCallGivesOnlyItsFailure)
{
    fdn::FakeClock clock;
    EXPECT_FALSE(runTask(attempt(nothing(false)), clock).failure);
    const std::exception_ptr failure = runTask(attempt(nothing(true)), clock);
    EXPECT_TRUE(holds<std::logic_error>(failure));
}

TEST(Attempt, ACallableThatThrowsBeforeAwaitingIsCaughtToo)
{
    fdn::FakeClock clock;
    auto call = [] { return refusedAtOnce(); };
    const Attempt<int> got = runTask(attempt(call), clock);
    EXPECT_FALSE(got.value);
    EXPECT_TRUE(holds<std::invalid_argument>(got.failure));
}

TEST(Attempt, CatchesCancellationLikeAnyOtherEnd)
{
    fdn::FakeClock clock;
    TaskHandle<int> task = spawn(mainExecutor(), [](std::stop_token token) -> QCoro::Task<int> {
        if (token.stop_requested())
            throw CancellationError();
        co_return 1;
    });
    task.cancel();
    runUntilIdle(clock);
    const Attempt<int> got = runTask(attempt(task.value()), clock);
    EXPECT_FALSE(got.value);
    EXPECT_TRUE(holds<CancellationError>(got.failure));
}

TEST(Attempt, CarriesAMoveOnlyValue)
{
    fdn::FakeClock clock;
    auto make = []() -> QCoro::Task<std::unique_ptr<int>> { co_return std::make_unique<int>(9); };
    Attempt<std::unique_ptr<int>> got = runTask(attempt(make), clock);
    ASSERT_TRUE(got.value && *got.value);
    EXPECT_EQ(**got.value, 9);
}
