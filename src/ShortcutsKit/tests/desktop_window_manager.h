// What the recorder's desktop tests share: a program run to its end and openbox as the window
// manager.
#pragma once

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QStringList>

namespace ShortcutsKit::testing {

inline bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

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
        // An earlier test's window manager leaves its marks on the root window: wait for this one's.
        for (const char* mark : {"_NET_SUPPORTING_WM_CHECK", "_OB_THEME"})
            QProcess::execute(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("-remove"), QString::fromLatin1(mark)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000))
            return false;
        return fdn::testing::eventually([] {
            QByteArray output;
            // Its theme is named shortly before it binds its keys.
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"),
                        QStringLiteral("_OB_THEME")},
                       &output)
                && output.contains("window id") && output.contains("_OB_THEME(UTF8_STRING) =");
        });
    }

private:
    QProcess m_process;
};

} // namespace ShortcutsKit::testing
