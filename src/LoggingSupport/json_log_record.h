// One log entry and its JSON line; the signed-in user's identifier that entries carry.
#pragma once

#include "Foundation/log.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace LoggingSupport {

struct LogStreamRecord;

class JSONLogRecord
{
public:
    using Metadata = std::map<QString, QString>;

    // `timestamp` is seconds since 1970-01-01 00:00:00 UTC.
    JSONLogRecord(double timestamp, fdn::LogLevel level, QString label, QString message, Metadata metadata,
                  std::int32_t pid, std::optional<std::uint64_t> tid, int schemaVersion);
    JSONLogRecord(const LogStreamRecord& record, int schemaVersion);

    double timestamp() const { return m_timestamp; }
    fdn::LogLevel level() const { return m_level; }
    const QString& label() const { return m_label; }
    const QString& message() const& { return m_message; }
    QString message() && { return std::move(m_message); }
    const Metadata& metadata() const& { return m_metadata; }
    Metadata metadata() && { return std::move(m_metadata); }
    std::int32_t pid() const { return m_pid; }
    std::optional<std::uint64_t> tid() const { return m_tid; }
    int schemaVersion() const { return m_schemaVersion; }

    // This record with another message and metadata, every other field kept.
    JSONLogRecord replacing(QString message, Metadata metadata) const&;
    JSONLogRecord replacing(QString message, Metadata metadata) &&;

    // Compact JSON with sorted keys and one line feed; a line feed alone if encoding fails.
    QByteArray jsonLineData() const;
    // The same line appended to `out`, which is how the writer fills its buffer without a
    // temporary per line.
    void appendJsonLine(QByteArray& out) const;

private:
    double m_timestamp;
    fdn::LogLevel m_level;
    QString m_label;
    QString m_message;
    Metadata m_metadata;
    std::int32_t m_pid;
    std::optional<std::uint64_t> m_tid;
    int m_schemaVersion;
};

// The signed-in user's identifier, attached to every log entry as "user_id". Any thread.
class CurrentUserHolder
{
public:
    std::optional<QString> userID() const;
    void setUserID(std::optional<QString> userID);

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_storage;
};

} // namespace LoggingSupport
