// The shown pill panel with the real pill view over another application's window, on the headless
// desktop with openbox: the pointing device moves and xdotool clicks, right-clicks and drags as a
// user would. Clicks beside the pill reach the window below; on the pill they reach the pill; its
// menu opens and resets the place; a drag moves it; and through all of it the keyboard focus and
// the text selection stay in the window below.

#include "DictationFlow/dictation_pill_panel.h"

#include "AppUI/testing/panel_forms.h"
#include "AppUI/tests/window_manager_session.h"
#include "Foundation/testing/desktop.h"
#include "Platform/Pointer/testing/pointer_driver.h"
#include "Platform/Pointer/x11_pointer_monitor.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace DictationFlow {
namespace {

using appui_testing::run;
using fdn::testing::eventually;

QString xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

// A move of the pointing device, not xdotool's warp (which makes no raw motion).
void pointerTo(QPoint global)
{
    ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(global));
}

// A full-screen window of this process, counting the presses it receives.
class FullScreenWindow : public QWindow
{
public:
    int presses = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return QWindow::event(event);
    }
};

class PillPanelDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appui_testing::startWindowManager(windowManager);
        if (HasFatalFailure() || IsSkipped())
            return;
        target.start(QStringLiteral(PILL_POINTER_GTK_TARGET), {});
        ASSERT_TRUE(eventually([&] { return targetSaid(QStringLiteral("window ")); }, std::chrono::seconds(15)));
        const int at = targetOutput.indexOf(QStringLiteral("window "));
        targetWindow = targetOutput.mid(at + 7).section(QLatin1Char('\n'), 0, 0).trimmed();
        ASSERT_TRUE(eventually([&] { return xdotool({QStringLiteral("getwindowfocus")}) == targetWindow; }));
        pointer = Platform::Pointer::X11PointerMonitor::open();
        ASSERT_NE(pointer, nullptr);
    }

    void TearDown() override
    {
        panel.reset();
        fdn::testing::stopProcess(target);
        windowManager.stop();
    }

    bool targetSaid(const QString& text)
    {
        target.waitForReadyRead(10);
        targetOutput += QString::fromUtf8(target.readAllStandardOutput());
        return targetOutput.mid(m_seen).contains(text);
    }

    // What the target said since the last call.
    QString freshTargetOutput()
    {
        fdn::testing::eventually([] { return false; }, std::chrono::milliseconds(300));
        targetSaid({});
        const QString fresh = targetOutput.mid(m_seen);
        m_seen = targetOutput.size();
        return fresh;
    }

    fdn::testing::WindowManager windowManager;
    QProcess target;
    QString targetOutput;
    QString targetWindow;
    std::unique_ptr<Platform::Pointer::X11PointerMonitor> pointer;
    std::optional<DictationPillPanel> panel;
    qsizetype m_seen = 0;
};

