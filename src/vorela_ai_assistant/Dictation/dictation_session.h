#pragma once

// One dictation as stored in the user's session history. Its chunks are kept as JSON text in the
// column chunks_json.

#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

struct DictationSession
{
    enum class Status { recording, processing, succeeded, failed };

    struct Chunk
    {
        QString audioFilePath;
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };

    QUuid id;
    QDateTime startedAt;
    Status status = Status::recording;
    QString strategyType = QStringLiteral("processedSTT");
    QList<Chunk> chunks;
    std::optional<QString> audioFilePath;
    std::optional<QString> transcriptionText;
    std::optional<double> duration;
    std::optional<double> sampleRate;
    std::optional<qint64> channels;
    std::optional<QDateTime> completedAt;
    std::optional<QString> targetAppName;
    std::optional<QString> targetAppBundleId;
    std::optional<QString> insertionAppName;
    std::optional<QString> insertionAppBundleId;
    std::optional<QString> usedSTTEngine;

    // A copy without audio: no session file, and every chunk's file path empty.
    DictationSession withAudioRemoved() const;

    static QString tableName() { return QStringLiteral("dictation_sessions"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t);

    friend bool operator==(const DictationSession&, const DictationSession&) = default;
};

FDN_JSON_ENUM(DictationSession::Status, recording, processing, succeeded, failed)
FDN_JSON_FIELDS(DictationSession::Chunk, audioFilePath)
FDN_JSON_FIELDS(DictationSession, id, startedAt, status, strategyType, chunks, audioFilePath, transcriptionText,
                duration, sampleRate, channels, completedAt, targetAppName, targetAppBundleId, insertionAppName,
                insertionAppBundleId, usedSTTEngine)

} // namespace vorela

// The stored form writes the chunks as one JSON text under "chunksJson".
template<>
struct fdn::JsonCoding<vorela::DictationSession>
{
    static QJsonValue encode(const vorela::DictationSession& session, const JsonEncoder& encoder);
    static vorela::DictationSession decode(const QJsonValue& value, const JsonDecoder& decoder);
};
