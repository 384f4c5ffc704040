#include "LoggingSupport/json_log_reader.h"

#include "Foundation/json.h"
#include "Foundation/private_files.h"
#include "LoggingSupport/log_files.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/log_stream_reader.h"
#include "LoggingSupport/logging_bootstrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>

namespace LoggingSupport {
namespace {

bool parsesAsJsonContainer(QByteArrayView line)
{
    QJsonParseError error;
    QJsonDocument::fromJson(line.toByteArray(), &error);
    return error.error == QJsonParseError::NoError;
}

// The line rewritten with a scrubbed message and metadata; nullopt when it cannot be.
std::optional<QByteArray> rescrubbed(QByteArrayView line, const JSONLogReader::Scrub& scrub)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    const QJsonValue msg = object.value(QLatin1String(LogStreamField::messageKey));
    const QString message = msg.isString() ? msg.toString() : QString();
    const QString newMessage = scrub(message);

    std::map<QString, QString> metadata;
    const QJsonValue md = object.value(QLatin1String("md"));
    if (md.isObject()) {
        const QJsonObject members = md.toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            metadata.emplace(it.key(), LogFiles::jsonValueText(it.value()));
    }
    const std::map<QString, QString> newMetadata = LogMessageScrubber::scrubMetadata(metadata);

    const bool messageChanged = newMessage != message;
    const bool metadataChanged = newMetadata != metadata;
    if (!messageChanged && !metadataChanged) {
        QByteArray same = line.toByteArray();
        same.append('\n');
        return same;
    }
    if (messageChanged)
        object.insert(QLatin1String(LogStreamField::messageKey), newMessage);
    if (metadataChanged) {
        QJsonObject scrubbedMd;
        for (const auto& [key, value] : newMetadata)
            scrubbedMd.insert(key, value);
        object.insert(QLatin1String("md"), scrubbedMd);
    }
    try {
        QByteArray out = fdn::JsonWriter().write(object);
        out.append('\n');
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

LogExportError::LogExportError(Kind kind, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
{
}

JSONLogReader::JSONLogReader(QString directory, int maxFileCount)
    : m_directory(std::move(directory))
    , m_maxFileCount(maxFileCount)
{
}

std::optional<double> JSONLogReader::scanTimestamp(QByteArrayView line)
{
    // Only the top-level member counts: the metadata object may hold a "t" of its own, and the
    // writer puts "md" before "t".
    static constexpr QByteArrayView key("\"t\":");
    qsizetype at = -1;
    int depth = 0;
    for (qsizetype i = 0; i < line.size() && at < 0; ++i) {
        switch (line.at(i)) {
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            break;
        case '"':
            if (depth == 1 && line.sliced(i).startsWith(key)) {
                at = i;
                break;
            }
            // Past the string, whose text cannot open or close anything.
            for (++i; i < line.size() && line.at(i) != '"'; ++i) {
                if (line.at(i) == '\\')
                    ++i;
            }
            break;
        default:
            break;
        }
    }
    if (at < 0)
        return std::nullopt;
    qsizetype pos = at + key.size();
    while (pos < line.size() && line.at(pos) == ' ')
        ++pos;
    const qsizetype begin = pos;
    while (pos < line.size()) {
        const char c = line.at(pos);
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
            ++pos;
        else
            break;
    }
    if (pos == begin)
        return std::nullopt;
    const char* first = line.data() + begin;
    const char* last = line.data() + pos;
    // from_chars rejects a leading "+", which the C library's reading accepts.
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

QCoro::Task<JSONLogRecordSlice> JSONLogReader::exportRecords(double start, double end, QString destination,
                                                             Scrub scrub) const
{
    co_await LoggingBootstrap::flushAsync();
    co_return exportRecordsNow(start, end, destination, scrub);
}

JSONLogRecordSlice JSONLogReader::exportRecordsNow(double start, double end, const QString& destination,
                                                   const Scrub& scrub) const
{
    const QFileInfo destinationInfo(destination);
    // The user chose the folder: one that exists keeps its mode; the file is private to them.
    if (!fdn::files::makePrivateFolder(destinationInfo.absolutePath(), nullptr, fdn::files::ExistingFolders::keep))
        throw LogExportError(LogExportError::Kind::cannotCreateFolder,
                             QStringLiteral("Cannot create folder ") + destinationInfo.absolutePath());
    if (destinationInfo.exists() || destinationInfo.isSymLink()) {
        if (!QFile::remove(destination))
            throw LogExportError(LogExportError::Kind::cannotRemoveDestination,
                                 QStringLiteral("Cannot remove ") + destination);
    }
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw LogExportError(LogExportError::Kind::cannotOpenDestination,
                             QStringLiteral("The file could not be written"));
    return copyRecords(out, start, end, scrub);
}

JSONLogRecordSlice JSONLogReader::copyRecords(QFile& out, double start, double end, const Scrub& scrub) const
{
    QStringList sources;
    for (int index = m_maxFileCount - 1; index >= 0; --index) {
        for (bool alternate : {false, true}) {
            const QString path = LogFiles::filePath(m_directory, index, alternate);
            if (QFileInfo::exists(path))
                sources << path;
        }
    }

    JSONLogRecordSlice slice;
    auto write = [&](QByteArrayView bytes) {
        if (out.write(bytes.data(), bytes.size()) != bytes.size()) {
            const QString reason = out.errorString();
            out.close();
            throw LogExportError(LogExportError::Kind::writeFailed, reason);
        }
    };
    for (const QString& path : sources) {
        const auto bytes = LogFiles::readWholeFile(path);
        if (!bytes)
            continue;
        const QByteArrayView data(*bytes);
        qsizetype lineStart = 0;
        while (lineStart < data.size()) {
            const qsizetype lineEnd = data.indexOf('\n', lineStart);
            if (lineEnd < 0)
                break; // an unfinished last line
            const QByteArrayView line = data.sliced(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 1;
            if (line.isEmpty())
                continue;
            const auto time = scanTimestamp(line);
            if (!time) {
                if (!parsesAsJsonContainer(line))
                    ++slice.corruptLineCount;
                continue;
            }
            if (*time < start || *time > end)
                continue;
            if (!scrub) {
                write(data.sliced(line.data() - data.data(), line.size() + 1));
                slice.bytesWritten += line.size() + 1;
                ++slice.recordCount;
                continue;
            }
            const auto rewritten = rescrubbed(line, scrub);
            if (!rewritten) {
                ++slice.corruptLineCount;
                continue;
            }
            write(*rewritten);
            slice.bytesWritten += rewritten->size();
            ++slice.recordCount;
        }
    }
    // The file buffers what it is given: a full disk often shows only when the rest goes out.
    const bool flushed = out.flush();
    const QString reason = out.errorString();
    out.close();
    if (!flushed)
        throw LogExportError(LogExportError::Kind::writeFailed, reason);
    if (out.error() != QFileDevice::NoError)
        throw LogExportError(LogExportError::Kind::writeFailed, out.errorString());
    return slice;
}

} // namespace LoggingSupport
