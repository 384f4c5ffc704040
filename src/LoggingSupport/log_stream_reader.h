// Reads the newest entries of the log files back as typed records.
#pragma once

#include "Foundation/log.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace LoggingSupport {

namespace LogStreamField {
inline constexpr const char* timestampKey = "t";
inline constexpr const char* levelKey = "lvl";
inline constexpr const char* labelKey = "lbl";
inline constexpr const char* messageKey = "msg";
inline constexpr const char* metadataKey = "md";
inline constexpr const char* pidKey = "pid";
inline constexpr const char* tidKey = "tid";
inline constexpr const char* versionKey = "v";
inline constexpr const char* bundleKey = "bundle";
} // namespace LogStreamField

struct LogStreamRecord
{
    double timestamp = 0; // seconds since 1970
    fdn::LogLevel level = fdn::LogLevel::info;
    QString label;
    QString message;
    std::map<QString, QString> metadata;
    std::int32_t pid = 0;
    std::optional<std::uint64_t> tid;
    QString id;

    // "<t>|<pid>|<tid or 0>|<label>|<first 128 characters of the message>".
    static QString makeID(double timestamp, std::int32_t pid, std::optional<std::uint64_t> tid, const QString& label,
                          const QString& message);

    friend bool operator==(const LogStreamRecord&, const LogStreamRecord&) = default;
};

std::size_t qHash(const LogStreamRecord& record, std::size_t seed = 0);

class LogStreamReader
{
public:
    static constexpr int defaultRecordLimit = 5000;

    struct DecodeOutcome
    {
        std::optional<LogStreamRecord> record;
        std::optional<double> timestamp;
    };

    LogStreamReader(QString directory, int maxFileCount);

    const QString& directory() const { return m_directory; }
    int maxFileCount() const { return m_maxFileCount; }

    // The newest entries, at most `limit`; blocking file reads, so keep off the main thread.
    std::vector<LogStreamRecord> recentRecords(int limit) const;
    // The newest entries strictly after `cutoff` (seconds since 1970), at most `limit`.
    std::vector<LogStreamRecord> records(double cutoff, int limit) const;

    static DecodeOutcome decodeLine(QByteArrayView line, std::optional<double> cutoff);

private:
    std::vector<LogStreamRecord> read(std::optional<double> cutoff, int limit) const;

    QString m_directory;
    int m_maxFileCount;
};

} // namespace LoggingSupport
