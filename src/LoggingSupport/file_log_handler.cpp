#include "LoggingSupport/file_log_handler.h"

#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/log_metadata_helpers.h"
#include "LoggingSupport/logging_configuration.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace LoggingSupport {
namespace {

void addSource(std::map<QString, QString>& metadata, const char* file, const char* function, int line)
{
    metadata.insert_or_assign(QStringLiteral("source.file"), QString::fromUtf8(file ? file : ""));
    metadata.insert_or_assign(QStringLiteral("source.function"), QString::fromUtf8(function ? function : ""));
    metadata.insert_or_assign(QStringLiteral("source.line"), QString::number(line));
}

// Moves the record's text through the scrubber: text that needs no change is not copied.
JSONLogRecord scrubbed(JSONLogRecord record)
{
    QString message = std::move(record).message();
    JSONLogRecord::Metadata metadata = std::move(record).metadata();
    LogMessageScrubber::scrubInPlace(message);
    LogMessageScrubber::scrubMetadataInPlace(metadata);
    return std::move(record).replacing(std::move(message), std::move(metadata));
}

} // namespace

std::uint64_t currentThreadID()
{
    thread_local const auto tid = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    return tid;
}

double currentTimestamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

FileLogHandler::FileLogHandler(QString label, std::shared_ptr<LogFileWriter> writer,
                               fdn::LogMetadataProvider metadataProvider)
    : fdn::LogHandler(fdn::LogLevel::debug)
    , m_label(std::move(label))
    , m_writer(std::move(writer))
    , m_pid(static_cast<std::int32_t>(::getpid()))
{
    if (metadataProvider)
        setMetadataProvider(std::move(metadataProvider));
}

void FileLogHandler::log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString&,
                         const char* file, const char* function, int line)
{
    std::map<QString, QString> flat = LogMetadataHelpers::flattened(mergedMetadata(metadata));
    addSource(flat, file, function, line);
    JSONLogRecord record(currentTimestamp(), level, m_label, message, std::move(flat), m_pid, currentThreadID(), 1);
    LogFileWriter::Transform transform;
    if (LoggingConfiguration::isScrubbingEnabled())
        transform = scrubbed;
    m_writer->append(std::move(record), std::move(transform),
                     level == fdn::LogLevel::error || level == fdn::LogLevel::critical);
}

namespace LogEventNormalizer {

Result normalize(fdn::LogLevel, const QString& message, const fdn::LogMetadata* callMetadata, const QString&,
                 const char* file, const char* function, int line, const fdn::LogMetadata& handlerMetadata,
                 const fdn::LogMetadataProvider& provider, bool scrubbingEnabled)
{
    Result result;
    result.message = scrubbingEnabled ? LogMessageScrubber::scrub(message) : message;
    result.metadata = LogMetadataHelpers::flattened(
        LogMetadataHelpers::merged(handlerMetadata, callMetadata, provider));
    addSource(result.metadata, file, function, line);
    if (scrubbingEnabled)
        result.metadata = LogMessageScrubber::scrubMetadata(result.metadata);
    result.source = {QString::fromUtf8(file ? file : ""), QString::fromUtf8(function ? function : ""),
                     static_cast<unsigned>(line < 0 ? 0 : line)};
    return result;
}

} // namespace LogEventNormalizer

} // namespace LoggingSupport
