// Writes entries to the systemd journal with their subsystem and category as fields.
#pragma once

#include "Platform/SystemLog/system_log.h"

namespace SystemLog {

class JournalSystemLog : public SystemLogSink
{
public:
    static bool isAvailable();

    bool isEnabled(LogType type) const override;
    void write(const Entry& entry) override;
};

} // namespace SystemLog
