#include "LoggingSupport/logging_bootstrap.h"

#include "LoggingSupport/file_log_handler.h"
#include "LoggingSupport/json_log_record.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/log_metadata_helpers.h"
#include "LoggingSupport/logging_configuration.h"
#include "Platform/SystemLog/system_log.h"

#include "Foundation/bundle.h"
#include "Foundation/executor.h"
#include "Foundation/paths.h"

#include <mutex>

namespace LoggingSupport {

QString LogLabel::qualified(const QString& name)
{
    return QLatin1String(applicationPrefix) + QLatin1Char('.') + name;
}

// --- OSLogHandler ----------------------------------------------------------------------------

OSLogHandler::OSLogHandler(QString label, fdn::LogMetadataProvider metadataProvider,
                           std::shared_ptr<SystemLog::SystemLogSink> sink)
    : fdn::LogHandler(fdn::LogLevel::info)
    , m_label(std::move(label))
    , m_sink(sink ? std::move(sink) : SystemLog::defaultSink())
{
    const qsizetype dot = m_label.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        m_subsystem = m_label;
        m_category = QStringLiteral("default");
    } else {
        m_subsystem = m_label.left(dot);
        m_category = m_label.mid(dot + 1);
    }
    if (metadataProvider)
        setMetadataProvider(std::move(metadataProvider));
}

QString OSLogHandler::composeText(const QString& message, const std::map<QString, QString>& metadata)
{
    QString text = message;
    for (const auto& [key, value] : metadata)
        text += QLatin1Char(' ') + key + QLatin1Char('=') + value;
    return text;
}

SystemLog::LogType OSLogHandler::logType(fdn::LogLevel level)
{
    switch (level) {
    case fdn::LogLevel::trace:
    case fdn::LogLevel::debug:
        return SystemLog::LogType::debug;
    case fdn::LogLevel::info:
        return SystemLog::LogType::info;
    case fdn::LogLevel::notice:
        return SystemLog::LogType::notice;
    case fdn::LogLevel::warning:
        return SystemLog::LogType::warning;
    case fdn::LogLevel::error:
        return SystemLog::LogType::error;
    case fdn::LogLevel::critical:
        return SystemLog::LogType::fault;
    }
    return SystemLog::LogType::info;
}

void OSLogHandler::log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString&,
                       const char*, const char*, int)
{
    const SystemLog::LogType type = logType(level);
    if (!m_sink->isEnabled(type))
        return;
    std::map<QString, QString> flat = LogMetadataHelpers::flattened(mergedMetadata(metadata));
    QString text;
    if (LoggingConfiguration::isScrubbingEnabled())
        text = composeText(LogMessageScrubber::scrub(message), LogMessageScrubber::scrubMetadata(flat));
    else
        text = composeText(message, flat);
    m_sink->write({m_subsystem, m_category, type, text});
}

// --- folders ---------------------------------------------------------------------------------

QString makeLogsDirectoryURL(const QString& bundleIdentifier)
{
    const QString folder = bundleIdentifier.isEmpty() ? QStringLiteral("com.dorvanel.vorelamacagent")
                                                      : bundleIdentifier;
    return fdn::paths::applicationSupportDirectory() + QLatin1Char('/') + folder + QStringLiteral("/Logs");
}

QString makeLogsDirectoryURL()
{
    return makeLogsDirectoryURL(fdn::Bundle::identifier());
}

// --- LoggingBootstrap ------------------------------------------------------------------------

