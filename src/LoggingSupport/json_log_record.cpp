#include "LoggingSupport/json_log_record.h"

#include "Foundation/json.h"
#include "LoggingSupport/log_stream_reader.h"

#include <QJsonObject>

namespace LoggingSupport {

JSONLogRecord::JSONLogRecord(double timestamp, fdn::LogLevel level, QString label, QString message,
                             Metadata metadata, std::int32_t pid, std::optional<std::uint64_t> tid, int schemaVersion)
    : m_timestamp(timestamp)
    , m_level(level)
    , m_label(std::move(label))
    , m_message(std::move(message))
    , m_metadata(std::move(metadata))
    , m_pid(pid)
    , m_tid(tid)
    , m_schemaVersion(schemaVersion)
{
}

JSONLogRecord::JSONLogRecord(const LogStreamRecord& record, int schemaVersion)
    : JSONLogRecord(record.timestamp, record.level, record.label, record.message, record.metadata, record.pid,
                    record.tid, schemaVersion)
{
}

JSONLogRecord JSONLogRecord::replacing(QString message, Metadata metadata) const
{
    return JSONLogRecord(m_timestamp, m_level, m_label, std::move(message), std::move(metadata), m_pid, m_tid,
                         m_schemaVersion);
}

QByteArray JSONLogRecord::jsonLineData() const
{
    QJsonObject object;
    object.insert(QLatin1String("t"), m_timestamp);
    object.insert(QLatin1String("lvl"), fdn::logLevelName(m_level));
    object.insert(QLatin1String("lbl"), m_label);
    object.insert(QLatin1String("msg"), m_message);
    object.insert(QLatin1String("pid"), static_cast<qint64>(m_pid));
    object.insert(QLatin1String("v"), m_schemaVersion);
    if (!m_metadata.empty()) {
        QJsonObject md;
        for (const auto& [key, value] : m_metadata)
            md.insert(key, value);
        object.insert(QLatin1String("md"), md);
    }
    if (m_tid)
        object.insert(QLatin1String("tid"), static_cast<qint64>(*m_tid));
    try {
        QByteArray line = fdn::JsonWriter().write(object);
        line.append('\n');
        return line;
    } catch (...) {
        return QByteArray(1, '\n');
    }
}

CurrentUserHolder& CurrentUserHolder::shared()
{
    static CurrentUserHolder holder;
    return holder;
}

std::optional<QString> CurrentUserHolder::userID() const
{
    std::lock_guard lock(m_mutex);
    return m_storage;
}

void CurrentUserHolder::setUserID(std::optional<QString> userID)
{
    std::lock_guard lock(m_mutex);
    m_storage = std::move(userID);
}

} // namespace LoggingSupport
