// On the real desktop (Xvfb, with openbox started here): the mini player and its subtitles over a
// green window, screenshots of the screen as drawn. Without a compositing manager each panel is
// cut to its visible form, so the places beside it show the green window and never black; with
// xcompmgr the translucent panels are composed over it; each switches as the compositing manager
// comes and goes.
#include "ReadAloud/Panels/player_window_manager.h"
#include "desktop_session.h"
#include "shown_player.h"

#include "AppUI/panel_form.h"
#include "AppUI/tests/composition_backdrop.h"
#include "Foundation/testing/wait_until.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;

using appui_testing::Backdrop;
using appui_testing::backdropColour;
using appui_testing::near;

// The window's own points (its corners, its parts' corners) that lie 3 or more away from its
// visible form: the window beneath must show there. The window's corners come first.
struct Beside
{
    std::vector<QPoint> corners;
    std::vector<QPoint> partCorners;
};

Beside pointsBeside(QQuickView& panel)
{
    const std::vector<AppUI::FormPart> parts = AppUI::visibleFormParts(*panel.rootObject());
    const QRegion form = AppUI::formRegion(parts);
    auto away = [&](QPoint p) { return !form.intersects(QRect(p - QPoint(3, 3), QSize(7, 7))); };
    Beside beside;
    const int w = panel.width();
    const int h = panel.height();
    for (const QPoint p : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)})
        if (away(p))
            beside.corners.push_back(p);
    for (const AppUI::FormPart& part : parts) {
        const QRect r = part.rect.toRect();
        for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            if (away(p) && QRect(0, 0, w, h).contains(p))
                beside.partCorners.push_back(p);
    }
    return beside;
}

class PanelsCompositionDesktopTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        fdn::testing::stopProcess(compositor);
        windowManager.stop();
    }

    testing::WindowManager windowManager;
    QProcess compositor;
};

TEST_F(PanelsCompositionDesktopTest, BesideThePanelsTheWindowBeneathShowsWithAndWithoutACompositingManager)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "needs an X display";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        << "needs xcompmgr (scripts/bootstrap installs it)";
    ASSERT_TRUE(windowManager.start()) << "openbox did not start";

    Backdrop backdrop;
    backdrop.show();

    testing::ShownPlayer shown;
    PlayerWindowManager& manager = shown.manager;
    shown.audio.setState(MiniPlayerAudioState::playing);
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        return manager.panel() && manager.panel()->isExposed() && manager.subtitlesPanel()
            && manager.subtitlesPanel()->isExposed();
        },
        10s));
    // The panels are the window manager's; the backdrop goes under them all.
    backdrop.lower();

    const struct
    {
        const char* name;
        QQuickView* panel;
    } panels[] = {{"the mini player", manager.panel()}, {"the subtitles", manager.subtitlesPanel()}};
    const struct
    {
        const char* name;
        bool composited;
    } looks[] = {{"without a compositing manager", false}, {"with xcompmgr", true}, {"after xcompmgr went", false}};
    for (const auto& look : looks) {
        ASSERT_TRUE(appui_testing::runCompositor(compositor, look.composited));
        for (const auto& panel : panels) {
            const Beside beside = pointsBeside(*panel.panel);
            ASSERT_GE(beside.corners.size() + beside.partCorners.size(), 2u) << panel.name;
            // Composed, soft shadows may fall beside the parts.
            std::vector<QPoint> points = beside.corners;
            if (!look.composited)
                points.insert(points.end(), beside.partCorners.begin(), beside.partCorners.end());
            QImage image;
            const bool right = fdn::testing::waitUntil(
                [&] {
                image = appui_testing::screenShot(panel.panel->geometry());
                for (const QPoint& point : points)
                    if (!near(image.pixelColor(point), backdropColour))
                        return false;
                return true;
                },
                10s);
            EXPECT_TRUE(right) << panel.name << " " << look.name;
            if (!right)
                for (const QPoint& point : points)
                    ADD_FAILURE() << panel.name << " " << look.name << ": at " << point.x() << "," << point.y() << " "
                                  << image.pixelColor(point).name().toStdString() << ", the window beneath is "
                                  << backdropColour.name().toStdString();
        }
    }
}

} // namespace
} // namespace vorela::readaloud
