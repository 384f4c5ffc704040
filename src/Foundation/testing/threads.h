// What a test sees of its own process's threads.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace fdn::testing {

// This process's threads whose name starts with `prefix` (names are cut at 15 characters).
inline int threadsNamed(const QString& prefix)
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace fdn::testing
