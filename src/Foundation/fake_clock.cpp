#include "Foundation/fake_clock.h"

#include <QCoreApplication>

namespace fdn {

namespace {

// Lets work woken on this thread run before the next deadline is considered.
void settleCurrentThread()
{
    Executor* ex = Executor::current();
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!ex || ex->runPending() == 0)
            return;
    }
}

} // namespace

FakeClock::FakeClock() : FakeClock(QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC)) {}

FakeClock::FakeClock(QDateTime wallStart)
    : uptime_(std::chrono::hours(1))
    , continuous_(std::chrono::hours(1))
    , wall_(std::move(wallStart))
{
}

ContinuousInstant FakeClock::continuousNow() const
{
    std::lock_guard lock(m_);
    return {continuous_};
}

UptimeInstant FakeClock::uptimeNow() const
{
    std::lock_guard lock(m_);
    return {uptime_};
}

QDateTime FakeClock::wallNow() const
{
    std::lock_guard lock(m_);
    return wall_;
}

QCoro::Task<void> FakeClock::sleep(Duration d, std::stop_token token)
{
    if (token.stop_requested())
        throw CancellationError();
    if (d <= Duration::zero())
        co_return;
    OneShot<bool> fired;
    std::pair<UptimeInstant, std::uint64_t> key;
    {
        std::lock_guard lock(m_);
        key = {UptimeInstant{uptime_ + d}, nextSeq_++};
        sleepers_.emplace(key, fired);
    }
    std::stop_callback onStop(token, [this, key, fired] {
        {
            std::lock_guard lock(m_);
            sleepers_.erase(key);
        }
        fired.resolve(false);
    });
    // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
    const std::optional<bool> rang = co_await fired.wait();
    if (!*rang)
        throw CancellationError();
}

bool FakeClock::wakeOne(UptimeInstant limit)
{
    OneShot<bool> fired;
    {
        std::lock_guard lock(m_);
        if (sleepers_.empty() || sleepers_.begin()->first.first > limit)
            return false;
        auto it = sleepers_.begin();
        moveLocked(it->first.first.sinceOrigin - uptime_);
        fired = it->second;
        sleepers_.erase(it);
    }
    fired.resolve(true);
    return true;
}

void FakeClock::advance(Duration d)
{
    UptimeInstant target;
    {
        std::lock_guard lock(m_);
        target = UptimeInstant{uptime_ + d};
    }
    while (wakeOne(target))
        settleCurrentThread();
    std::lock_guard lock(m_);
    moveLocked(target.sinceOrigin - uptime_);
}

void FakeClock::moveLocked(Duration step)
{
    if (step <= Duration::zero())
        return;
    uptime_ += step;
    continuous_ += step;
    wall_ = wall_.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
}

bool FakeClock::advanceToNextDeadline()
{
    Duration step;
    {
        std::lock_guard lock(m_);
        if (sleepers_.empty())
            return false;
        step = sleepers_.begin()->first.first.sinceOrigin - uptime_;
    }
    advance(std::max(step, Duration::zero()));
    return true;
}

void FakeClock::simulateSystemSleep(Duration d)
{
    std::lock_guard lock(m_);
    continuous_ += d;
    wall_ = wall_.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void FakeClock::setWallTime(const QDateTime& wall)
{
    std::lock_guard lock(m_);
    wall_ = wall;
}

std::size_t FakeClock::sleeperCount() const
{
    std::lock_guard lock(m_);
    return sleepers_.size();
}

std::optional<UptimeInstant> FakeClock::nextDeadline() const
{
    std::lock_guard lock(m_);
    if (sleepers_.empty())
        return std::nullopt;
    return sleepers_.begin()->first.first;
}

std::size_t FakeClock::wakeDue()
{
    UptimeInstant now = uptimeNow();
    std::size_t woken = 0;
    while (wakeOne(now))
        ++woken;
    return woken;
}

} // namespace fdn