TEST_F(PillPanelDesktopTest, thePillTakesOnlyItsOwnClicksAndLeavesFocusAndSelectionBelow)
{
    panel.emplace(*pointer, AppUI::testing::x11PanelForms());
    int micTaps = 0;
    std::vector<QPointF> drops;
    panel->onMicTapped = [&] { ++micTaps; };
    int resets = 0;
    panel->onDragFinished = [&](QPointF o) { drops.push_back(o); };
    panel->onResetPositionRequested = [&] { ++resets; };
    panel->hasCustomPosition = true;
    panel->setFrameOrigin({400, 400});
    panel->show();
    ASSERT_TRUE(eventually([&] { return panel->isExposed(); }));
    const QPoint body(600, 400 + 89);
    const QPoint beside(430, 420);
    freshTargetOutput();

    // Beside the pill, inside the panel's frame: the click falls through.
    pointerTo(beside);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(eventually([&] { return targetSaid(QStringLiteral("press 1")); }));
    EXPECT_TRUE(panel->ignoresPointer());

    // On the pill: hover, the hand, and the click is the pill's.
    freshTargetOutput();
    pointerTo(body);
    ASSERT_TRUE(eventually([&] { return !panel->ignoresPointer() && panel->viewModel().isHovering(); }))
        << "pointer at " << pointer->position().x() << "," << pointer->position().y() << " inside "
        << panel->containsScreenPoint(body) << " visible " << panel->isVisible() << " ignores "
        << panel->ignoresPointer() << " hovering " << panel->viewModel().isHovering();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(eventually([&] { return micTaps == 1; }));
    const QString hoverAndClick = freshTargetOutput();
    EXPECT_FALSE(hoverAndClick.contains(QStringLiteral("press")));
    EXPECT_FALSE(hoverAndClick.contains(QStringLiteral("focus"))) << hoverAndClick.toStdString();

    // A right-click opens the menu; its item resets the place. The menu holds the keyboard while
    // it shows (so the window below hears of a grab), but the input focus never moves.
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(eventually([&] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}), targetWindow);
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(eventually([&] { return resets == 1 && !panel->isPresentingPositionMenu(); }));
    EXPECT_EQ(micTaps, 1) << "the right-click reached the pill view";
    const QString menuUse = freshTargetOutput();
    EXPECT_FALSE(menuUse.contains(QStringLiteral("press"))) << menuUse.toStdString();
    if (menuUse.contains(QStringLiteral("focus-out"))) {
        EXPECT_TRUE(menuUse.trimmed().endsWith(QStringLiteral("focus-in"))) << menuUse.toStdString();
    }

    // A drag 60 points to the right.
    pointerTo(body);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 6; ++step)
        pointerTo(body + QPoint(step * 10, 0));
    EXPECT_TRUE(eventually([&] { return panel->frameOrigin() == QPointF(460, 400); }));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(eventually([&] { return !drops.empty(); }));
    EXPECT_EQ(drops, std::vector<QPointF>{QPointF(460, 400)});
    EXPECT_EQ(micTaps, 1) << "a drag is no click";

    const QString drag = freshTargetOutput();
    EXPECT_FALSE(drag.contains(QStringLiteral("press")) || drag.contains(QStringLiteral("focus")))
        << drag.toStdString();

    // Leaving: click-through again.
    pointerTo({100, 700});
    EXPECT_TRUE(eventually([&] { return panel->ignoresPointer() && !panel->viewModel().isHovering(); }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(eventually([&] { return targetSaid(QStringLiteral("press 1")); }));

    const QString all = targetOutput;
    EXPECT_FALSE(freshTargetOutput().contains(QStringLiteral("focus"))) << all.toStdString();
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}), targetWindow);
    // The selection line at start is the only one: nothing changed the field's selection.
    EXPECT_EQ(all.count(QStringLiteral("selection ")), 1) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("selection 0 18"))) << all.toStdString();
    EXPECT_EQ(pointer->protocolErrors(), 0);
}

// The window manager stacks an active full-screen window above every window it manages, always
// on top or not; the pill, which it does not manage, stays above and takes no focus.
TEST_F(PillPanelDesktopTest, overAnActiveFullScreenWindowThePillStaysOnTopAndTakesNoFocus)
{
    FullScreenWindow fullScreen;
    fullScreen.showFullScreen();
    const QString fullScreenWindow = QString::number(fullScreen.winId());
    ASSERT_TRUE(eventually([&] { return xdotool({QStringLiteral("getwindowfocus")}) == fullScreenWindow; }));
    ASSERT_TRUE(eventually([&] { return fullScreen.geometry() == fullScreen.screen()->geometry(); }));

    panel.emplace(*pointer, AppUI::testing::x11PanelForms());
    int micTaps = 0;
    panel->onMicTapped = [&] { ++micTaps; };
    panel->setFrameOrigin({400, 400});
    panel->show();
    ASSERT_TRUE(eventually([&] { return panel->isExposed(); }));

    pointerTo({600, 400 + 89});
    ASSERT_TRUE(eventually([&] { return !panel->ignoresPointer(); }));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(eventually([&] { return micTaps == 1; })) << "the full-screen window covers the pill";
    EXPECT_EQ(fullScreen.presses, 0);

    // Beside the pill the click is the full-screen window's.
    pointerTo({100, 700});
    ASSERT_TRUE(eventually([&] { return panel->ignoresPointer(); }));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(eventually([&] { return fullScreen.presses == 1; }));
    EXPECT_EQ(micTaps, 1);
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}), fullScreenWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), &fullScreen);
    EXPECT_EQ(pointer->protocolErrors(), 0);
}

} // namespace
} // namespace DictationFlow

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs without a display.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
