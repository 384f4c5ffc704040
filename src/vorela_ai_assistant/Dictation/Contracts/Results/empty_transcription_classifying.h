#pragma once
// What the recorded audio behind an empty transcript held. The verdict names the failure in the
// reports and decides whether the stored session is purged and whether a retry transcribes at all.
// Main thread; a classification never fails, every bad input maps to a verdict.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace vorela {

enum class EmptyTranscriptionVerdict {
    noAudio,
    silentAudio,
    noSpeech,
    speechPresent,
    unsupportedFormat,
};

// The texts the telemetry attributes and analytics properties carry.
inline QString reason(EmptyTranscriptionVerdict verdict)
{
    switch (verdict) {
    case EmptyTranscriptionVerdict::noAudio:
        return QStringLiteral("no_audio");
    case EmptyTranscriptionVerdict::silentAudio:
        return QStringLiteral("silent_audio");
    case EmptyTranscriptionVerdict::noSpeech:
        return QStringLiteral("no_speech");
    case EmptyTranscriptionVerdict::speechPresent:
        return QStringLiteral("empty_transcription");
    case EmptyTranscriptionVerdict::unsupportedFormat:
        return QStringLiteral("unsupported_format");
    }
    return QStringLiteral("empty_transcription");
}

class EmptyTranscriptionClassifying
{
public:
    virtual ~EmptyTranscriptionClassifying() = default;
    // `audioData` is the recording as the recorder stores it: a 44-byte header, then 16-bit signed
    // little-endian samples; the format comes from the two other arguments, never from the header.
    virtual QCoro::Task<EmptyTranscriptionVerdict> classify(QByteArray audioData, double sampleRate, int channels) = 0;
};

} // namespace vorela
