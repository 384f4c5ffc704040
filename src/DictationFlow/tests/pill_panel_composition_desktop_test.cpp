// On the headless desktop with openbox, the pill panel over a green window, screenshots of the
// screen as drawn: without a compositing manager the panel is cut to the pill, whose fill is
// opaque, so its corners show the green window beneath and never black; with xcompmgr the whole
// translucent panel is composed over it; the panel switches as the compositing manager comes and
// goes.
#include "DictationFlow/dictation_pill_panel.h"

#include "AppUI/tests/window_manager_session.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;

const QColor backdropColour(0, 160, 0);

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), backdropColour); }
};

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(QColor colour)
{
    return colour.name().toStdString();
}

class PillPanelCompositionDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appui_testing::startWindowManager(windowManager);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            << "needs xcompmgr (scripts/bootstrap installs it)";
    }
    void TearDown() override
    {
        fdn::testing::stopProcess(compositor);
        windowManager.stop();
    }

    // The screen as shown, around the panel.
    QImage shot(const QRect& area) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage();
    }

    fdn::testing::WindowManager windowManager;
    QProcess compositor;
};

TEST_F(PillPanelCompositionDesktopTest, TheCornersShowTheWindowBeneathWithAndWithoutACompositingManager)
{
    Backdrop backdrop;
    // Past the window manager, like the panel, which is shown after it and so stacks above it.
    backdrop.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    Platform::Pointer::FakePointerMonitor pointer;
    DictationPillPanel panel(pointer);
    const QPoint origin(440, 600);
    panel.setFrameOrigin(origin);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    const QRect area(origin, PillLayout::panelSize.toSize());
    // The panel's corners and the empty band above the idle pill, 52 x 10 at the bottom centre.
    const QPoint clear[] = {{3, 3}, {396, 3}, {3, 90}, {396, 90}, {200, 20}, {160, 89}};
    const QPoint pillCentre(200, 89);
    struct Look
    {
        const char* name;
        bool composited;
    };
    // Composed: 80% black over the green. Cut: an opaque grey of its own.
    auto pillLooksRight = [](QColor pill, bool composited) {
        return composited ? near(pill, QColor(0, 32, 0), 16) : near(pill, QColor(51, 51, 51), 16);
    };
    auto looksRight = [&](const QImage& image, bool composited) {
        for (const QPoint& point : clear)
            if (!near(image.pixelColor(point), backdropColour))
                return false;
        return pillLooksRight(image.pixelColor(pillCentre), composited);
    };
    const Look looks[] = {
        {"without a compositing manager", false}, {"with xcompmgr", true}, {"after xcompmgr went", false}};
    for (const Look& look : looks) {
        if (look.composited) {
            compositor.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(compositor.waitForStarted(5000));
        } else {
            fdn::testing::stopProcess(compositor);
        }
        QImage image;
        const bool right = fdn::testing::waitUntil(
            [&] {
            image = shot(area);
            return looksRight(image, look.composited);
            },
            10s);
        EXPECT_TRUE(right) << look.name;
        if (!right) {
            for (const QPoint& point : clear)
                ADD_FAILURE() << look.name << ": at " << point.x() << "," << point.y() << " "
                              << describe(image.pixelColor(point)) << ", the window beneath is "
                              << describe(backdropColour);
            ADD_FAILURE() << look.name << ": the pill's centre is " << describe(image.pixelColor(pillCentre));
            image.save(
                QStringLiteral("%1/pill-composition-%2.png")
                    .arg(QDir::tempPath(), QString::fromLatin1(look.name).replace(QLatin1Char(' '), QLatin1Char('-'))));
        }
    }
}

} // namespace
} // namespace DictationFlow
