// The pill's show and hide on a fake clock: a fade-out hides the panel at its end unless a newer
// show or a cancel came first, and the shows of a session are counted.

#include "Dictation/Pill/pill_fade_transitions.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

class PillFadeTransitionsTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    PillPanelMotion motion{clock};
    PillFadeTransitions fades{motion};
    double opacity = 1.0;
    int hiddenCount = 0;

    PillFadeTransitions::Opacity panel()
    {
        return {[this] { return opacity; }, [this](double value) { opacity = value; }};
    }
    void fadeOut()
    {
        fades.fadeOut(owner, panel(), [this] { ++hiddenCount; });
    }
    void runFor(fdn::Duration duration)
    {
        const fdn::Duration end = duration + 2 * PillPanelMotion::frame;
        for (fdn::Duration passed{}; passed < end; passed += PillPanelMotion::frame) {
            clock.advance(PillPanelMotion::frame);
            fdn::testing::runUntilIdle(clock);
        }
    }
};

TEST_F(PillFadeTransitionsTest, AFadeOutHidesThePanelOnceAtItsEnd)
{
    fadeOut();
    EXPECT_TRUE(fades.isFadeOutInFlight());
    EXPECT_FALSE(fades.isShown(1.0)) << "a fading-out panel needs a new show";
    runFor(PillFadeTransitions::fadeOutDuration);
    EXPECT_DOUBLE_EQ(opacity, 0.0);
    EXPECT_EQ(hiddenCount, 1);
    EXPECT_FALSE(fades.isFadeOutInFlight());
}

enum class Interruption { show, cancel, ownerGone };

class PillFadeInterruptionTest : public PillFadeTransitionsTest, public testing::WithParamInterface<Interruption>
{
};

TEST_P(PillFadeInterruptionTest, ANewerTransitionKeepsTheFadeOutFromHiding)
{
    fadeOut();
    runFor(PillPanelMotion::frame);
    const int before = fades.transitionId();
    switch (GetParam()) {
    case Interruption::show:
        fades.beginShow();
        fades.fadeIn(owner, panel());
        break;
    case Interruption::cancel:
        fades.cancel();
        break;
    case Interruption::ownerGone:
        owner.reset();
        break;
    }
    runFor(PillFadeTransitions::fadeOutDuration);
    EXPECT_EQ(hiddenCount, 0);
    if (GetParam() == Interruption::ownerGone)
        return;
    EXPECT_GT(fades.transitionId(), before);
    EXPECT_FALSE(fades.isFadeOutInFlight());
    if (GetParam() == Interruption::show) {
        EXPECT_DOUBLE_EQ(opacity, 1.0);
        EXPECT_TRUE(fades.isShown(opacity));
    }
}

INSTANTIATE_TEST_SUITE_P(Interruptions, PillFadeInterruptionTest,
                         testing::Values(Interruption::show, Interruption::cancel, Interruption::ownerGone),
                         [](const testing::TestParamInfo<Interruption>& each) {
    switch (each.param) {
    case Interruption::show:
        return std::string("Show");
    case Interruption::cancel:
        return std::string("Cancel");
    case Interruption::ownerGone:
        return std::string("OwnerGone");
    }
    return std::string();
});

TEST_F(PillFadeTransitionsTest, AFadeInReachesFullOpacityAndOnlyThenIsTheShowDone)
{
    opacity = 0.0;
    fades.beginShow();
    fades.fadeIn(owner, panel());
    EXPECT_FALSE(fades.isShown(opacity));
    runFor(PillFadeTransitions::fadeInDuration);
    EXPECT_DOUBLE_EQ(opacity, 1.0);
    EXPECT_TRUE(fades.isShown(opacity));
}

TEST_F(PillFadeTransitionsTest, TheShowsAreCountedPerSession)
{
    fades.beginShow();
    fades.beginShow();
    EXPECT_EQ(fades.showCount(), 2);
    fades.startSession();
    EXPECT_EQ(fades.showCount(), 0);
    fades.beginShow();
    EXPECT_EQ(fades.showCount(), 1);
}

} // namespace
} // namespace vorela
