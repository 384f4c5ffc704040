#pragma once

// The recording as it is captured, kept on disk while a dictation runs so that a crash loses only
// the audio not yet written: a session's "recording.wav", the canonical 44-byte WAVE header of
// 16-bit PCM, then the samples appended as they come. Each append rewrites the header's sizes,
// but a kill can fall between the two, or inside an append: a reader takes the data's length from
// the file's size, whole frames only, and never from the header.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorela {

inline constexpr qint64 capturedRecordingHeaderBytes = 44;

struct CapturedRecordingLayout
{
    int sampleRate = 0;
    int channels = 0;
    // Bytes of whole frames after the header, whatever the header's sizes say.
    qint64 dataBytes = 0;

    qint64 frameBytes() const { return qint64(channels) * 2; }
    double duration() const { return sampleRate > 0 ? double(dataBytes / frameBytes()) / sampleRate : 0.0; }
};

// The layout of a file of `fileSize` bytes that begins with `head`; none when `head` is shorter
// than the header or is not a header of 16-bit PCM (1 to 8 channels, 1000 to 384000 Hz).
std::optional<CapturedRecordingLayout> capturedRecordingLayout(const QByteArray& head, qint64 fileSize);

struct CapturedRecording
{
    QString path;
    CapturedRecordingLayout layout;
    // Whole frames only.
    QByteArray pcmData;
};

} // namespace vorela
