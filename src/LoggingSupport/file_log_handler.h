// The facade handler that feeds the log files, and the same gathering for handlers that do not
// write files.
#pragma once

#include "Foundation/log.h"
#include "LoggingSupport/log_file_writer.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace LoggingSupport {

class FileLogHandler : public fdn::LogHandler
{
public:
    // Level debug, empty metadata, the current process's identifier.
    FileLogHandler(QString label, std::shared_ptr<LogFileWriter> writer,
                   fdn::LogMetadataProvider metadataProvider = {});

    const QString& label() const { return m_label; }
    std::int32_t pid() const { return m_pid; }

    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString& source,
             const char* file, const char* function, int line) override;

private:
    QString m_label;
    std::shared_ptr<LogFileWriter> m_writer;
    std::int32_t m_pid;
};

namespace LogEventNormalizer {

struct Result
{
    struct Source
    {
        QString file;
        QString function;
        unsigned line = 0;
        friend bool operator==(const Source&, const Source&) = default;
    };

    QString message;
    std::map<QString, QString> metadata;
    Source source;
};

// Pure: merges, flattens, adds the source keys and, when `scrubbingEnabled`, scrubs.
Result normalize(fdn::LogLevel level, const QString& message, const fdn::LogMetadata* callMetadata,
                 const QString& sourceModule, const char* file, const char* function, int line,
                 const fdn::LogMetadata& handlerMetadata, const fdn::LogMetadataProvider& provider,
                 bool scrubbingEnabled);

} // namespace LogEventNormalizer

// The kernel's identifier of the calling thread.
std::uint64_t currentThreadID();
// Seconds since 1970 with the fraction of a second.
double currentTimestamp();

} // namespace LoggingSupport
