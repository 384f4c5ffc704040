#include "Platform/ProcessInfo/linux_process_info_source.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <ctime>
#include <limits>
#include <unistd.h>

namespace Platform {
namespace {

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files under /proc report size 0: read until the end instead of by size.
    QByteArray data = file.readAll();
    return data;
}

// "RssAnon:\t  116 kB" -> 116 * 1024.
std::optional<std::int64_t> statusFieldBytes(const QByteArray& status, const QByteArray& name)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(QByteArray(name + ':')))
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        if (parts.value(1) != "kB")
            return value;
        if (value > std::numeric_limits<qint64>::max() / 1024)
            return std::nullopt;
        return value * 1024;
    }
    return std::nullopt;
}

} // namespace

std::vector<QByteArray> procStatFieldsAfterCommand(const QByteArray& line)
{
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    std::vector<QByteArray> fields;
    for (const QByteArray& part : line.mid(close + 1).simplified().split(' ')) {
        if (!part.isEmpty())
            fields.push_back(part);
    }
    return fields;
}

std::optional<OperatingSystemVersion> parseVersionNumbers(const QString& text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = leading.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    OperatingSystemVersion version;
    version.major = match.captured(1).toInt();
    version.minor = match.captured(2).toInt();
    version.patch = match.captured(3).toInt();
    return version;
}

LinuxProcessInfoSource::LinuxProcessInfoSource(QString procRoot, QString sysRoot)
    : m_proc(std::move(procRoot))
    , m_sys(std::move(sysRoot))
    , m_ticksPerSecond(::sysconf(_SC_CLK_TCK))
    , m_pageSize(::sysconf(_SC_PAGESIZE))
{
}

std::optional<double> LinuxProcessInfoSource::bootUptimeSeconds() const
{
    const auto text = readSmallFile(m_proc + QStringLiteral("/uptime"));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double seconds = text->split(' ').value(0).toDouble(&ok);
    return ok ? std::optional(seconds) : std::nullopt;
}

std::optional<std::vector<std::optional<ThreadBasicInfo>>> LinuxProcessInfoSource::taskThreads()
{
    QDir taskDir(m_proc + QStringLiteral("/self/task"));
    if (!taskDir.exists() || m_ticksPerSecond <= 0)
        return std::nullopt;
    const QStringList ids = taskDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const auto now = bootUptimeSeconds();
    if (!now)
        return std::nullopt;

    std::vector<std::optional<ThreadBasicInfo>> threads;
    std::map<qint64, ThreadReading> current;
    std::lock_guard lock(m_mutex);
    for (const QString& id : ids) {
        const auto stat = readSmallFile(taskDir.filePath(id) + QStringLiteral("/stat"));
        const auto fields = stat ? procStatFieldsAfterCommand(*stat) : std::vector<QByteArray>{};
        // After the command: [0] state (field 3), [11] utime (14), [12] stime (15), [19] starttime (22).
        if (fields.size() < 20) {
            threads.emplace_back(std::nullopt);
            continue;
        }
        const double ticks = double(m_ticksPerSecond);
        const double cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
        const double startedAt = fields[19].toDouble() / ticks;
        const qint64 tid = id.toLongLong();

        double elapsed = 0;
        double used = 0;
        if (const auto previous = m_previous.find(tid); previous != m_previous.end()) {
            elapsed = *now - previous->second.uptimeSeconds;
            used = cpuSeconds - previous->second.cpuSeconds;
        } else {
            elapsed = *now - startedAt;
            used = cpuSeconds;
        }
        ThreadBasicInfo info;
        info.idle = fields[0] == "I";
        if (elapsed > 0 && used > 0) {
            const double perMille = used / elapsed * 1000.0 + 0.5;
            // Times no 64-bit count can hold: the line is not a reading.
            if (!(perMille < 0x1p63)) {
                threads.emplace_back(std::nullopt);
                continue;
            }
            info.cpuUsage = std::int64_t(perMille);
        }
        threads.emplace_back(info);
        current[tid] = ThreadReading{cpuSeconds, *now};
    }
    // Forget threads that have ended.
    m_previous = std::move(current);
    return threads;
}

std::optional<std::int64_t> LinuxProcessInfoSource::residentSizeBytes()
{
    const auto statm = readSmallFile(m_proc + QStringLiteral("/self/statm"));
    if (!statm || m_pageSize <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = statm->simplified().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    if (!ok || pages < 0 || pages > std::numeric_limits<qint64>::max() / m_pageSize)
        return std::nullopt;
    return pages * m_pageSize;
}

std::optional<std::int64_t> LinuxProcessInfoSource::physicalFootprintBytes()
{
    const auto status = readSmallFile(m_proc + QStringLiteral("/self/status"));
    if (!status)
        return std::nullopt;
    const auto anonymous = statusFieldBytes(*status, "RssAnon");
    if (!anonymous)
        return std::nullopt;
    // A sum beyond any byte count is no figure at all.
    std::int64_t total = *anonymous;
    for (const char* name : {"RssShmem", "VmSwap"}) {
        if (__builtin_add_overflow(total, statusFieldBytes(*status, name).value_or(0), &total))
            return std::nullopt;
    }
    return total;
}

std::optional<double> LinuxProcessInfoSource::processStartTime()
{
    const auto stat = readSmallFile(m_proc + QStringLiteral("/self/stat"));
    const auto systemStat = readSmallFile(m_proc + QStringLiteral("/stat"));
    if (!stat || !systemStat || m_ticksPerSecond <= 0)
        return std::nullopt;
    const auto fields = procStatFieldsAfterCommand(*stat);
    if (fields.size() < 20)
        return std::nullopt;
    std::optional<double> bootTime;
    for (const QByteArray& line : systemStat->split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const double value = line.mid(6).trimmed().toDouble(&ok);
            if (ok)
                bootTime = value;
        }
    }
    if (!bootTime)
        return std::nullopt;
    bool ok = false;
    const double startTicks = fields[19].toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return *bootTime + startTicks / double(m_ticksPerSecond);
}

int LinuxProcessInfoSource::processorCount()
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : QThread::idealThreadCount();
}

double LinuxProcessInfoSource::systemUptimeSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray LinuxProcessInfoSource::hardwareModel()
{
    // Firmware tables name the machine on PCs; boards without them name it in cpuinfo.
    if (const auto product = readSmallFile(m_sys + QStringLiteral("/class/dmi/id/product_name"))) {
        const QByteArray name = product->trimmed();
        if (!name.isEmpty())
            return name;
    }
    if (const auto cpuinfo = readSmallFile(m_proc + QStringLiteral("/cpuinfo"))) {
        for (const QByteArray& key : {QByteArray("Model"), QByteArray("Hardware"), QByteArray("model name")}) {
            for (const QByteArray& line : cpuinfo->split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed() == key) {
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    if (!value.isEmpty())
                        return value;
                }
            }
        }
    }
    return {};
}

OperatingSystemVersion LinuxProcessInfoSource::operatingSystemVersion()
{
    if (const auto release = parseVersionNumbers(QSysInfo::productVersion()))
        return *release;
    return parseVersionNumbers(QSysInfo::kernelVersion()).value_or(OperatingSystemVersion{});
}

ProcessInfoSource& systemProcessInfo()
{
    // Never destroyed: sampling queues that are themselves statics may still run a job while
    // the process's statics are torn down at exit.
    static auto* const source = new LinuxProcessInfoSource;
    return *source;
}

} // namespace Platform
