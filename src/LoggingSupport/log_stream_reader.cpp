#include "LoggingSupport/log_stream_reader.h"

#include "Foundation/json.h"
#include "LoggingSupport/log_files.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace LoggingSupport {
namespace {

std::optional<std::int64_t> truncatedInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    if (whole < -9.2233720368547758e18 || whole >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

struct FileDecode
{
    std::vector<LogStreamRecord> records;
    std::optional<double> maxTimestamp;
};

FileDecode decodeFile(const QByteArray& bytes, std::optional<double> cutoff)
{
    FileDecode result;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            break; // a line still being written
        const auto outcome = LogStreamReader::decodeLine(QByteArrayView(bytes).sliced(start, end - start), cutoff);
        if (outcome.timestamp)
            result.maxTimestamp = std::max(result.maxTimestamp.value_or(*outcome.timestamp), *outcome.timestamp);
        if (outcome.record)
            result.records.push_back(*outcome.record);
        start = end + 1;
    }
    return result;
}

} // namespace

QString LogStreamRecord::makeID(double timestamp, std::int32_t pid, std::optional<std::uint64_t> tid,
                                const QString& label, const QString& message)
{
    QString time = fdn::formatJsonDouble(timestamp);
    if (std::isfinite(timestamp) && !time.contains(QLatin1Char('.')) && !time.contains(QLatin1Char('e')))
        time += QLatin1String(".0");
    return time + QLatin1Char('|') + QString::number(pid) + QLatin1Char('|') + QString::number(tid.value_or(0))
        + QLatin1Char('|') + label + QLatin1Char('|') + message.left(128);
}

std::size_t qHash(const LogStreamRecord& record, std::size_t seed)
{
    return ::qHash(record.id, seed);
}

LogStreamReader::LogStreamReader(QString directory, int maxFileCount)
    : m_directory(std::move(directory))
    , m_maxFileCount(std::max(0, maxFileCount))
{
}

std::vector<LogStreamRecord> LogStreamReader::recentRecords(int limit) const
{
    return read(std::nullopt, limit);
}

std::vector<LogStreamRecord> LogStreamReader::records(double cutoff, int limit) const
{
    return read(cutoff, limit);
}

std::vector<LogStreamRecord> LogStreamReader::read(std::optional<double> cutoff, int limit) const
{
    std::vector<LogStreamRecord> collected;
    if (limit < 1)
        return collected;
    collected.reserve(static_cast<std::size_t>(std::min(limit, 1024)));
    const auto limitSize = static_cast<std::size_t>(limit);
    for (int index = 0; index < m_maxFileCount; ++index) {
        std::optional<double> indexMax;
        for (bool alternate : {false, true}) {
            const auto bytes = LogFiles::readWholeFile(LogFiles::filePath(m_directory, index, alternate));
            if (!bytes)
                continue;
            FileDecode decoded = decodeFile(*bytes, cutoff);
            for (auto it = decoded.records.rbegin(); it != decoded.records.rend(); ++it) {
                collected.push_back(std::move(*it));
                if (collected.size() >= limitSize) {
                    std::reverse(collected.begin(), collected.end());
                    return collected;
                }
            }
            if (decoded.maxTimestamp)
                indexMax = std::max(indexMax.value_or(*decoded.maxTimestamp), *decoded.maxTimestamp);
        }
        // Older indexes cannot hold entries newer than this one's newest.
        if (cutoff && indexMax && *cutoff >= *indexMax)
            break;
    }
    std::reverse(collected.begin(), collected.end());
    return collected;
}

LogStreamReader::DecodeOutcome LogStreamReader::decodeLine(QByteArrayView line, std::optional<double> cutoff)
{
    DecodeOutcome outcome;
    if (line.isEmpty())
        return outcome;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return outcome;
    const QJsonObject object = document.object();
    const QJsonValue time = object.value(QLatin1String(LogStreamField::timestampKey));
    if (!time.isDouble())
        return outcome;
    outcome.timestamp = time.toDouble();
    if (cutoff && *outcome.timestamp <= *cutoff)
        return outcome;

    LogStreamRecord record;
    record.timestamp = *outcome.timestamp;
    const QJsonValue level = object.value(QLatin1String(LogStreamField::levelKey));
    if (level.isString())
        record.level = fdn::logLevelFromName(level.toString().toLower()).value_or(fdn::LogLevel::info);
    const QJsonValue label = object.value(QLatin1String(LogStreamField::labelKey));
    if (label.isString())
        record.label = label.toString();
    const QJsonValue message = object.value(QLatin1String(LogStreamField::messageKey));
    if (message.isString())
        record.message = message.toString();
    const QJsonValue pid = object.value(QLatin1String(LogStreamField::pidKey));
    if (pid.isDouble()) {
        if (const auto whole = truncatedInteger(pid.toDouble()))
            record.pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*whole)));
    }
    const QJsonValue tid = object.value(QLatin1String(LogStreamField::tidKey));
    if (tid.isDouble()) {
        // A negative thread identifier cannot be real: it is left out.
        if (const auto whole = truncatedInteger(tid.toDouble()); whole && *whole >= 0)
            record.tid = static_cast<std::uint64_t>(*whole);
    }
    const QJsonValue md = object.value(QLatin1String(LogStreamField::metadataKey));
    if (md.isObject()) {
        const QJsonObject members = md.toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            record.metadata.emplace(it.key(), LogFiles::jsonValueText(it.value()));
    }
    record.id = LogStreamRecord::makeID(record.timestamp, record.pid, record.tid, record.label, record.message);
    outcome.record = std::move(record);
    return outcome;
}

} // namespace LoggingSupport
