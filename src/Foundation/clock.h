#pragma once
// Time: two monotonic clocks (one counts time asleep, one does not), wall time, cancellable
// sleeps, and deadlines. Everything takes a Clock so tests can use FakeClock.
#include "Foundation/task.h"

#include <QDateTime>
#include <QCoro/QCoroTask>

#include <chrono>
#include <compare>
#include <functional>
#include <stop_token>

namespace fdn {

using Duration = std::chrono::nanoseconds;

// A point on one monotonic clock; instants of different clocks do not mix.
template<typename Tag>
struct Instant
{
    Duration sinceOrigin{};

    auto operator<=>(const Instant&) const = default;
    Instant operator+(Duration d) const { return {sinceOrigin + d}; }
    Instant operator-(Duration d) const { return {sinceOrigin - d}; }
    Duration operator-(Instant other) const { return sinceOrigin - other.sinceOrigin; }
};
// Keeps counting while the system sleeps.
using ContinuousInstant = Instant<struct ContinuousTag>;
// Stops while the system sleeps.
using UptimeInstant = Instant<struct UptimeTag>;

class Clock
{
public:
    virtual ~Clock() = default;
    virtual ContinuousInstant continuousNow() const = 0;
    virtual UptimeInstant uptimeNow() const = 0;
    virtual QDateTime wallNow() const = 0;

    // Suspends for `d` of uptime, continuing on the caller's executor. Throws
    // CancellationError when the token fires first (or already has).
    virtual QCoro::Task<void> sleep(Duration d, std::stop_token token = {}) = 0;
    QCoro::Task<void> sleepUntil(UptimeInstant when, std::stop_token token = {});
    // Suspends until `d` has passed on the clock that keeps counting while the machine sleeps.
    // A clock whose sleeps run on uptime only waits in slices of at most `slice` and checks the
    // continuous clock after each. Throws CancellationError when the token fires first (or
    // already has, without touching the clock, which may be gone by then).
    QCoro::Task<void> sleepContinuous(Duration d, std::stop_token token = {}, Duration slice = std::chrono::seconds(1));

    // Calls `f` on the caller's executor (main when it has none) after `d`, unless the
    // returned task is cancelled first.
    TaskHandle<void> after(Duration d, std::function<void()> f);

protected:
    // Until `until` on the continuous clock, in uptime sleeps of at most `slice`.
    virtual QCoro::Task<void> sleepUntilContinuous(ContinuousInstant until, std::stop_token token, Duration slice);
};

class SystemClock final : public Clock
{
public:
    static SystemClock& instance();
    ContinuousInstant continuousNow() const override;
    UptimeInstant uptimeNow() const override;
    QDateTime wallNow() const override;
    QCoro::Task<void> sleep(Duration d, std::stop_token token = {}) override;

protected:
    // One timer on the boot-time clock, which counts the time asleep: a long wait wakes its
    // thread once, not every slice (an idle program's periodic checks woke once a second).
    QCoro::Task<void> sleepUntilContinuous(ContinuousInstant until, std::stop_token token, Duration slice) override;
};

// The system clock: what a caller that names no clock gets. Tests hand theirs instead.
Clock& defaultClock();

// Sleeps on the default clock.
QCoro::Task<void> sleep(Duration d, std::stop_token token = {});

// A point in uptime on a given clock, or never.
class Deadline
{
public:
    static Deadline after(Duration d, Clock& clock = defaultClock());
    static Deadline at(UptimeInstant when, Clock& clock = defaultClock());
    static Deadline never(Clock& clock = defaultClock());

    bool isNever() const noexcept { return never_; }
    UptimeInstant instant() const noexcept { return when_; }
    Clock& clock() const noexcept { return *clock_; }
    // Zero once passed; Duration::max() for never.
    Duration remaining() const;
    bool hasPassed() const;
    // The earlier of the two (same clock assumed).
    Deadline earliest(const Deadline& other) const;

private:
    Deadline(Clock* clock, UptimeInstant when, bool never) : clock_(clock), when_(when), never_(never) {}
    Clock* clock_;
    UptimeInstant when_;
    bool never_;
};

} // namespace fdn
