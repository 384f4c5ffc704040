#include "Foundation/testing/run.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace fdn::testing {

namespace {

// One pass over everything that can make progress without time passing.
bool runOnce(FakeClock* clock)
{
    bool worked = false;
    if (Executor* ex = Executor::current())
        worked |= ex->runPending() > 0;
    if (auto* dispatcher = QThread::currentThread()->eventDispatcher())
        worked |= dispatcher->processEvents(QEventLoop::AllEvents);
    if (clock)
        worked |= clock->wakeDue() > 0;
    return worked;
}

std::size_t settle(FakeClock* clock)
{
    constexpr std::size_t kMaxRounds = 100000;
    std::size_t rounds = 0;
    while (runOnce(clock)) {
        if (++rounds == kMaxRounds) {
            ADD_FAILURE() << "runUntilIdle: work never settled after " << kMaxRounds << " rounds";
            break;
        }
    }
    return rounds;
}

} // namespace

std::size_t runUntilIdle(FakeClock& clock)
{
    return settle(&clock);
}

std::size_t runUntilIdle(FakeClock* clock)
{
    return settle(clock);
}

std::size_t runUntilIdle()
{
    return settle(nullptr);
}

namespace detail {

void pumpUntil(const std::function<bool()>& done, const Guard& guard)
{
    QElapsedTimer elapsed;
    elapsed.start();
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    // Wakes the blocking wait below so the guard is checked even when nothing else happens.
    QTimer tick;
    tick.start(std::chrono::milliseconds(10));
    FakeClock* clock = guard.clock;
    while (!done()) {
        if (elapsed.elapsed() > guard.realTime.count()) {
            ADD_FAILURE() << "task did not finish within " << guard.realTime.count() << " ms";
            throw GuardExpired("task did not finish in time");
        }
        if (runOnce(clock))
            continue;
        if (clock && guard.autoAdvance && clock->advanceToNextDeadline())
            continue;
        // Work may be coming from other threads: wait for it a little.
        if (dispatcher)
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
        else
            QThread::msleep(1);
    }
}

} // namespace detail
} // namespace fdn::testing