namespace LoggingBootstrap {
namespace {

struct State
{
    bool bootstrapped = false;
    bool facadeInstalled = false;
    std::shared_ptr<LogFileWriter> writer;
    fdn::LogLevel systemLogLevel = fdn::LogLevel::info;
    fdn::LogLevel fileLogLevel = fdn::LogLevel::debug;
    AdditionalHandlerFactory additionalHandlerFactory;
    SystemLogExclusion keptOffSystemLog;
    std::shared_ptr<SystemLog::SystemLogSink> systemLog;
    std::shared_ptr<const CurrentUserHolder> currentUser;
    std::shared_ptr<fdn::EventLoopThread> thread;
};

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: the writer lives for the whole process, also while statics are torn down.
State& state()
{
    static State* s = new State;
    return *s;
}

std::shared_ptr<fdn::EventLoopThread> loggingThreadLocked(State& s)
{
    if (!s.thread)
        s.thread = std::make_shared<fdn::EventLoopThread>(QStringLiteral("com.vorela.logging"),
                                                          fdn::EventLoopThread::Start::onFirstJob);
    return s.thread;
}

} // namespace

fdn::LogMetadataProvider currentUserMetadataProvider(std::shared_ptr<const CurrentUserHolder> holder)
{
    return [holder = std::move(holder)]() -> fdn::LogMetadata {
        if (const auto user = holder ? holder->userID() : std::nullopt)
            return {{QLatin1String(LogMetadataKey::userID), *user}};
        return {};
    };
}

void bootstrap(const QString& logsDirectory, fdn::LogLevel systemLogLevel, fdn::LogLevel fileLogLevel,
               const QString& bundleIdentifier, AdditionalHandlerFactory additionalHandlerFactory,
               std::shared_ptr<SystemLog::SystemLogSink> systemLog,
               std::shared_ptr<const CurrentUserHolder> currentUser, SystemLogExclusion keptOffSystemLog)
{
    std::lock_guard lock(stateMutex());
    State& s = state();
    if (s.bootstrapped)
        return;
    s.bootstrapped = true;
    s.systemLog = systemLog ? std::move(systemLog) : SystemLog::defaultSink();
    LogFileWriter::Configuration configuration(logsDirectory, 10 * 1024 * 1024, 5, 250, 64 * 1024, bundleIdentifier,
                                               1024 * 1024);
    configuration.thread = loggingThreadLocked(s);
    s.writer = std::make_shared<LogFileWriter>(std::move(configuration), s.systemLog);
    s.systemLogLevel = systemLogLevel;
    s.fileLogLevel = fileLogLevel;
    s.additionalHandlerFactory = std::move(additionalHandlerFactory);
    s.keptOffSystemLog = std::move(keptOffSystemLog);
    s.currentUser = std::move(currentUser);
    if (!s.facadeInstalled) {
        s.facadeInstalled = true;
        fdn::LoggingSystem::bootstrap(&makeHandler);
    }
}

fdn::LogLevel requestedSystemLogLevel(fdn::LogLevel fallback)
{
    const auto requested = SystemLog::requestedLevel();
    if (!requested)
        return fallback;
    switch (*requested) {
    case SystemLog::LogType::debug:
        return fdn::LogLevel::trace;
    case SystemLog::LogType::info:
        return fdn::LogLevel::info;
    case SystemLog::LogType::notice:
        return fdn::LogLevel::notice;
    case SystemLog::LogType::warning:
        return fdn::LogLevel::warning;
    case SystemLog::LogType::error:
        return fdn::LogLevel::error;
    case SystemLog::LogType::fault:
        return fdn::LogLevel::critical;
    }
    return fallback;
}

bool isBootstrapped()
{
    std::lock_guard lock(stateMutex());
    return state().bootstrapped;
}

std::shared_ptr<LogFileWriter> writer()
{
    std::lock_guard lock(stateMutex());
    return state().writer;
}

std::shared_ptr<fdn::EventLoopThread> loggingThread()
{
    std::lock_guard lock(stateMutex());
    return loggingThreadLocked(state());
}

void flush()
{
    if (const auto w = writer())
        w->flush();
}

QCoro::Task<void> flushAsync()
{
    if (const auto w = writer())
        co_await w->flushAsync();
}

std::unique_ptr<fdn::LogHandler> makeHandler(const QString& label)
{
    std::shared_ptr<LogFileWriter> fileWriter;
    fdn::LogLevel systemLogLevel;
    fdn::LogLevel fileLogLevel;
    AdditionalHandlerFactory additional;
    SystemLogExclusion keptOff;
    std::shared_ptr<SystemLog::SystemLogSink> systemLog;
    std::shared_ptr<const CurrentUserHolder> currentUser;
    {
        std::lock_guard lock(stateMutex());
        const State& s = state();
        fileWriter = s.writer;
        systemLogLevel = s.systemLogLevel;
        fileLogLevel = s.fileLogLevel;
        additional = s.additionalHandlerFactory;
        keptOff = s.keptOffSystemLog;
        systemLog = s.systemLog;
        currentUser = s.currentUser;
    }
    const fdn::LogMetadataProvider provider = currentUserMetadataProvider(std::move(currentUser));
    std::vector<std::unique_ptr<fdn::LogHandler>> handlers;
    if (!keptOff || !keptOff(label)) {
        auto system = std::make_unique<OSLogHandler>(label, provider, systemLog);
        system->setLogLevel(systemLogLevel);
        handlers.push_back(std::move(system));
    }
    if (fileWriter) {
        auto file = std::make_unique<FileLogHandler>(label, fileWriter, provider);
        file->setLogLevel(fileLogLevel);
        handlers.push_back(std::move(file));
    }
    if (additional) {
        if (auto extra = additional(label, provider))
            handlers.push_back(std::move(extra));
    }
    return std::make_unique<fdn::MultiplexLogHandler>(std::move(handlers));
}

void resetForTesting()
{
    std::shared_ptr<LogFileWriter> old;
    std::shared_ptr<fdn::EventLoopThread> thread;
    {
        std::lock_guard lock(stateMutex());
        old = std::move(state().writer);
        // The thread goes on for the queues still over it, and with the last of them.
        thread = std::move(state().thread);
        state() = State{};
    }
    fdn::LoggingSystem::resetForTesting();
}

} // namespace LoggingBootstrap

} // namespace LoggingSupport
