#include "Dictation/dictation_session.h"

namespace vorela {

namespace {

struct StoredFields
{
    QUuid id;
    QDateTime startedAt;
    DictationSession::Status status = DictationSession::Status::recording;
    QString strategyType;
    QString chunksJson;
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
};
FDN_JSON_FIELDS(StoredFields, id, startedAt, status, strategyType, chunksJson, audioFilePath, transcriptionText,
                duration, sampleRate, channels, completedAt, targetAppName, targetAppBundleId, insertionAppName,
                insertionAppBundleId, usedSTTEngine)

} // namespace

DictationSession DictationSession::withAudioRemoved() const
{
    DictationSession copy = *this;
    copy.audioFilePath.reset();
    for (Chunk& chunk : copy.chunks)
        chunk.audioFilePath.clear();
    return copy;
}

void DictationSession::defineSchema(DatabaseKit::TableSchemaBuilder& t)
{
    using DatabaseKit::ColumnType;
    using namespace DatabaseKit::literals;
    t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("started_at"), ColumnType::real)
        .column(QStringLiteral("status"), ColumnType::text)
        .column(QStringLiteral("strategy_type"), ColumnType::text, {.defaultValue = "'processedSTT'"_sql})
        .column(QStringLiteral("chunks_json"), ColumnType::text)
        .column(QStringLiteral("audio_file_path"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("transcription_text"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("duration"), ColumnType::real, {.nullable = true})
        .column(QStringLiteral("sample_rate"), ColumnType::real, {.nullable = true})
        .column(QStringLiteral("channels"), ColumnType::integer, {.nullable = true})
        .column(QStringLiteral("completed_at"), ColumnType::real, {.nullable = true})
        .column(QStringLiteral("target_app_name"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("target_app_bundle_id"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("insertion_app_name"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("insertion_app_bundle_id"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("used_stt_engine"), ColumnType::text, {.nullable = true});
}

} // namespace vorela

QJsonValue fdn::JsonCoding<vorela::DictationSession>::encode(const vorela::DictationSession& s, const JsonEncoder& encoder)
{
    const vorela::StoredFields stored{s.id, s.startedAt, s.status, s.strategyType,
                                      QString::fromUtf8(JsonWriter().write(encoder.toValue(s.chunks))),
                                      s.audioFilePath, s.transcriptionText, s.duration, s.sampleRate, s.channels,
                                      s.completedAt, s.targetAppName, s.targetAppBundleId, s.insertionAppName,
                                      s.insertionAppBundleId, s.usedSTTEngine};
    return encoder.toValue(stored);
}

vorela::DictationSession fdn::JsonCoding<vorela::DictationSession>::decode(const QJsonValue& value,
                                                                           const JsonDecoder& decoder)
{
    const auto stored = decoder.fromValue<vorela::StoredFields>(value);
    vorela::DictationSession s;
    s.id = stored.id;
    s.startedAt = stored.startedAt;
    s.status = stored.status;
    s.strategyType = stored.strategyType;
    s.chunks = decoder.decode<QList<vorela::DictationSession::Chunk>>(stored.chunksJson.toUtf8());
    s.audioFilePath = stored.audioFilePath;
    s.transcriptionText = stored.transcriptionText;
    s.duration = stored.duration;
    s.sampleRate = stored.sampleRate;
    s.channels = stored.channels;
    s.completedAt = stored.completedAt;
    s.targetAppName = stored.targetAppName;
    s.targetAppBundleId = stored.targetAppBundleId;
    s.insertionAppName = stored.insertionAppName;
    s.insertionAppBundleId = stored.insertionAppBundleId;
    s.usedSTTEngine = stored.usedSTTEngine;
    return s;
}
