#include "Dictation/dictation_session.h"

namespace vorela {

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

QJsonValue fdn::JsonCoding<vorela::DictationSession>::encode(const vorela::DictationSession& session,
                                                             const JsonEncoder& encoder)
{
    QJsonObject object = json_detail::encodeFields(session, encoder).toObject();
    const QJsonValue chunks = object.take(encoder.fieldKey("chunks"));
    object.insert(encoder.fieldKey("chunksJson"), QString::fromUtf8(JsonWriter().write(chunks)));
    return object;
}

vorela::DictationSession fdn::JsonCoding<vorela::DictationSession>::decode(const QJsonValue& value,
                                                                           const JsonDecoder& decoder)
{
    if (!value.isObject())
        json_detail::throwTypeMismatch("Dictionary", value);
    QJsonObject object = value.toObject();
    const QString textKey = decoder.fieldKey("chunksJson");
    const QJsonValue text = object.take(textKey);
    if (text.isUndefined())
        throw DecodingError(DecodingError::Kind::keyNotFound,
                            QStringLiteral("No value associated with key \"") + textKey + QLatin1Char('"'));
    if (!text.isString())
        json_detail::throwTypeMismatch("String", text);
    QString error;
    const auto chunks = parseJson(text.toString().toUtf8(), &error);
    if (!chunks)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("The given data was not valid JSON: ") + error, {textKey});
    object.insert(decoder.fieldKey("chunks"), *chunks);
    return json_detail::decodeFields<vorela::DictationSession>(object, decoder);
}
