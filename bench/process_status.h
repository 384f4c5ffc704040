// What the kernel says of a running process, for the benchmarks that start the real executable.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

#include <unistd.h>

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

// The process's threads; 0 once it is gone.
inline int processThreadCount(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The resident MB of the process's mappings of files whose path holds `name` (a library's code,
// data and constants), from /proc/<pid>/smaps; 0 when none is mapped.
inline double mappedResidentMegabytes(qint64 pid, const QByteArray& name)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    double kilobytes = 0;
    bool inNamed = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's header starts with its address range ("7f..-7f.. r-xp ..."), its fields with a name and ':'.
        const int space = line.indexOf(' ');
        if (space > 0 && line.left(space).contains('-') && !line.left(space).endsWith(':'))
            inNamed = line.contains(name);
        else if (inNamed && line.startsWith("Rss:"))
            kilobytes += line.mid(4).trimmed().split(' ').value(0).toDouble();
    }
    return kilobytes / 1024.0;
}

// User and system time of every thread of a running process, in seconds; nothing once it is gone.
inline std::optional<double> processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces: the fields counted here start after its ')'.
    const QByteArrayList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// The process's threads by name and count ("gmain x1, vorela x5"; /proc cuts names at 15
// characters), to standard error after `when`: where the threads go.
inline void printThreadNames(qint64 pid, const char* when)
{
    QMap<QString, int> names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll()).trimmed()];
    }
    QStringList parts;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        parts << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    std::fprintf(stderr, "threads %s: %s\n", when, qPrintable(parts.join(QStringLiteral(", "))));
}

// The process's mappings with their resident pages (/proc/<pid>/smaps) as they stand, copied to
// `folder` as "smaps-<pid>", to account for its footprint after the run has gone.
inline void copyMappings(qint64 pid, const QString& folder)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile copy(QDir(folder).filePath(QStringLiteral("smaps-%1").arg(pid)));
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(smaps.readAll());
}
