#pragma once
// Captured 16-bit PCM as WAV files: the canonical 44-byte RIFF/WAVE header in front of the
// samples, for recording results and stored dictation audio.

#include "AudioRecordingKit/audio_recording_values.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>

namespace AudioRecordingKit {

namespace AudioExportUtility {

// Called with 0.0, 0.5 and 1.0 on the export's own thread.
using ExportProgress = std::function<void(float)>;

// The 44 header bytes, every integer little-endian. Throws AudioRecordingError
// (exportEncodingFailed) when a value does not fit its field: data of 4 GiB - 36 or more, rates
// past 32 bits, more than 65535 channels or bits, or none at all.
QByteArray wavHeader(std::int64_t dataSize, std::int64_t sampleRate, std::int64_t channels, std::int64_t bitsPerSample);

// The header (16 bits per sample, the rate truncated toward zero) followed by the PCM bytes
// unchanged. Empty PCM gives a 44-byte file. Throws as wavHeader does, and for a rate that is not
// finite.
QByteArray exportToWAV(const QByteArray& pcmData, double sampleRate, std::int64_t channels);

// The same bytes, made on a background thread. Throws AudioRecordingError noAudioData for empty
// PCM before any progress report.
QCoro::Task<QByteArray> exportWAV(QByteArray pcmData, double sampleRate, std::int64_t channels,
                                  ExportProgress progress = {});

// exportWAV without progress; WAV is the one format.
QCoro::Task<QByteArray> export_(QByteArray pcmData, AudioExportFormat format, double sampleRate, std::int64_t channels);

} // namespace AudioExportUtility

// An asynchronous exporter of PCM audio into a file format.
class AudioExporter
{
public:
    virtual ~AudioExporter() = default;
    virtual QCoro::Task<QByteArray> exportAudio(QByteArray pcmData, AudioExportFormat format, double sampleRate,
                                                std::int64_t channels) = 0;
};

} // namespace AudioRecordingKit
