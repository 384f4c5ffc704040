// The system's log for the program's own diagnostics: the systemd journal where one runs,
// standard error otherwise.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace SystemLog {

// Entry types, least to most severe.
enum class LogType { debug, info, notice, warning, error, fault };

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
// Standard error gets warnings and above, or from the level VORELA_LOG_LEVEL names.
std::shared_ptr<SystemLogSink> defaultSink();

// The level a person asked for in VORELA_LOG_LEVEL: "debug" (or "trace"), "info", "notice",
// "warning", "error", "fault"; nothing when unset or not one of these.
std::optional<LogType> requestedLevel();
// The lowest type standard error gets: the requested level, else warning.
LogType standardErrorLevel();
std::optional<LogType> parseLevel(const QString& name);

} // namespace SystemLog
