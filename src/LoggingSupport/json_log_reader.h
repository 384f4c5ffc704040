// Copies the log entries of a time window into one file, re-scrubbing them on the way.
#pragma once

#include <QFile>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <stdexcept>

namespace LoggingSupport {

struct JSONLogRecordSlice
{
    qint64 bytesWritten = 0;
    qint64 recordCount = 0;
    qint64 corruptLineCount = 0;

    friend bool operator==(const JSONLogRecordSlice&, const JSONLogRecordSlice&) = default;
};

class LogExportError : public std::runtime_error
{
public:
    enum class Kind { cannotCreateFolder, cannotRemoveDestination, cannotOpenDestination, writeFailed };
    LogExportError(Kind kind, const QString& description);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class JSONLogReader
{
public:
    using Scrub = std::function<QString(const QString&)>;

    JSONLogReader(QString directory, int maxFileCount);

    const QString& directory() const { return m_directory; }
    int maxFileCount() const { return m_maxFileCount; }

    // Waits for pending log lines to reach the files, then copies every line whose "t" lies in
    // [start, end] (seconds since 1970) to `destination`. Throws LogExportError.
    QCoro::Task<JSONLogRecordSlice> exportRecords(double start, double end, QString destination,
                                                  Scrub scrub = {}) const;

    // The file work of the export, without the flush; blocking.
    JSONLogRecordSlice exportRecordsNow(double start, double end, const QString& destination, const Scrub& scrub) const;
    // The copying part of it: into `destination`, open for writing, which it closes. Bytes that do
    // not reach the file, also those held back until the close, fail the copy (writeFailed).
    JSONLogRecordSlice copyRecords(QFile& destination, double start, double end, const Scrub& scrub) const;

    // The time of a line read straight from its bytes, without parsing the whole line.
    static std::optional<double> scanTimestamp(QByteArrayView line);

private:
    QString m_directory;
    int m_maxFileCount;
};

} // namespace LoggingSupport
