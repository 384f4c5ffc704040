#include "AppUI/floating_panel.h"

#include <QWindow>
#include <gtest/gtest.h>

namespace AppUI {
namespace {

TEST(FloatingPanelTest, IsAFramelessToolOnTopThatTakesNoFocus)
{
    struct Case
    {
        const char* name;
        Qt::WindowFlags extra;
        bool bypasses;
    };
    const Case cases[] = {{"managed", {}, false}, {"overlay", floatingOverlayFlags, true}};
    for (const Case& c : cases) {
        QWindow window;
        makeFloatingPanel(window, QStringLiteral("Subtitles"), c.extra);
        for (const Qt::WindowType flag :
             {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
            EXPECT_TRUE(window.flags().testFlag(flag)) << c.name << " " << flag;
        EXPECT_EQ(window.flags().testFlag(Qt::X11BypassWindowManagerHint), c.bypasses) << c.name;
        EXPECT_FALSE(window.flags().testFlag(Qt::WindowTransparentForInput)) << c.name;
        EXPECT_TRUE(window.property("_q_showWithoutActivating").toBool()) << c.name;
        // A screen reader names a Qt Quick window by its title.
        EXPECT_EQ(window.title(), QStringLiteral("Subtitles")) << c.name;
    }
}

TEST(FloatingPanelTest, ClickThroughTogglesOnTheShownWindowAndKeepsTheRest)
{
    QWindow window;
    makeFloatingPanel(window, QStringLiteral("Dictation"), floatingOverlayFlags);
    window.show();
    const WId id = window.winId();
    setClickThrough(window, true);
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowTransparentForInput));
    setClickThrough(window, false);
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window.flags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window.winId(), id) << "the same window, not a new one";
}

} // namespace
} // namespace AppUI
