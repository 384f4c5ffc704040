#include "Foundation/clock.h"

#include <QTimer>

#include <atomic>
#include <ctime>

namespace fdn {

namespace {

Duration readClock(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

QCoro::Task<void> Clock::sleepUntil(UptimeInstant when, std::stop_token token)
{
    co_await sleep(when - uptimeNow(), std::move(token));
}

QCoro::Task<void> Clock::sleepContinuous(Duration d, std::stop_token token, Duration slice)
{
    if (token.stop_requested())
        throw CancellationError();
    const ContinuousInstant until = continuousNow() + d;
    while (true) {
        const Duration left = until - continuousNow();
        if (left <= Duration::zero())
            co_return;
        const Duration step = std::min(left, slice);
        co_await sleep(step, token);
    }
}

TaskHandle<void> Clock::after(Duration d, std::function<void()> f)
{
    return spawn([this, d, f = std::move(f)](std::stop_token token) -> QCoro::Task<void> {
        co_await sleep(d, token);
        f();
    });
}

SystemClock& SystemClock::instance()
{
    // Never destroyed: work still running on other threads at exit keeps reading it.
    static SystemClock* const clock = new SystemClock;
    return *clock;
}

ContinuousInstant SystemClock::continuousNow() const
{
    return {readClock(CLOCK_BOOTTIME)};
}

UptimeInstant SystemClock::uptimeNow() const
{
    return {readClock(CLOCK_MONOTONIC)};
}

QDateTime SystemClock::wallNow() const
{
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<void> SystemClock::sleep(Duration d, std::stop_token token)
{
    if (token.stop_requested())
        throw CancellationError();
    if (d <= Duration::zero())
        co_return;
    OneShot<bool> fired;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [fired] { fired.resolve(true); });
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(d));
    std::stop_callback onStop(token, [fired] { fired.resolve(false); });
    // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
    const std::optional<bool> rang = co_await fired.wait();
    if (!*rang)
        throw CancellationError();
}

Clock& defaultClock()
{
    return SystemClock::instance();
}

QCoro::Task<void> sleep(Duration d, std::stop_token token)
{
    return defaultClock().sleep(d, std::move(token));
}

Deadline Deadline::after(Duration d, Clock& clock)
{
    return Deadline(&clock, clock.uptimeNow() + d, false);
}

Deadline Deadline::at(UptimeInstant when, Clock& clock)
{
    return Deadline(&clock, when, false);
}

Deadline Deadline::never(Clock& clock)
{
    return Deadline(&clock, {}, true);
}

Duration Deadline::remaining() const
{
    if (never_)
        return Duration::max();
    return std::max(Duration::zero(), when_ - clock_->uptimeNow());
}

bool Deadline::hasPassed() const
{
    return !never_ && clock_->uptimeNow() >= when_;
}

Deadline Deadline::earliest(const Deadline& other) const
{
    if (never_)
        return other;
    if (other.never_)
        return *this;
    return other.when_ < when_ ? other : *this;
}

} // namespace fdn
