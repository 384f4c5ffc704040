// Process-wide logging set-up: the log file writer and the handlers every logger gets; logger
// labels and the metadata keys of this module; the system log handler.
#pragma once

#include "Foundation/log.h"
#include "LoggingSupport/log_file_writer.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace SystemLog {
class SystemLogSink;
enum class LogType;
} // namespace SystemLog
namespace fdn {
class EventLoopThread;
}

namespace LoggingSupport {

class CurrentUserHolder;

namespace LogLabel {
inline constexpr const char* applicationPrefix = "com.vorela.ai-assistant";
// "com.vorela.ai-assistant." followed by `name`.
QString qualified(const QString& name);
} // namespace LogLabel

namespace LogMetadataKey {
inline constexpr const char* userID = "user_id";
inline constexpr const char* previousUserID = "previous_user_id";
inline constexpr const char* currentUserID = "current_user_id";
inline constexpr const char* droppedCount = "dropped_count";
inline constexpr const char* logger = "logger";
inline constexpr const char* logLevelKey = "log.level";
inline constexpr const char* sourceFile = "source.file";
inline constexpr const char* sourceFunction = "source.function";
inline constexpr const char* sourceLine = "source.line";
inline constexpr const char* error = "error";
} // namespace LogMetadataKey

// Writes to the system log. Text is scrubbed first while scrubbing is on: unlike the other
// desktop's private log entries, journal entries are readable by the user's other programs.
class OSLogHandler : public fdn::LogHandler
{
public:
    OSLogHandler(QString label, fdn::LogMetadataProvider metadataProvider,
                 std::shared_ptr<SystemLog::SystemLogSink> sink = nullptr);

    const QString& label() const { return m_label; }
    const QString& subsystem() const { return m_subsystem; }
    const QString& category() const { return m_category; }

    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString& source,
             const char* file, const char* function, int line) override;

    // The message, then the entries sorted by key as key=value, separated by spaces.
    static QString composeText(const QString& message, const std::map<QString, QString>& metadata);
    static SystemLog::LogType logType(fdn::LogLevel level);

private:
    QString m_label;
    QString m_subsystem;
    QString m_category;
    std::shared_ptr<SystemLog::SystemLogSink> m_sink;
};

// The log folder: "<application support>/<bundle identifier>/Logs"; not created here.
QString makeLogsDirectoryURL();
QString makeLogsDirectoryURL(const QString& bundleIdentifier);

namespace LoggingBootstrap {

// Makes a logger's third handler (the crash-reporting forwarder) for a label.
using AdditionalHandlerFactory =
    std::function<std::unique_ptr<fdn::LogHandler>(const QString& label, const fdn::LogMetadataProvider& provider)>;

// Labels whose lines go to the files and the additional handler only, never to the system log.
using SystemLogExclusion = std::function<bool(const QString& label)>;

// Only the first call has an effect. `systemLog` defaults to the platform's system log; entries
// carry the user `currentUser` holds (none without a holder).
void bootstrap(const QString& logsDirectory, fdn::LogLevel systemLogLevel, fdn::LogLevel fileLogLevel,
               const QString& bundleIdentifier, AdditionalHandlerFactory additionalHandlerFactory = {},
               std::shared_ptr<SystemLog::SystemLogSink> systemLog = nullptr,
               std::shared_ptr<const CurrentUserHolder> currentUser = nullptr,
               SystemLogExclusion keptOffSystemLog = {});
bool isBootstrapped();
// `fallback`, or the level VORELA_LOG_LEVEL asks the system log for.
fdn::LogLevel requestedSystemLogLevel(fdn::LogLevel fallback);
// Blocks until pending lines are written and synchronised; nothing before bootstrap.
void flush();
QCoro::Task<void> flushAsync();

// The handler installed in the facade: system log, files, then the additional handler.
std::unique_ptr<fdn::LogHandler> makeHandler(const QString& label);
// "user_id" while `holder` holds a user, nothing otherwise.
fdn::LogMetadataProvider currentUserMetadataProvider(std::shared_ptr<const CurrentUserHolder> holder);

// The process's writer, when bootstrapped.
std::shared_ptr<LogFileWriter> writer();

// The one thread the process's log writers share, each as a queue of its own over it (the file
// writer's included): made by the first call, started by its first job, and never ended, since
// the last lines are written while the process exits.
std::shared_ptr<fdn::EventLoopThread> loggingThread();

// Tests only: forget everything, the facade's factory included.
void resetForTesting();

} // namespace LoggingBootstrap

} // namespace LoggingSupport
