// openbox on the test display for as long as this lives, for the desktop tests that need a
// window manager (focus on click, the active window, stacking).
#pragma once

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>

namespace fdn::testing {

// Asks `process` to end, then kills it if it does not.
inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(2000);
}

class WindowManager
{
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() { stop(); }

    // Starts openbox and succeeds once it manages the screen: its marks stand on the root window.
    ::testing::AssertionResult start(std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        // An earlier test's window manager leaves its marks behind: the wait must see this one's.
        for (const char* mark : {"_NET_SUPPORTING_WM_CHECK", "_OB_THEME"})
            rootMarks({QStringLiteral("-remove"), QString::fromLatin1(mark)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000))
            return ::testing::AssertionFailure()
                << "openbox did not start (scripts/bootstrap installs it): " << m_process.errorString().toStdString();
        // Its theme is named shortly before it binds its keys.
        const bool managing = eventually(
            [] {
            const QByteArray marks = rootMarks(
                {QStringLiteral("_NET_SUPPORTING_WM_CHECK"), QStringLiteral("_OB_THEME")});
            return marks.contains("window id") && marks.contains("_OB_THEME(UTF8_STRING) =");
            },
            limit);
        if (!managing)
            return ::testing::AssertionFailure()
                << "openbox did not take over the screen within " << limit.count() << " ms";
        return ::testing::AssertionSuccess();
    }

    void stop() { stopProcess(m_process); }

private:
    static QByteArray rootMarks(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("-root"));
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), arguments);
        xprop.waitForFinished(5000);
        return xprop.readAllStandardOutput();
    }

    QProcess m_process;
};

} // namespace fdn::testing
