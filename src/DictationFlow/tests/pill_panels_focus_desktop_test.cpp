// On the headless desktop with openbox: the toast and the microphone warning panel appear over a
// focused GTK window, their buttons take clicks, and the keyboard focus and the active window
// stay in the GTK window throughout. Both bypass the window manager.
#include "DictationFlow/microphone_warning_panel.h"
#include "AppUI/testing/panel_forms.h"
#include "DictationFlow/pill_toast_panel.h"

#include "AppUI/floating_panel.h"
#include "AppUI/tests/window_manager_session.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QThread>
#include <gtest/gtest.h>

namespace DictationFlow {
namespace {

namespace Bus = Platform::Accessibility::testing;
using appui_testing::run;

QString xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

// The X input focus and the window manager's active window, printable in failures.
std::string inputFocus()
{
    return xdotool({QStringLiteral("getwindowfocus")}).toStdString();
}
std::string activeWindow()
{
    return xdotool({QStringLiteral("getactivewindow")}).toStdString();
}

// Lets our windows map and the window manager react, on the real clock.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void clickCentre(const QQuickView& view, const QQuickItem& item)
{
    const QPoint centre = view.position() + item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
             QString::number(centre.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    settle(300);
}

class PillPanelsFocusDesktopTest : public Bus::DesktopTest
{
protected:
    void SetUp() override
    {
        Bus::DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        appui_testing::startWindowManager(windowManager);
    }
    void TearDown() override { windowManager.stop(); }

    fdn::testing::WindowManager windowManager;
};

TEST_F(PillPanelsFocusDesktopTest, ToastAndWarningPanelNeverTakeTheFocusFromTheApplicationInFront)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Bus::TextTarget target;
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const std::string targetWindow = focused->window.toStdString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), focused->window});
    ASSERT_EQ(inputFocus(), targetWindow);

    auto toast = PillToastPanel::makeDictionaryAutoAdd(AppUI::testing::x11PanelForms());
    int undos = 0;
    int dismissals = 0;
    toast->setOnUndo([&] { ++undos; });
    toast->setOnDismiss([&] { ++dismissals; });
    toast->showDictionaryWordAdded(QStringLiteral("kubectl"));
    toast->updateFrame();
    toast->fadeIn();
    toast->show(std::chrono::seconds(5), [] {});

    DictationMicrophoneWarningPanel warning(AppUI::testing::x11PanelForms());
    int primaries = 0;
    warning.onPrimaryActionTapped = [&] { ++primaries; };
    warning.update(DictationMicrophoneWarning::mutedInputDevice, 1.0, false);
    warning.setPosition(40, 40);
    warning.show();
    settle(800);

    ASSERT_TRUE(toast->isExposed());
    ASSERT_TRUE(warning.isExposed());
    EXPECT_EQ(inputFocus(), targetWindow) << "showing the panels";
    EXPECT_EQ(activeWindow(), targetWindow);

    auto* undo = toast->rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.dictionary.autoadd.btn.undo"));
    auto* dismiss = toast->rootObject()->findChild<QQuickItem*>(
        QStringLiteral("dictation.dictionary.autoadd.btn.dismiss"));
    auto* card = warning.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.pill.microphoneWarning"));
    auto* primary = card ? card->findChild<QQuickItem*>(QStringLiteral("primaryButton")) : nullptr;
    ASSERT_TRUE(undo && dismiss && primary);
    clickCentre(*toast, *undo);
    clickCentre(*toast, *dismiss);
    clickCentre(warning, *primary);

    EXPECT_EQ(undos, 1) << "the first click acts";
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(inputFocus(), targetWindow) << "clicking the panels";
    EXPECT_EQ(activeWindow(), targetWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_TRUE(toast->isVisible()) << "a click hides nothing by itself";

    // Click-through toggles on the shown window: clicks fall through to the GTK window put
    // under the toast, then reach the toast again.
    const QRect below = toast->geometry().adjusted(-40, -40, 40, 40);
    xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), focused->window, QString::number(below.width()),
             QString::number(below.height())});
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), focused->window, QString::number(below.x()),
             QString::number(below.y())});
    settle(300);
    const WId toastWindow = toast->winId();
    AppUI::setClickThrough(*toast, true);
    settle(200);
    clickCentre(*toast, *undo);
    EXPECT_EQ(undos, 1) << "the click fell through";
    AppUI::setClickThrough(*toast, false);
    settle(200);
    clickCentre(*toast, *undo);
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(toast->winId(), toastWindow) << "the same X window";
    EXPECT_EQ(inputFocus(), targetWindow);
}

} // namespace
} // namespace DictationFlow
