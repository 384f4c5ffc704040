#include "ReadAloud/Panels/panel_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorela::readaloud {
namespace {

const QRect leftScreen(0, 0, 1920, 1080);
const QRect rightScreen(1920, 0, 1280, 1024);

struct ScreenCase
{
    const char* name;
    QPoint pointer;
    QList<QRect> screens;
    std::optional<QRect> main;
    std::optional<QRect> expected;
};

class ScreenUnderPointerTest : public ::testing::TestWithParam<ScreenCase>
{
};

TEST_P(ScreenUnderPointerTest, PicksTheScreen)
{
    const ScreenCase& c = GetParam();
    EXPECT_EQ(screenUnderPointer(c.pointer, c.screens, c.main), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenUnderPointerTest,
    ::testing::Values(ScreenCase{"secondDisplay", {2000, 500}, {leftScreen, rightScreen}, leftScreen, rightScreen},
                      ScreenCase{"leftEdgeBelongs", {1920, 0}, {leftScreen, rightScreen}, leftScreen, rightScreen},
                      ScreenCase{"rightEdgeDoesNot", {3200, 10}, {leftScreen, rightScreen}, leftScreen, leftScreen},
                      ScreenCase{"outsideGoesToMain", {-5, -5}, {leftScreen, rightScreen}, rightScreen, rightScreen},
                      ScreenCase{"noMainGoesToFirst", {-5, -5}, {leftScreen, rightScreen}, std::nullopt, leftScreen},
                      ScreenCase{"noScreens", {0, 0}, {}, std::nullopt, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TooltipFrameTest, SitsTwelvePixelsInFromTheTopRightAndIsNeverEmpty)
{
    EXPECT_EQ(tooltipFrame(rightScreen, QSize(60, 20)), QRect(1920 + 1280 - 60 - 12, 12, 60, 20));
    EXPECT_EQ(tooltipFrame(leftScreen, QSize(0, 0)), QRect(1920 - 1 - 12, 12, 1, 1));
}

struct CornerCase
{
    const char* name;
    QRectF window;
    ScreenCorner expected;
};

class NearestCornerTest : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P(NearestCornerTest, ChoosesTheQuadrantOfTheCentre)
{
    EXPECT_EQ(nearestCorner(GetParam().window, QRectF(0, 0, 1000, 800)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NearestCornerTest,
    ::testing::Values(CornerCase{"upperLeft", {100, 100, 300, 80}, ScreenCorner::topLeft},
                      CornerCase{"upperRight", {600, 100, 300, 80}, ScreenCorner::topRight},
                      CornerCase{"lowerLeft", {100, 600, 300, 80}, ScreenCorner::bottomLeft},
                      CornerCase{"lowerRight", {600, 600, 300, 80}, ScreenCorner::bottomRight},
                      CornerCase{"onTheVerticalMiddle", {350, 600, 300, 80}, ScreenCorner::bottomLeft},
                      CornerCase{"onTheHorizontalMiddle", {600, 360, 300, 80}, ScreenCorner::topRight}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WindowOriginTest, PlacesTheWindowInsetInEachCorner)
{
    const QRectF frame(100, 30, 1000, 800);
    const QSizeF size(300, 80);
    EXPECT_EQ(windowOrigin(ScreenCorner::topLeft, size, frame, 16), QPointF(116, 46));
    EXPECT_EQ(windowOrigin(ScreenCorner::topRight, size, frame, 16), QPointF(1100 - 300 - 16, 46));
    EXPECT_EQ(windowOrigin(ScreenCorner::bottomLeft, size, frame, 16), QPointF(116, 830 - 80 - 16));
    EXPECT_EQ(windowOrigin(ScreenCorner::bottomRight, size, frame, 16), QPointF(784, 734));
    EXPECT_TRUE(isLeft(ScreenCorner::topLeft));
    EXPECT_FALSE(isLeft(ScreenCorner::bottomRight));
}

struct HandleCase
{
    const char* name;
    QPointF local;
    bool above;
    bool left;
    bool inside;
};

class ResizeHandleTest : public ::testing::TestWithParam<HandleCase>
{
};

TEST_P(ResizeHandleTest, IsTheCornerAwayFromThePlayer)
{
    const HandleCase& c = GetParam();
    EXPECT_EQ(inResizeHandle(c.local, QSizeF(300, 150), c.above, c.left), c.inside);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeHandleTest,
                         ::testing::Values(HandleCase{"belowRightPlayerBottomLeft", {10, 140}, false, false, true},
                                           HandleCase{"belowRightPlayerTooHigh", {10, 100}, false, false, false},
                                           HandleCase{"belowLeftPlayerBottomRight", {290, 140}, false, true, true},
                                           HandleCase{"belowLeftPlayerWrongSide", {10, 140}, false, true, false},
                                           HandleCase{"aboveRightPlayerTopLeft", {10, 10}, true, false, true},
                                           HandleCase{"aboveLeftPlayerTopRight", {290, 10}, true, true, true},
                                           HandleCase{"edgeIsOutside", {32, 140}, false, false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ResizedFrameTest, TheEdgesFacingThePlayerStay)
{
    // Below a top-right player: the handle is bottom left, the top-right corner stays.
    const QRectF initial(1000, 200, 300, 150);
    EXPECT_EQ(resizedFrame(initial, {100, 50}, false, false), QRectF(1100, 200, 200, 200));
    // Above a left player: the handle is top right, the bottom-left corner stays.
    EXPECT_EQ(resizedFrame(initial, {50, -60}, true, true), QRectF(1000, 140, 350, 210));
}

TEST(ResizedFrameTest, ClampsToTheBounds)
{
    const QRectF initial(1000, 200, 300, 150);
    EXPECT_EQ(resizedFrame(initial, {-5000, 5000}, false, false).size(), QSizeF(500, 300));
    EXPECT_EQ(resizedFrame(initial, {5000, -5000}, false, false).size(), QSizeF(180, 80));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(resizedFrame(initial, {nan, nan}, false, false).size(), QSizeF(180, 80));
}

struct StoredSizeCase
{
    const char* name;
    double width;
    double height;
    QSize expected;
};

class StoredSubtitlesSizeTest : public ::testing::TestWithParam<StoredSizeCase>
{
};

TEST_P(StoredSubtitlesSizeTest, FallsBackPerSide)
{
    EXPECT_EQ(storedSubtitlesSize(GetParam().width, GetParam().height), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSubtitlesSizeTest,
    ::testing::Values(StoredSizeCase{"missing", 0, 0, {185, 96}}, StoredSizeCase{"zeroWidth", 0, 150, {185, 150}},
                      StoredSizeCase{"negative", -40, -1, {185, 96}},
                      StoredSizeCase{"notANumber",
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     {185, 96}},
                      StoredSizeCase{"infinite", std::numeric_limits<double>::infinity(), 1e12, {500, 300}},
                      StoredSizeCase{"tiny", 1, 1, {180, 80}}, StoredSizeCase{"remembered", 400, 200, {400, 200}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela::readaloud
