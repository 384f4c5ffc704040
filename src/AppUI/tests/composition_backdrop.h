#pragma once
// For the desktop tests of the floating panels with and without a compositing manager: a green
// window under the panels, and what the screen shows.

#include "Foundation/testing/window_manager.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>

namespace appui_testing {

inline const QColor backdropColour(0, 160, 0);

// The whole screen, past the window manager; shown before the panels, it stacks below them.
class Backdrop : public QRasterWindow
{
public:
    Backdrop()
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), backdropColour); }
};

inline bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The screen as shown (composed, when a compositing manager runs).
inline QImage screenShot(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Starts xcompmgr in `compositor`, or ends it.
inline ::testing::AssertionResult runCompositor(QProcess& compositor, bool run)
{
    if (!run) {
        fdn::testing::stopProcess(compositor);
        return ::testing::AssertionSuccess();
    }
    compositor.start(QStringLiteral("xcompmgr"), {});
    if (!compositor.waitForStarted(5000))
        return ::testing::AssertionFailure() << "xcompmgr did not start (scripts/bootstrap installs it)";
    return ::testing::AssertionSuccess();
}

} // namespace appui_testing
