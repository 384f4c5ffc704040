#include "DictationSession/dictation_session.h"

#include <QStringDecoder>

#include <algorithm>

namespace vorela {

DictationSession DictationSession::appendingChunk(Chunk chunk) const
{
    DictationSession copy = *this;
    copy.chunks.append(std::move(chunk));
    return copy;
}

DictationSession DictationSession::updatingChunk(const Chunk& chunk) const
{
    DictationSession copy = *this;
    for (Chunk& stored : copy.chunks) {
        if (stored.id == chunk.id) {
            stored = chunk;
            break;
        }
    }
    return copy;
}

DictationSession DictationSession::withAudioFilePath(QString path) const
{
    DictationSession copy = *this;
    copy.audioFilePath = std::move(path);
    return copy;
}

DictationSession DictationSession::completed(QString transcription, QDateTime now) const
{
    DictationSession copy = *this;
    copy.status = Status::succeeded;
    copy.transcriptionText = std::move(transcription);
    copy.completedAt = std::move(now);
    return copy;
}

DictationSession DictationSession::withInsertionApp(std::optional<QString> name, std::optional<QString> bundleId) const
{
    DictationSession copy = *this;
    copy.insertionAppName = std::move(name);
    copy.insertionAppBundleId = std::move(bundleId);
    return copy;
}

DictationSession DictationSession::withAudioRemoved() const
{
    DictationSession copy = *this;
    copy.audioFilePath.reset();
    for (Chunk& chunk : copy.chunks)
        chunk.audioFilePath.clear();
    return copy;
}

QString DictationSession::completedChunkTranscription() const
{
    QList<const Chunk*> done;
    for (const Chunk& chunk : chunks) {
        if (chunk.transcriptionStatus == Chunk::TranscriptionStatus::completed)
            done.append(&chunk);
    }
    std::stable_sort(done.begin(), done.end(), [](const Chunk* a, const Chunk* b) { return a->index < b->index; });
    QStringList texts;
    for (const Chunk* chunk : done) {
        if (chunk->transcriptionText)
            texts.append(*chunk->transcriptionText);
    }
    return texts.join(QLatin1Char(' '));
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

namespace {

using Chunks = QList<DictationSession::Chunk>;

// The chunk list as the default encoder writes it; "[]" when it cannot be written as UTF-8 text.
QString chunksText(const Chunks& chunks)
{
    QByteArray bytes;
    try {
        bytes = fdn::JsonEncoder().encode(chunks);
    } catch (...) {
        return QStringLiteral("[]");
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("[]");
    return text;
}

// A text that is not a JSON array of whole chunks reads as no chunks.
Chunks chunksFrom(const QJsonValue& stored)
{
    if (stored.isUndefined() || stored.isNull() || !stored.isString())
        return {};
    const std::optional<QJsonValue> parsed = fdn::parseJson(stored.toString().toUtf8());
    if (!parsed)
        return {};
    try {
        return fdn::JsonDecoder().fromValue<Chunks>(*parsed);
    } catch (...) {
        return {};
    }
}

template<typename T>
void putIfPresent(QJsonObject& object, const fdn::JsonEncoder& encoder, const char* key, const std::optional<T>& value)
{
    if (value)
        object.insert(encoder.fieldKey(key), encoder.toValue(*value));
}

QJsonValue required(const QJsonObject& object, const fdn::JsonDecoder& decoder, const char* name)
{
    const QString key = decoder.fieldKey(name);
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw fdn::DecodingError(fdn::DecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value associated with key \"") + key + QLatin1Char('"'));
    if (it->isNull())
        throw fdn::DecodingError(fdn::DecodingError::Kind::valueNotFound,
                                 QStringLiteral("Expected a value but found null"), {key});
    return *it;
}

template<typename T>
T decodeAt(const fdn::JsonDecoder& decoder, const char* name, const QJsonValue& value)
{
    try {
        return decoder.fromValue<T>(value);
    } catch (const fdn::DecodingError& e) {
        throw e.prependingPath(decoder.fieldKey(name));
    }
}

template<typename T>
T requiredField(const QJsonObject& object, const fdn::JsonDecoder& decoder, const char* name)
{
    return decodeAt<T>(decoder, name, required(object, decoder, name));
}

template<typename T>
std::optional<T> optionalField(const QJsonObject& object, const fdn::JsonDecoder& decoder, const char* name)
{
    const QJsonValue value = object.value(decoder.fieldKey(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return decodeAt<T>(decoder, name, value);
}

} // namespace

} // namespace vorela

using vorela::DictationSession;

// The coding keys are the column names in camel case: "usedSttEngine" reads back from
// used_stt_engine, which "usedSTTEngine" would not.
QJsonValue fdn::JsonCoding<DictationSession>::encode(const DictationSession& session, const JsonEncoder& encoder)
{
    QJsonObject object;
    object.insert(encoder.fieldKey("id"), encoder.toValue(session.id));
    object.insert(encoder.fieldKey("startedAt"), encoder.toValue(session.startedAt));
    object.insert(encoder.fieldKey("status"), encoder.toValue(session.status));
    object.insert(encoder.fieldKey("strategyType"), encoder.toValue(session.strategyType));
    vorela::putIfPresent(object, encoder, "audioFilePath", session.audioFilePath);
    vorela::putIfPresent(object, encoder, "transcriptionText", session.transcriptionText);
    vorela::putIfPresent(object, encoder, "duration", session.duration);
    vorela::putIfPresent(object, encoder, "sampleRate", session.sampleRate);
    vorela::putIfPresent(object, encoder, "channels", session.channels);
    vorela::putIfPresent(object, encoder, "completedAt", session.completedAt);
    vorela::putIfPresent(object, encoder, "targetAppName", session.targetAppName);
    vorela::putIfPresent(object, encoder, "targetAppBundleId", session.targetAppBundleId);
    vorela::putIfPresent(object, encoder, "insertionAppName", session.insertionAppName);
    vorela::putIfPresent(object, encoder, "insertionAppBundleId", session.insertionAppBundleId);
    vorela::putIfPresent(object, encoder, "usedSttEngine", session.usedSTTEngine);
    object.insert(encoder.fieldKey("chunksJson"), vorela::chunksText(session.chunks));
    return object;
}

DictationSession fdn::JsonCoding<DictationSession>::decode(const QJsonValue& value, const JsonDecoder& decoder)
{
    if (!value.isObject())
        json_detail::throwTypeMismatch("Dictionary", value);
    const QJsonObject object = value.toObject();
    using vorela::optionalField;
    using vorela::requiredField;
    DictationSession session;
    session.id = requiredField<QUuid>(object, decoder, "id");
    session.startedAt = requiredField<QDateTime>(object, decoder, "startedAt");
    session.status = requiredField<DictationSession::Status>(object, decoder, "status");
    const QJsonValue strategy = vorela::required(object, decoder, "strategyType");
    const std::optional<vorela::DictationStrategyType> strategyType = vorela::decodeDictationStrategyType(strategy);
    if (!strategyType)
        json_detail::throwTypeMismatch("String", strategy);
    session.strategyType = *strategyType;
    session.chunks = vorela::chunksFrom(object.value(decoder.fieldKey("chunksJson")));
    session.audioFilePath = optionalField<QString>(object, decoder, "audioFilePath");
    session.transcriptionText = optionalField<QString>(object, decoder, "transcriptionText");
    session.duration = optionalField<double>(object, decoder, "duration");
    session.sampleRate = optionalField<double>(object, decoder, "sampleRate");
    session.channels = optionalField<qint64>(object, decoder, "channels");
    session.completedAt = optionalField<QDateTime>(object, decoder, "completedAt");
    session.targetAppName = optionalField<QString>(object, decoder, "targetAppName");
    session.targetAppBundleId = optionalField<QString>(object, decoder, "targetAppBundleId");
    session.insertionAppName = optionalField<QString>(object, decoder, "insertionAppName");
    session.insertionAppBundleId = optionalField<QString>(object, decoder, "insertionAppBundleId");
    session.usedSTTEngine = optionalField<QString>(object, decoder, "usedSttEngine");
    return session;
}
