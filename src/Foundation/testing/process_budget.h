// A machine out of processes for one program: a pids group of the kernel whose limit is below the
// threads and processes the program has, so that every clone it asks for fails with EAGAIN, also
// after some of its threads ended (as when the machine's other programs take each process that
// ends), whoever the user is (root too). Needs root and cgroup v1's pids controller.
#pragma once

#include "Foundation/testing/wait_until.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <chrono>

namespace fdn::testing {

class ProcessBudget
{
public:
    ProcessBudget() : m_group(QStringLiteral("/sys/fs/cgroup/pids/vorela-out-of-processes-%1").arg(::getpid())) {}
    ~ProcessBudget()
    {
        if (!m_made)
            return;
        // This process, when it was the one let in, goes back to the machine's own budget.
        if (read(QStringLiteral("cgroup.procs")).split('\n').contains(QByteArray::number(::getpid())))
            writeTo(QStringLiteral("/sys/fs/cgroup/pids/cgroup.procs"), QByteArray::number(::getpid()));
        // Removable once its processes have ended.
        waitUntil([&] { return QDir().rmdir(m_group); }, std::chrono::seconds(10));
    }
    ProcessBudget(const ProcessBudget&) = delete;
    ProcessBudget& operator=(const ProcessBudget&) = delete;

    // Moves the program in and leaves it none to spare; false with the reason in error().
    bool leaveNoneSpare(qint64 pid)
    {
        if (!make())
            return false;
        if (!write(QStringLiteral("cgroup.procs"), QByteArray::number(pid)))
            return fail(QStringLiteral("cannot move the program into ") + m_group);
        if (!write(QStringLiteral("pids.max"), "1"))
            return fail(QStringLiteral("cannot limit ") + m_group);
        return read(QStringLiteral("pids.current")).trimmed().toInt() >= 1
            || fail(QStringLiteral("the program is not in ") + m_group);
    }
    // A group that programs start in (through launcher()), with at most `tasks` threads and
    // processes at once; false with the reason in error().
    bool limitTo(int tasks)
    {
        if (!make())
            return false;
        if (!write(QStringLiteral("pids.max"), tasks < 0 ? QByteArray("max") : QByteArray::number(tasks)))
            return fail(QStringLiteral("cannot limit ") + m_group);
        return true;
    }
    // A launcher (a program and its arguments, the program to run last) whose shell moves itself
    // into the group and becomes the program: each of its threads is counted from the first.
    QStringList launcher() const
    {
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("echo $$ > %1/cgroup.procs && exec \"$0\"").arg(m_group)};
    }
    // The group's threads and processes now.
    int tasks() const { return read(QStringLiteral("pids.current")).trimmed().toInt(); }
    // Another process into the group, over its limit.
    bool add(qint64 pid) { return write(QStringLiteral("cgroup.procs"), QByteArray::number(pid)); }
    // The limit lifted: threads and processes start again for the group, as once the machine's
    // other programs let go of theirs.
    bool spareAgain() { return write(QStringLiteral("pids.max"), "max"); }
    // The clones the kernel refused the group's processes.
    int refused() const
    {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^max (\\d+)"),
                                                                 QRegularExpression::MultilineOption)
                                                  .match(QString::fromLatin1(read(QStringLiteral("pids.events"))));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    const QString& error() const { return m_error; }

private:
    bool make()
    {
        if (!QDir(QStringLiteral("/sys/fs/cgroup/pids")).exists())
            return fail(QStringLiteral("no pids controller at /sys/fs/cgroup/pids"));
        m_made = QDir().mkpath(m_group);
        return m_made || fail(QStringLiteral("cannot make ") + m_group);
    }
    bool fail(const QString& why)
    {
        m_error = why + QStringLiteral(" (the test needs root and cgroup v1's pids controller)");
        return false;
    }
    QByteArray read(const QString& name) const
    {
        QFile file(m_group + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool write(const QString& name, const QByteArray& value) { return writeTo(m_group + u'/' + name, value); }
    static bool writeTo(const QString& path, const QByteArray& value)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }

    QString m_group;
    bool m_made = false;
    QString m_error;
};

} // namespace fdn::testing
