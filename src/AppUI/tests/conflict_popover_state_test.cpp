#include "AppUI/conflict_popover_state.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

using namespace std::chrono_literals;

class ConflictPopoverStateTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(clock); }
    void advance(std::chrono::milliseconds d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    ConflictPopoverState state{clock, nullptr};
};

TEST_F(ConflictPopoverStateTest, ANewIdShowsForFiveSecondsAndRestartsThem)
{
    state.setConflictMessage(QStringLiteral("Taken"));
    state.setConflictID(QStringLiteral("1"));
    EXPECT_TRUE(state.isVisible());
    advance(4s);
    state.setConflictID(QStringLiteral("2"));
    advance(4s);
    EXPECT_TRUE(state.isVisible()) << "the second id restarted the five seconds";
    advance(1s);
    EXPECT_FALSE(state.isVisible());
}

TEST_F(ConflictPopoverStateTest, TheSameIdShowsOnceAndAnAbsentMessageHidesAtOnce)
{
    state.setConflictMessage(QStringLiteral("Taken"));
    state.setConflictID(QStringLiteral("1"));
    state.dismiss();
    state.setConflictID(QStringLiteral("1"));
    EXPECT_FALSE(state.isVisible());
    state.setConflictID(QStringLiteral("3"));
    state.setConflictMessage(QVariant());
    EXPECT_FALSE(state.isVisible());
    // The cancelled dismissal does not fire over a later showing.
    state.setConflictMessage(QStringLiteral("Again"));
    advance(3s);
    state.setConflictID(QStringLiteral("4"));
    advance(3s);
    EXPECT_TRUE(state.isVisible());
    // An id going absent changes nothing.
    state.setConflictID(QVariant());
    EXPECT_TRUE(state.isVisible());
}

TEST_F(ConflictPopoverStateTest, ValuesGivenAtCreationShowNothingAndNoTimerOutlivesIt)
{
    auto created = std::make_unique<ConflictPopoverState>(clock, nullptr);
    created->classBegin();
    created->setConflictMessage(QStringLiteral("Taken"));
    created->setConflictID(QStringLiteral("1"));
    created->componentComplete();
    EXPECT_FALSE(created->isVisible());
    created->setConflictID(QStringLiteral("2"));
    EXPECT_TRUE(created->isVisible());
    created.reset();
    advance(6s);
}

} // namespace
} // namespace AppUI
