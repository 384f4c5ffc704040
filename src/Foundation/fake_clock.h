#pragma once
// A manual clock for deterministic tests. Sleepers wake only through advance(), in deadline
// order (ties in sleep order); it never uses QTimer.
#include "Foundation/clock.h"

#include <map>
#include <mutex>

namespace fdn {

class FakeClock final : public Clock
{
public:
    FakeClock();
    explicit FakeClock(QDateTime wallStart);

    ContinuousInstant continuousNow() const override;
    UptimeInstant uptimeNow() const override;
    QDateTime wallNow() const override;
    QCoro::Task<void> sleep(Duration d, std::stop_token token = {}) override;

    // Moves every clock forward by `d`, waking due sleepers one deadline at a time; the
    // calling thread's executor runs its pending jobs after each wake, so work they schedule
    // inside the window wakes too.
    void advance(Duration d);
    // Advances to the earliest sleeper's deadline; false when nobody sleeps.
    bool advanceToNextDeadline();
    // The system slept for `d`: the continuous clock and wall time move; uptime does not.
    void simulateSystemSleep(Duration d);
    void setWallTime(const QDateTime& wall);

    std::size_t sleeperCount() const;
    std::optional<UptimeInstant> nextDeadline() const;
    // Wakes sleepers already due (deadline <= now); returns how many.
    std::size_t wakeDue();

private:
    bool wakeOne(UptimeInstant limit);
    void moveLocked(Duration step);

    mutable std::mutex m_;
    Duration uptime_;
    Duration continuous_;
    QDateTime wall_;
    std::uint64_t nextSeq_ = 0;
    std::map<std::pair<UptimeInstant, std::uint64_t>, OneShot<bool>> sleepers_;
};

} // namespace fdn
