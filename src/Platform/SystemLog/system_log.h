// The system's log for the program's own diagnostics: the systemd journal where one runs,
// standard error otherwise.
#pragma once

#include <QString>

#include <memory>

namespace SystemLog {

// Entry types, least to most severe.
enum class LogType { debug, info, notice, error, fault };

struct Entry
{
    QString subsystem;
    QString category;
    LogType type = LogType::info;
    QString text;

    friend bool operator==(const Entry&, const Entry&) = default;
};

class SystemLogSink
{
public:
    virtual ~SystemLogSink() = default;
    virtual bool isEnabled(LogType type) const = 0;
    // Safe from any thread. Text goes out as given: callers scrub it first.
    virtual void write(const Entry& entry) = 0;
};

// The journal when its socket is present, otherwise standard error. One shared instance.
std::shared_ptr<SystemLogSink> defaultSink();

} // namespace SystemLog
