#pragma once

// Reads /proc and /sys. Thread CPU use is the thread's CPU time since the previous reading of the
// same thread divided by the time passed; a thread read for the first time reports its average
// over its whole life. That memory of previous readings is the only state.

#include "Platform/ProcessInfo/process_info_source.h"

#include <QString>

#include <map>
#include <mutex>

namespace Platform {

class LinuxProcessInfoSource final : public ProcessInfoSource
{
public:
    // `procRoot` and `sysRoot` let tests point the reader at prepared files.
    explicit LinuxProcessInfoSource(QString procRoot = QStringLiteral("/proc"),
                                    QString sysRoot = QStringLiteral("/sys"));

    std::optional<std::vector<std::optional<ThreadBasicInfo>>> taskThreads() override;
    std::optional<std::int64_t> residentSizeBytes() override;
    std::optional<std::int64_t> physicalFootprintBytes() override;
    std::optional<double> processStartTime() override;
    int processorCount() override;
    double systemUptimeSeconds() override;
    QByteArray hardwareModel() override;
    OperatingSystemVersion operatingSystemVersion() override;

private:
    struct ThreadReading
    {
        double cpuSeconds = 0;
        double uptimeSeconds = 0;
    };

    std::optional<double> bootUptimeSeconds() const;

    const QString m_proc;
    const QString m_sys;
    const long m_ticksPerSecond;
    const long m_pageSize;
    std::mutex m_mutex;
    std::map<qint64, ThreadReading> m_previous;
};

// Splits the fields of a /proc/<pid>/stat line after the command name, which may itself hold
// blanks and parentheses: the first element is field 3 (the state).
std::vector<QByteArray> procStatFieldsAfterCommand(const QByteArray& line);

// "12", "22.04", "6.1.0-13-amd64": the leading dotted numbers; missing parts are 0.
std::optional<OperatingSystemVersion> parseVersionNumbers(const QString& text);

} // namespace Platform
