#pragma once
// Drives async code in tests: run posted work to quiescence, or run one task to its end
// with a real-time guard instead of hanging.
#include "Foundation/executor.h"
#include "Foundation/fake_clock.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace fdn::testing {

// Runs the calling thread's executor jobs, Qt events and `clock`'s due sleepers until a round
// changes nothing. Returns the number of rounds that did work.
std::size_t runUntilIdle(FakeClock& clock);
// As above, with no fake clock's sleepers: for code that sleeps on none.
std::size_t runUntilIdle();
// As above, waking the sleepers of `clock` when it is not null: for waits on real time.
std::size_t runUntilIdle(FakeClock* clock);

struct Guard
{
    // Real time after which the test fails instead of hanging.
    std::chrono::milliseconds realTime{5000};
    // When idle, jump the fake clock to its next sleeper's deadline.
    bool autoAdvance = true;
    // The fake clock the task sleeps on, if any.
    FakeClock* clock = nullptr;
};

class GuardExpired : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// Pumps until `done()` or the guard expires (then records a test failure and throws).
void pumpUntil(const std::function<bool()>& done, const Guard& guard);

template<typename R>
struct Outcome
{
    std::variant<std::monostate, fdn::detail::Stored<R>, std::exception_ptr> result;
    bool done = false;
};

template<typename R>
QCoro::Task<void> capture(QCoro::Task<R> task, std::shared_ptr<Outcome<R>> out)
{
    try {
        if constexpr (std::is_void_v<R>) {
            co_await task;
            out->result.template emplace<1>();
        } else {
            out->result.template emplace<1>(co_await task);
        }
    } catch (...) {
        out->result = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Runs `task` on the calling thread to its end; returns its value or rethrows its exception.
// Fails the test (and throws GuardExpired) when it does not end within the guard.
template<typename R>
R runTask(QCoro::Task<R> task, Guard guard = {})
{
    auto out = std::make_shared<detail::Outcome<R>>();
    detail::capture<R>(std::move(task), out);
    detail::pumpUntil([&] { return out->done; }, guard);
    if (auto* e = std::get_if<std::exception_ptr>(&out->result))
        std::rethrow_exception(*e);
    if constexpr (!std::is_void_v<R>)
        return std::move(std::get<1>(out->result));
}

// Runs `task` to its end over `clock`, which jumps to its next deadline whenever all is idle.
template<typename R>
R runTask(QCoro::Task<R> task, FakeClock& clock)
{
    return runTask(std::move(task), Guard{.clock = &clock});
}

// A fixture with a FakeClock, which the test hands to what it tests.
class FakeClockTest : public ::testing::Test
{
protected:
    FakeClock clock;
};

} // namespace fdn::testing
