#include "LoggingSupport/json_log_record.h"

#include "Foundation/json.h"
#include "LoggingSupport/log_stream_reader.h"

#include <array>

namespace LoggingSupport {
namespace {

const QString& levelName(fdn::LogLevel level)
{
    static const std::array<QString, 7> names = [] {
        std::array<QString, 7> built;
        for (std::size_t i = 0; i < built.size(); ++i)
            built[i] = fdn::logLevelName(static_cast<fdn::LogLevel>(i));
        return built;
    }();
    return names.at(static_cast<std::size_t>(level));
}

} // namespace

JSONLogRecord::JSONLogRecord(double timestamp, fdn::LogLevel level, QString label, QString message, Metadata metadata,
                             std::int32_t pid, std::optional<std::uint64_t> tid, int schemaVersion)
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

JSONLogRecord JSONLogRecord::replacing(QString message, Metadata metadata) const&
{
    return JSONLogRecord(m_timestamp, m_level, m_label, std::move(message), std::move(metadata), m_pid, m_tid,
                         m_schemaVersion);
}

JSONLogRecord JSONLogRecord::replacing(QString message, Metadata metadata) &&
{
    return JSONLogRecord(m_timestamp, m_level, std::move(m_label), std::move(message), std::move(metadata), m_pid,
                         m_tid, m_schemaVersion);
}

QByteArray JSONLogRecord::jsonLineData() const
{
    QByteArray line;
    appendJsonLine(line);
    return line;
}

void JSONLogRecord::appendJsonLine(QByteArray& out) const
{
    // The keys are written in ascending order by hand; the metadata map is already sorted by
    // UTF-16 code units, the order the generic writer sorts object keys in.
    const qsizetype start = out.size();
    try {
        out.append(R"({"lbl":)");
        fdn::appendJsonString(out, m_label);
        out.append(R"(,"lvl":)");
        fdn::appendJsonString(out, levelName(m_level));
        if (!m_metadata.empty()) {
            out.append(R"(,"md":{)");
            bool first = true;
            for (const auto& [key, value] : m_metadata) {
                if (!first)
                    out.append(',');
                first = false;
                fdn::appendJsonString(out, key);
                out.append(':');
                fdn::appendJsonString(out, value);
            }
            out.append('}');
        }
        out.append(R"(,"msg":)");
        fdn::appendJsonString(out, m_message);
        out.append(R"(,"pid":)");
        fdn::appendJsonInteger(out, m_pid);
        out.append(R"(,"t":)");
        fdn::appendJsonDouble(out, m_timestamp);
        if (m_tid) {
            out.append(R"(,"tid":)");
            fdn::appendJsonUnsigned(out, *m_tid);
        }
        out.append(R"(,"v":)");
        fdn::appendJsonInteger(out, m_schemaVersion);
        out.append("}\n");
    } catch (...) {
        out.truncate(start);
        out.append('\n');
    }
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
