// The pill's view of the screens over a desktop double: the default place, the screen of an
// origin, the placement of a frame and the full-screen probe.

#include "Dictation/Pill/pill_screen_geometry.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using testing::FakePillDesktop;

const PillScreen leftScreen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 11};
const PillScreen rightScreen{nullptr, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}, 22};
const QSizeF panelSize(400, 100);

struct DefaultCase
{
    const char* name;
    QList<PillScreen> screens;
    QPointF pointer;
    std::optional<QPointF> expected;
};

TEST(PillScreenGeometry, TheDefaultPlaceIsCentredAboveTheBottomOfThePointersScreen)
{
    const qreal gap = PillScreenGeometry::defaultBottomGap;
    const std::vector<DefaultCase> cases = {
        {"pointer on the left", {leftScreen, rightScreen}, {500, 500}, QPointF(960 - 200, 1040 - gap - 100)},
        {"pointer on the right", {leftScreen, rightScreen}, {2500, 10}, QPointF(2560 - 200, 1024 - gap - 100)},
        {"pointer off every screen: the primary",
         {leftScreen, rightScreen},
         {-50, -50},
         QPointF(960 - 200, 1040 - gap - 100)},
        {"no screen at all", {}, {0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto desktop = std::make_shared<FakePillDesktop>();
        desktop->setScreens(c.screens);
        desktop->pointer = c.pointer;
        EXPECT_EQ(PillScreenGeometry(desktop).defaultOrigin(panelSize), c.expected) << c.name;
    }
}

TEST(PillScreenGeometry, AnOriginsScreenIsTheOneUnderItsProbeElseThePrimary)
{
    auto desktop = std::make_shared<FakePillDesktop>();
    desktop->setScreens({leftScreen, rightScreen});
    const PillScreenGeometry geometry(desktop);
    // The probe is 200 right of the left edge: an origin just left of the boundary is on the right.
    EXPECT_EQ(geometry.screen({1800, 500}, 100)->displayId, 22u);
    EXPECT_EQ(geometry.screen({1700, 500}, 100)->displayId, 11u);
    EXPECT_EQ(geometry.screen({-5000, -5000}, 100)->displayId, 11u) << "off screen: the primary";
    EXPECT_EQ(geometry.screenProbe({10, 20}, 100), QPointF(10 + 200, 20 + 100 - 5));
}

TEST(PillScreenGeometry, AFramesPlacementIsTheFirstScreenItMeetsElseThePrimary)
{
    auto desktop = std::make_shared<FakePillDesktop>();
    desktop->setScreens({leftScreen, rightScreen});
    const PillScreenGeometry geometry(desktop);
    EXPECT_EQ(geometry.placement({2000, 10, 400, 100}, nullptr)->screen.displayId, 22u);
    EXPECT_EQ(geometry.placement({-900, -900, 10, 10}, nullptr)->screen.displayId, 11u);
    desktop->setScreens({});
    EXPECT_FALSE(geometry.placement({0, 0, 10, 10}, nullptr));
}

TEST(PillScreenGeometry, FullScreenIsAskedOnlyOfTheScreenUnderTheProbe)
{
    auto desktop = std::make_shared<FakePillDesktop>();
    desktop->setScreens({leftScreen});
    desktop->fullScreen = true;
    const PillScreenGeometry geometry(desktop);
    EXPECT_TRUE(geometry.isFullScreenAt({100, 100}));
    EXPECT_FALSE(geometry.isFullScreenAt({5000, 100})) << "off every screen";
}

TEST(PillScreenGeometry, SameScreenMeansBothNoneOrTheSameObjectAndGeometry)
{
    PillScreen moved = rightScreen;
    moved.frames.geometry.translate(0, 600);
    EXPECT_TRUE(PillScreenGeometry::isSameScreen(std::nullopt, std::nullopt));
    EXPECT_FALSE(PillScreenGeometry::isSameScreen(leftScreen, std::nullopt));
    EXPECT_TRUE(PillScreenGeometry::isSameScreen(rightScreen, rightScreen));
    EXPECT_FALSE(PillScreenGeometry::isSameScreen(rightScreen, moved));
}

} // namespace
} // namespace vorela
