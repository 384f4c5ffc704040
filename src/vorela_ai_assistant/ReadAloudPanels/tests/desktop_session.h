#pragma once
// The real desktop of the focus tests: xdotool for the X focus and the active window, openbox,
// and waiting on the real clock.

#include "Foundation/testing/desktop.h"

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

// openbox for the test's duration: focus on click and the active window need a window manager.
class WindowManager
{
public:
    ~WindowManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(2000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool start()
    {
        // An earlier test's window manager may have left its mark on the root window: the check
        // below must see this one's.
        QProcess::execute(QStringLiteral("xprop"),
                          {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_OB_THEME")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000))
            return false;
        return fdn::testing::eventually([] {
            QProcess xprop;
            xprop.start(
                QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"), QStringLiteral("_OB_THEME")});
            xprop.waitForFinished(5000);
            const QByteArray output = xprop.readAllStandardOutput();
            return output.contains("window id") && output.contains("_OB_THEME(UTF8_STRING) =");
        });
    }

private:
    QProcess m_process;
};

} // namespace vorela::readaloud::testing
