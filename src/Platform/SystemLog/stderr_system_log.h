// Writes entries to standard error, one line each, when no journal runs.
#pragma once

#include "Platform/SystemLog/system_log.h"

namespace SystemLog {

class StderrSystemLog : public SystemLogSink
{
public:
    // Entries below `minimum` are left out: a terminal gets warnings and above unless asked for more.
    explicit StderrSystemLog(int fd = 2, LogType minimum = LogType::warning) : m_fd(fd), m_minimum(minimum) {}
    bool isEnabled(LogType type) const override;
    void write(const Entry& entry) override;

    // "<subsystem>[<category>] <type>: <text>" with line breaks escaped, plus a line feed.
    static QByteArray formatLine(const Entry& entry);

private:
    int m_fd;
    LogType m_minimum;
};

} // namespace SystemLog
