#include "Dictation/Session/Executors/session_timers.h"

#include "DictationSession/tests/session_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace session_testing;

class SessionTimersTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        timers.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::vector<TimerKey> fired() const
    {
        std::vector<TimerKey> keys;
        for (const SessionEvent& event : events) {
            const auto* timer = event.as<SessionEvent::TimerFired>();
            EXPECT_TRUE(timer);
            if (timer) {
                EXPECT_EQ(timer->id, idA());
                keys.push_back(timer->key);
            }
        }
        return keys;
    }
    // Lets the armed tasks start sleeping before the clock moves.
    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    std::vector<SessionEvent> events;
    std::unique_ptr<SessionTimers> timers = std::make_unique<SessionTimers>(
        idA(), clock, [this](SessionEvent event) { events.push_back(std::move(event)); });
};

TEST_F(SessionTimersTest, ReArmingAKeyFiresOnlyTheSecondTimerOnceFromItsArming)
{
    timers->arm(TimerKey::undo, 5s);
    advance(3s);
    timers->arm(TimerKey::undo, 5s);
    advance(4s);
    EXPECT_TRUE(fired().empty());
    advance(999ms);
    EXPECT_TRUE(fired().empty());
    advance(1ms);
    EXPECT_EQ(fired(), std::vector<TimerKey>{TimerKey::undo});
    advance(30s);
    EXPECT_EQ(fired(), std::vector<TimerKey>{TimerKey::undo});
    EXPECT_EQ(timers->runningCount(), 0u);
}

TEST_F(SessionTimersTest, KeysRunIndependently)
{
    timers->arm(TimerKey::undo, 5s);
    timers->arm(TimerKey::holdFallback, 2s);
    EXPECT_EQ(timers->runningCount(), 2u);
    advance(2s);
    EXPECT_EQ(fired(), std::vector<TimerKey>{TimerKey::holdFallback});
    EXPECT_EQ(timers->runningCount(), 1u);
    advance(3s);
    EXPECT_EQ(fired(), (std::vector<TimerKey>{TimerKey::holdFallback, TimerKey::undo}));
}

TEST_F(SessionTimersTest, CancellingStopsOnlyThatKey)
{
    struct Case
    {
        const char* name;
        std::function<void(SessionTimers&)> act;
        std::vector<TimerKey> fired;
    };
    const Case cases[] =
        {
            {"cancel undo", [](SessionTimers& t) { t.cancel(TimerKey::undo); }, {TimerKey::holdFallback}},
            {"cancel undo twice",
             [](SessionTimers& t) {
        t.cancel(TimerKey::undo);
        t.cancel(TimerKey::undo);
             },
             {TimerKey::holdFallback}},
            {"cancel all", [](SessionTimers& t) { t.cancelAll(); }, {}},
            {"nothing", [](SessionTimers&) {}, {TimerKey::holdFallback, TimerKey::undo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        timers->arm(TimerKey::undo, 4s);
        timers->arm(TimerKey::holdFallback, 3s);
        advance(2s);
        c.act(*timers);
        advance(10s);
        EXPECT_EQ(fired(), c.fired);
    }
}

TEST_F(SessionTimersTest, CancellingAKeyNeverArmedChangesNothing)
{
    timers->arm(TimerKey::undo, 1s);
    timers->cancel(TimerKey::holdFallback);
    advance(1s);
    EXPECT_EQ(fired(), std::vector<TimerKey>{TimerKey::undo});
}

TEST_F(SessionTimersTest, CancelAllJustBeforeTheDeadlineEmitsNothing)
{
    timers->arm(TimerKey::holdFallback, 1s);
    timers->arm(TimerKey::undo, 1s);
    advance(999ms);
    timers->cancelAll();
    EXPECT_EQ(timers->runningCount(), 0u);
    advance(1s);
    EXPECT_TRUE(fired().empty());
}

TEST_F(SessionTimersTest, ReleasingTheTimersCancelsThem)
{
    timers->arm(TimerKey::undo, 1s);
    fdn::testing::runUntilIdle(clock);
    timers.reset();
    advance(2s);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(SessionTimersTest, TimeTheMachineSleptCounts)
{
    timers->arm(TimerKey::undo, 5s);
    fdn::testing::runUntilIdle(clock);
    clock.simulateSystemSleep(4s);
    advance(999ms);
    EXPECT_TRUE(fired().empty());
    advance(1ms);
    EXPECT_EQ(fired(), std::vector<TimerKey>{TimerKey::undo});
}

TEST_F(SessionTimersTest, ACancelledTimerThatHasNotStartedEmitsNothing)
{
    // Armed and cancelled before its task first ran.
    timers->arm(TimerKey::undo, 0s);
    timers->cancel(TimerKey::undo);
    advance(1s);
    EXPECT_TRUE(fired().empty());
}

} // namespace
} // namespace vorela
