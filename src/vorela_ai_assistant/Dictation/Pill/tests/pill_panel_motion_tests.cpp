// The pill panel's glide and fades on a fake clock, frame by frame.

#include "Dictation/Pill/pill_panel_motion.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorela {
namespace {

class PillPanelMotionTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    PillPanelMotion motion{clock};
    std::vector<QPointF> path;
    std::optional<QPointF> arrived;
    bool held = false;

    void glide(QPointF from, QPointF to)
    {
        motion.glide(owner, from, to,
                     {[this] { return held; }, [this](QPointF at) { path.push_back(at); },
                      [this](QPointF at) { arrived = at; }});
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(PillPanelMotion::frame);
            fdn::testing::runUntilIdle(clock);
        }
    }
};

TEST_F(PillPanelMotionTest, AGlideEasesEveryFrameTowardsTheTargetAndArrivesExactly)
{
    glide({0, 1000}, {0, 800});
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(motion.isGliding());
    frames(20);
    EXPECT_FALSE(motion.isGliding());
    EXPECT_EQ(arrived, QPointF(0, 800));
    ASSERT_GE(path.size(), 10u);
    EXPECT_TRUE(std::is_sorted(path.rbegin(), path.rend(), [](QPointF a, QPointF b) { return a.y() < b.y(); }));
    EXPECT_GT(path.back().y(), 800) << "the last frame is the arrival's";
    EXPECT_GT(path.front().y() - path[1].y(), 0) << "moving from the first frame";
}

TEST_F(PillPanelMotionTest, AHeldPillEndsTheGlideWhereItIs)
{
    glide({0, 1000}, {0, 800});
    frames(3);
    held = true;
    const std::size_t moved = path.size();
    frames(20);
    EXPECT_EQ(path.size(), moved);
    EXPECT_FALSE(arrived);
    EXPECT_FALSE(motion.isGliding());
}

TEST_F(PillPanelMotionTest, AStoppedGlideOrAGoneOwnerMovesNothingMore)
{
    glide({0, 1000}, {0, 800});
    frames(2);
    motion.stopGlide();
    EXPECT_FALSE(motion.isGliding());
    const std::size_t moved = path.size();
    frames(20);
    EXPECT_EQ(path.size(), moved);

    glide({0, 1000}, {0, 800});
    owner.reset();
    frames(20);
    EXPECT_EQ(path.size(), moved);
    EXPECT_FALSE(arrived);
}

TEST_F(PillPanelMotionTest, AFadeEndsAtItsTargetThenCompletesAndANewFadeReplacesIt)
{
    std::vector<double> opacities;
    int completed = 0;
    motion.fade(
        owner, 0.0, 1.0, std::chrono::milliseconds(50), [&](double o) { opacities.push_back(o); },
        [&] { ++completed; });
    frames(10);
    ASSERT_FALSE(opacities.empty());
    EXPECT_DOUBLE_EQ(opacities.back(), 1.0);
    EXPECT_EQ(completed, 1);

    opacities.clear();
    motion.fade(
        owner, 1.0, 0.0, std::chrono::milliseconds(120), [&](double o) { opacities.push_back(o); },
        [&] { completed += 10; });
    frames(2);
    motion.fade(
        owner, 0.5, 1.0, std::chrono::milliseconds(50), [&](double o) { opacities.push_back(o); },
        [&] { completed += 100; });
    frames(20);
    EXPECT_EQ(completed, 101) << "the replaced fade never completes";
    EXPECT_DOUBLE_EQ(opacities.back(), 1.0);
}

} // namespace
} // namespace vorela
