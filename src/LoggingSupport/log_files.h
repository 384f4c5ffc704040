// Names of the files in the log folder.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace LoggingSupport::LogFiles {

// "app.<index>.jsonl", or "app.<index>.alt.jsonl" for the alternate set.
inline QString fileName(int index, bool alternate)
{
    return QStringLiteral("app.") + QString::number(index)
        + (alternate ? QStringLiteral(".alt.jsonl") : QStringLiteral(".jsonl"));
}

inline QString filePath(const QString& directory, int index, bool alternate)
{
    return directory + QLatin1Char('/') + fileName(index, alternate);
}

inline QString lockFileName(bool alternate)
{
    return alternate ? QStringLiteral(".alt.lock") : QStringLiteral(".lock");
}

// The whole file, memory-mapped when possible; nullopt when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);

// A JSON value as log metadata text: strings as they are, numbers in decimal, others as JSON.
QString jsonValueText(const QJsonValue& value);

} // namespace LoggingSupport::LogFiles
