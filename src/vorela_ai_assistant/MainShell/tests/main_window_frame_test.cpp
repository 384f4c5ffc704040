#include "MainShell/main_window_controller.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vorela;

namespace {

TEST(MainWindowFrameTest, OnlyFourFiniteNumbersOfASaneSizeAreAFrame)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<QRectF, bool>> cases = {
        {QRectF(0, 0, 1024, 700), true},   {QRectF(-800, 40, 860, 560), true}, {QRectF(nan, 0, 1024, 700), false},
        {QRectF(0, 0, 1024, inf), false},  {QRectF(0, 0, 859, 700), false},    {QRectF(0, 0, 1024, 0), false},
        {QRectF(0, 0, 40000, 700), false}, {QRectF(1e7, 0, 1024, 700), false}, {QRectF(0, 0, -1024, -700), false},
    };
    for (const auto& [frame, sane] : cases)
        EXPECT_EQ(MainWindowFrame::isSane(frame), sane) << frame.x() << "," << frame.y() << " " << frame.width();
}

TEST(MainWindowFrameTest, AFrameOffEveryScreenIsCentredOnThePrimaryKeepingItsSize)
{
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // Enough of it on the second screen: it stays.
    const QRect partly(3000, 900, 1024, 700);
    EXPECT_EQ(MainWindowFrame::onScreen(partly, screens, 0), partly);
    // Only a sliver shows (less than 80 px high): centred on the primary.
    const QRect sliver(100, 1030, 1024, 700);
    EXPECT_EQ(MainWindowFrame::onScreen(sliver, screens, 0), QRect(448, 190, 1024, 700));
    // A display that is gone.
    const QRect gone(5000, 3000, 1024, 700);
    EXPECT_EQ(MainWindowFrame::onScreen(gone, screens, 1).size(), gone.size());
    EXPECT_TRUE(screens[1].contains(MainWindowFrame::onScreen(gone, screens, 1).center()));
    // Larger than the screen: its origin is the screen's on that axis.
    const QRect wide(5000, 3000, 2400, 700);
    EXPECT_EQ(MainWindowFrame::onScreen(wide, screens, 0).x(), 0);
    // No screen at all: unchanged.
    EXPECT_EQ(MainWindowFrame::onScreen(gone, {}, std::nullopt), gone);
}

} // namespace
