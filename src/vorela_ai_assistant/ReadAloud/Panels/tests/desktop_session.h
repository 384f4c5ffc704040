#pragma once
// The real desktop of the focus tests: xdotool for the X focus and the active window, openbox,
// and waiting on the real clock.

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/window_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace vorela::readaloud::testing {

inline QString run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    xdotool.waitForFinished(5000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// The X input focus and the window manager's active window.
inline QString inputFocus()
{
    return run({QStringLiteral("getwindowfocus")});
}
inline QString activeWindow()
{
    return run({QStringLiteral("getactivewindow")});
}

// Lets our windows map and the window manager react, on the real clock.
inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

using WindowManager = fdn::testing::WindowManager;

} // namespace vorela::readaloud::testing
