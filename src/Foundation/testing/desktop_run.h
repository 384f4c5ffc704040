// Which processes belong to this test's headless desktop. Desktop tests run side by side, each in
// a desktop of its own (scripts/desktop-test), and every process a desktop starts carries its
// VORELA_DESKTOP_RUN: a test that looks for a program's processes in /proc skips the others'.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace fdn::testing {

// Whether process `pid` runs in this process's desktop run; outside one, every process does.
inline bool inThisDesktopRun(qint64 pid)
{
    const QByteArray run = qgetenv("VORELA_DESKTOP_RUN");
    if (run.isEmpty())
        return true;
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    return environment.open(QIODevice::ReadOnly)
        && environment.readAll().split('\0').contains(QByteArrayLiteral("VORELA_DESKTOP_RUN=") + run);
}

} // namespace fdn::testing
