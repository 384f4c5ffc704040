// The decoded answer of a whole-request synthesis: the audio and its word marks.
#pragma once

#include "PlayerEngine/SpeechFormats/synthesis_request.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace vorela::speech {

struct SpeechMark
{
    QString type;
    double startTime = 0; // milliseconds in the audio, as sent
    double endTime = 0;
    QString value;
    // Half-open, in the service's own counting; `rangeEnd` is never below `rangeStart`.
    int rangeStart = 0;
    int rangeEnd = 0;

    bool operator==(const SpeechMark&) const = default;
};

// The body was not a valid serialized answer.
class SynthesisDecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct SynthesisResponse
{
    QByteArray audioData;
    AudioFormat format = AudioFormat::mp3;
    QList<SpeechMark> speechMarks;

    // Throws SynthesisDecodingError. An empty body is a valid empty answer.
    static SynthesisResponse fromProtobufData(const QByteArray& data);
};

} // namespace vorela::speech
