// The framework's log channel (subsystem "com.dorvanel.vorelaMobile2", category "Tessaline") and
// its resource bundle folder.
#pragma once

#include "Platform/SystemLog/system_log.h"

#include <QString>

#include <memory>
#include <optional>

namespace Tessaline {

using SystemLog::LogType;

void log(LogType type, const QString& text);
inline void logDebug(const QString& text)
{
    log(LogType::debug, text);
}
inline void logInfo(const QString& text)
{
    log(LogType::info, text);
}
inline void logError(const QString& text)
{
    log(LogType::error, text);
}
inline void logFault(const QString& text)
{
    log(LogType::fault, text);
}

// How a line names the text it is about: its length, never the words (logs go into problem
// reports).
inline QString characterCount(const QString& text)
{
    return QString::number(text.size()) + QStringLiteral(" characters");
}

// Tests: send the framework's lines to `sink` (nullptr restores the system log).
void setLogSinkForTesting(std::shared_ptr<SystemLog::SystemLogSink> sink);

// The folder "Tessaline_Tessaline.bundle": beside the executable, else in the XDG data folders
// under "vorela/". Found once; when none exists the process stops with "unable to find bundle
// named Tessaline_Tessaline" on the first lookup.
class ResourceBundle
{
public:
    static QString path();
    // The file "<name>.<extension>" of the bundle, or nothing.
    static std::optional<QString> resource(const QString& name, const QString& extension);
    // Tests: use `folder` as the bundle (an empty text goes back to the search).
    static void setPathForTesting(const QString& folder);
};

} // namespace Tessaline
