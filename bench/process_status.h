// What the kernel says of a running process, for the benchmarks that start the real executable.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A kilobyte field of /proc/<pid>/status ("VmRSS", "VmHWM"), in MB; 0 when there is none.
inline double processStatusMegabytes(qint64 pid, const QByteArray& field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}
