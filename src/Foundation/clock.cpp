#include "Foundation/clock.h"

#include "Foundation/thread_wait_p.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace fdn {

namespace {

Duration readClock(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

struct ClosedAtEnd
{
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

} // namespace

QCoro::Task<void> Clock::sleepUntil(UptimeInstant when, std::stop_token token)
{
    co_await sleep(when - uptimeNow(), std::move(token));
}

QCoro::Task<void> Clock::sleepContinuous(Duration d, std::stop_token token, Duration slice)
{
    if (token.stop_requested())
        throw CancellationError();
    if (d <= Duration::zero())
        co_return;
    co_await sleepUntilContinuous(continuousNow() + d, std::move(token), slice);
}

QCoro::Task<void> Clock::sleepUntilContinuous(ContinuousInstant until, std::stop_token token, Duration slice)
{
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
    detail::ThreadWait wait;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, wait.waker(detail::ThreadWait::Outcome::fired));
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(d));
    std::stop_callback onStop(token, wait.waker(detail::ThreadWait::Outcome::stopped));
    // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
    const detail::ThreadWait::Outcome outcome = co_await wait.ended();
    if (outcome != detail::ThreadWait::Outcome::fired)
        throw CancellationError();
}

QCoro::Task<void> SystemClock::sleepUntilContinuous(ContinuousInstant until, std::stop_token token, Duration slice)
{
    if (token.stop_requested())
        throw CancellationError();
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        co_await Clock::sleepUntilContinuous(until, std::move(token), slice);
        co_return;
    }
    const ClosedAtEnd closing{fd};
    // Absolute: a deadline passed while the machine slept fires as it wakes.
    itimerspec when{};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until.sinceOrigin);
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = long((until.sinceOrigin - seconds).count());
    if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0)
        when.it_value.tv_nsec = 1;
    if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
        co_await Clock::sleepUntilContinuous(until, std::move(token), slice);
        co_return;
    }
    detail::ThreadWait wait;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, wait.waker(detail::ThreadWait::Outcome::fired));
    std::stop_callback onStop(token, wait.waker(detail::ThreadWait::Outcome::stopped));
    // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
    const detail::ThreadWait::Outcome outcome = co_await wait.ended();
    if (outcome != detail::ThreadWait::Outcome::fired)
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
