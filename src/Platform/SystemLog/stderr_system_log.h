// Writes entries to standard error, one line each, when no journal runs.
#pragma once

#include "Platform/SystemLog/system_log.h"

namespace SystemLog {

class StderrSystemLog : public SystemLogSink
{
public:
    explicit StderrSystemLog(int fd = 2) : m_fd(fd) {}
    bool isEnabled(LogType type) const override;
    void write(const Entry& entry) override;

    // "<subsystem>[<category>] <type>: <text>" with line breaks escaped, plus a line feed.
    static QByteArray formatLine(const Entry& entry);

private:
    int m_fd;
};

} // namespace SystemLog
