// One message of the streamed synthesis answer: a piece of audio with its word marks, or an
// error the service reports inside the stream.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vorela::speech {

struct StreamChunk
{
    struct Mark
    {
        QString value;
        // Character offsets into the request text, as the service counts them.
        qint32 start = 0;
        qint32 end = 0;
        // Milliseconds from the start of the streamed audio.
        qint32 startTime = 0;
        qint32 endTime = 0;

        bool operator==(const Mark&) const = default;
    };

    qint32 chunkIndex = 0;
    QByteArray audioData;
    QString audioFormat;
    qint32 audioDurationMs = 0;
    QList<Mark> speechMarks;
    bool isFinal = false;
    std::optional<QString> contextToken;
    std::optional<QString> error;
    // Fields of numbers this message does not define, kept serialized so they are written back.
    QByteArray unknownFields;

    bool operator==(const StreamChunk&) const = default;

    // Throws StreamChunkDecodingError. Nesting is limited to 100 levels; unknown fields are kept.
    static StreamChunk fromProtobufData(const QByteArray& data);
    // Fields at their defaults (absent optionals) are left out, in field-number order.
    QByteArray serialized() const;
    QString debugDescription() const;
};

size_t qHash(const StreamChunk::Mark& mark, size_t seed = 0);
size_t qHash(const StreamChunk& chunk, size_t seed = 0);

class StreamChunkDecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace vorela::speech
