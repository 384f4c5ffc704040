#pragma once
// The values the recording module exchanges: what a caller asks for, the audio it gets back, the
// finished recording, and the logging contract the application implements.

#include "AudioRecordingKit/audio_ducking.h"
#include "AudioRecordingKit/audio_input_device.h"
#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace AudioRecordingKit {

struct AudioRecordingConfiguration
{
    // Of the audio delivered to the caller.
    double sampleRate = 16000;
    int channels = 1;
    int bitDepth = 16;
    // Seconds of audio in each delivered block, and so the interval of level updates.
    double levelUpdateInterval = 0.05;
    bool autoSwitchToDefaultOnDisconnect = true;
    // Also enables the reaction to data-source changes.
    bool autoSwitchOnDeviceConnect = true;
    bool autoSwitchOnDefaultChange = false;
    bool pauseOnInterruption = true;
    // The audio captured before the start becomes the recording's lead-in.
    bool replaysPrerollLeadIn = true;
    std::optional<AudioDuckingConfiguration> duckingConfiguration = AudioDuckingConfiguration::defaultValue();

    static const AudioRecordingConfiguration& defaultValue();

    friend bool operator==(const AudioRecordingConfiguration&, const AudioRecordingConfiguration&) = default;
};

// A sound the program plays itself, as mono samples in -1 to 1.
struct CueWaveform
{
    std::vector<float> samples;
    double sampleRate = 0;

    friend bool operator==(const CueWaveform&, const CueWaveform&) = default;
};

// A stretch of wall time whose captured audio is to be left out of a recording.
struct CaptureSpan
{
    QDateTime from;
    QDateTime to;
    // The sound that played within it, when known: it is then taken out of the audio instead,
    // and the span is cut only when it cannot be.
    std::shared_ptr<const CueWaveform> cue{};
    // When that sound was started, when known: it cannot be heard sooner, however late its end was
    // reported (a busy thread, a server that starts it late), so it is looked for back to there.
    std::optional<QDateTime> started{};

    friend bool operator==(const CaptureSpan&, const CaptureSpan&) = default;
};

// Asked at each buffer captured into a held recording, with the wall time it arrived: the span to
// leave out once it is known (the hold then ends), or none to go on holding.
using CaptureHoldRelease = std::function<std::optional<CaptureSpan>(const QDateTime& arrived)>;

// One delivered piece of captured audio.
struct AudioSampleChunk
{
    // Signed 16-bit little-endian, channels interleaved, at the configuration's rate.
    QByteArray pcmData;
    // The same samples, each divided by 32767.
    std::vector<float> floatSamples;
    // Seconds within the recording.
    double startTime = 0;
    double endTime = 0;
    // 0 to 1.
    float level = 0;
};

enum class AudioExportFormat { wav };

QString fileExtension(AudioExportFormat format);
QString mimeType(AudioExportFormat format);

struct AudioRecordingResult
{
    // The whole WAV file.
    QByteArray data;
    AudioExportFormat format = AudioExportFormat::wav;
    double duration = 0;
    double sampleRate = 0;
    int channels = 0;
    std::optional<AudioInputDevice> deviceUsed;
    QDateTime recordingStartTime;
    QDateTime recordingEndTime;

    // "AudioRecordingResult(wav, 3.0s, 12 KB)".
    QString description() const;
};

enum class AudioRecordingLogCategory { device, recording, selection, error };

constexpr std::array<std::string_view, 4> fdnRawValues(const AudioRecordingLogCategory*)
{
    return {"device", "recording", "selection", "error"};
}

using AudioRecordingLogMetadata = std::map<QString, QString>;

// Where the recording module's diagnostic lines go. Called from any thread; never throws.
class AudioRecordingLogging
{
public:
    virtual ~AudioRecordingLogging() = default;
    virtual void log(AudioRecordingLogCategory category, const QString& message,
                     const AudioRecordingLogMetadata& metadata = {}) = 0;
};

// A byte count as file sizes are shown: decimal units, "Zero KB", "1 byte", "532 bytes", "12 KB",
// "1.5 MB", "2.25 GB".
QString fileByteCountText(qint64 bytes);

} // namespace AudioRecordingKit
