#include "SpeechEngines/Cloud/stream_chunk.h"

#include "stream_chunk.pb.h"

#include <QHash>

#include <google/protobuf/unknown_field_set.h>

namespace vorela::speech {

namespace {

QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string stdOf(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

StreamChunk StreamChunk::fromProtobufData(const QByteArray& data)
{
    ::StreamChunk message;
    if (!message.ParseFromArray(data.constData(), static_cast<int>(data.size())))
        throw StreamChunkDecodingError("The streamed synthesis frame is not a valid StreamChunk");

    StreamChunk chunk;
    chunk.chunkIndex = message.chunk_index();
    chunk.audioData = bytesOf(message.audio_data());
    chunk.audioFormat = QString::fromStdString(message.audio_format());
    chunk.audioDurationMs = message.audio_duration_ms();
    for (const auto& received : message.speech_marks()) {
        Mark mark;
        mark.value = QString::fromStdString(received.value());
        mark.start = received.start();
        mark.end = received.end();
        mark.startTime = received.starttime();
        mark.endTime = received.endtime();
        chunk.speechMarks.append(mark);
    }
    chunk.isFinal = message.is_final();
    if (message.has_context_token())
        chunk.contextToken = QString::fromStdString(message.context_token());
    if (message.has_error())
        chunk.error = QString::fromStdString(message.error());
    const auto& unknown = message.GetReflection()->GetUnknownFields(message);
    if (!unknown.empty()) {
        std::string kept;
        unknown.SerializeToString(&kept);
        chunk.unknownFields = bytesOf(kept);
    }
    return chunk;
}

QByteArray StreamChunk::serialized() const
{
    ::StreamChunk message;
    message.set_chunk_index(chunkIndex);
    message.set_audio_data(stdOf(audioData));
    message.set_audio_format(audioFormat.toStdString());
    message.set_audio_duration_ms(audioDurationMs);
    for (const Mark& mark : speechMarks) {
        auto* out = message.add_speech_marks();
        out->set_value(mark.value.toStdString());
        out->set_start(mark.start);
        out->set_end(mark.end);
        out->set_starttime(mark.startTime);
        out->set_endtime(mark.endTime);
    }
    message.set_is_final(isFinal);
    if (contextToken)
        message.set_context_token(contextToken->toStdString());
    if (error)
        message.set_error(error->toStdString());
    if (!unknownFields.isEmpty())
        message.GetReflection()->MutableUnknownFields(&message)->ParseFromArray(unknownFields.constData(),
                                                                                static_cast<int>(unknownFields.size()));
    return bytesOf(message.SerializeAsString());
}

QString StreamChunk::debugDescription() const
{
    QString text = QStringLiteral("StreamChunk(chunkIndex: %1, audioData: %2 bytes, audioFormat: \"%3\", "
                                  "audioDurationMs: %4, speechMarks: %5, isFinal: %6")
                       .arg(chunkIndex)
                       .arg(audioData.size())
                       .arg(audioFormat)
                       .arg(audioDurationMs)
                       .arg(speechMarks.size())
                       .arg(isFinal ? QStringLiteral("true") : QStringLiteral("false"));
    if (contextToken)
        text += QStringLiteral(", contextToken: \"%1\"").arg(*contextToken);
    if (error)
        text += QStringLiteral(", error: \"%1\"").arg(*error);
    if (!unknownFields.isEmpty())
        text += QStringLiteral(", unknownFields: %1 bytes").arg(unknownFields.size());
    return text + QLatin1Char(')');
}

size_t qHash(const StreamChunk::Mark& mark, size_t seed)
{
    return qHashMulti(seed, mark.value, mark.start, mark.end, mark.startTime, mark.endTime);
}

size_t qHash(const StreamChunk& chunk, size_t seed)
{
    size_t marks = seed;
    for (const auto& mark : chunk.speechMarks)
        marks = qHash(mark, marks);
    return qHashMulti(seed, chunk.chunkIndex, chunk.audioData, chunk.audioFormat, chunk.audioDurationMs, marks,
                      chunk.isFinal, chunk.contextToken.value_or(QString()), chunk.contextToken.has_value(),
                      chunk.error.value_or(QString()), chunk.error.has_value(), chunk.unknownFields);
}

} // namespace vorela::speech
