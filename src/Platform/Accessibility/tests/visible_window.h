// A program's window as the desktop tests wait for it: the first visible window xdotool finds.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace Platform::Accessibility::testing {

// The id of the first visible window that `xdotool search --onlyvisible` finds with `criteria`
// (such as "--pid", "1234"), once one shows within `milliseconds`; empty when none does.
inline QString waitForVisibleWindow(const QStringList& criteria, int milliseconds)
{
    const QDeadlineTimer shown(milliseconds);
    while (!shown.hasExpired()) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria);
        search.waitForFinished(5000);
        const QString window =
            QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!window.isEmpty())
            return window;
        QThread::msleep(100);
    }
    return {};
}

} // namespace Platform::Accessibility::testing
