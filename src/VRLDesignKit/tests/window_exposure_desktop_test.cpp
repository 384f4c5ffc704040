// Whether a window shows, on the X display of scripts/headless-desktop (no window manager: the
// window mapped last is on top): shown, hidden (as the main window is when closed), and shown
// again; wholly covered by another window, and uncovered.
#include "VRLDesignKit/window_exposure.h"

#include "Foundation/testing/desktop.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(WindowExposureDesktop, AHiddenWindowIsNotExposedAndIsAgainOnceItShows)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    QQuickWindow window;
    window.setGeometry(40, 40, 240, 160);
    auto* exposure = new VRLDesignKit::WindowExposure(window.contentItem());
    EXPECT_FALSE(exposure->isExposed()) << "never shown";
    window.show();
    ASSERT_TRUE(fdn::testing::eventually([&] { return exposure->isExposed(); }, 10s)) << "shown";

    window.hide();
    EXPECT_TRUE(fdn::testing::eventually([&] { return !exposure->isExposed(); }, 10s)) << "hidden";
    window.show();
    EXPECT_TRUE(fdn::testing::eventually([&] { return exposure->isExposed(); }, 10s)) << "shown again";
}

TEST(WindowExposureDesktop, AWindowWhollyCoveredByAnotherIsNotExposedAndIsAgainOnceUncovered)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    QQuickWindow window;
    window.setGeometry(60, 60, 240, 160);
    auto* exposure = new VRLDesignKit::WindowExposure(window.contentItem());
    window.show();
    ASSERT_TRUE(fdn::testing::eventually([&] { return exposure->isExposed(); }, 10s)) << "shown";

    QQuickWindow cover;
    cover.setGeometry(40, 40, 300, 220);
    cover.show();
    EXPECT_TRUE(fdn::testing::eventually([&] { return !exposure->isExposed(); }, 10s)) << "covered";
    cover.hide();
    EXPECT_TRUE(fdn::testing::eventually([&] { return exposure->isExposed(); }, 10s)) << "uncovered";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no display: CTest lists the tests on whatever desktop it runs, Wayland too.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
