#pragma once
// The capture unit: one record stream on one input device, turned into blocks of about
// `accumulationMs` of signed 16-bit PCM at the target rate, each with its floats and peak level,
// delivered on the main thread. Set-up binds the device and the converter but opens no stream
// (a prewarmed unit costs the server nothing); start opens it.
//
// The server's thread hands blocks to the main thread through a bounded queue: nothing is
// dropped for a busy lock, and a queue that overflows counts what it lost.

#include "AudioRecordingKit/recording_events.h"
#include "AudioRecordingKit/sample_rate_converter.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform {
class AudioInput;
}

namespace AudioRecordingKit {

class AudioUnitRecorder
{
public:
    // What the server's thread shares with the main thread; the owner assigns the callbacks
    // (both run on the main thread) before startRecording().
    class RenderContext
    {
    public:
        // (pcm at the target rate, its floats in -1 to 1, peak level 0 to 1)
        std::function<void(const QByteArray&, const std::vector<float>&, float)> onAudioData;
        std::function<void(const AudioRecordingError&)> onError;

        struct State;
        std::unique_ptr<State> state;
        RenderContext();
        ~RenderContext();
    };

    AudioUnitRecorder(std::uint32_t deviceId, double deviceSampleRate, double targetSampleRate, int channels,
                      int accumulationMs, std::shared_ptr<Platform::AudioInput> input = {});
    ~AudioUnitRecorder();
    AudioUnitRecorder(const AudioUnitRecorder&) = delete;
    AudioUnitRecorder& operator=(const AudioUnitRecorder&) = delete;

    RenderContext& context() { return *m_context; }

    // Binds the device and prepares conversion. Throws AudioRecordingError.
    void setupAudioUnit();
    // Opens the stream. Throws alreadyRecording, internalError ("AudioUnit not initialized"),
    // audioUnitStartFailed and the errors of a rebuild.
    void startRecording();
    // Closes the stream and answers what was captured and not yet delivered, converted; the unit
    // cannot start again. Throws notRecording, audioUnitStopFailed or a conversion error.
    QByteArray stop();
    void pause(); // throws cannotPause
    void resume(); // throws notPaused
    // Rebuilds the unit when the device's rate changed since set-up.
    void revalidateInputRateIfNeeded();
    void disposeAudioUnit();

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    std::optional<std::chrono::nanoseconds> lastOutputStartDuration() const { return m_lastOutputStartDuration; }
    std::uint32_t deviceId() const { return m_deviceId; }
    double deviceSampleRate() const { return m_deviceSampleRate; }
    double targetSampleRate() const { return m_targetSampleRate; }
    int channels() const { return m_channels; }
    int accumulationMs() const { return m_accumulationMs; }
    double actualInputSampleRate() const { return m_actualInputSampleRate; }
    // Bytes at the device rate collected before one delivery.
    std::int64_t targetBytes() const;
    bool hasConverter() const;
    // Blocks the hand-over queue could not hold (each a lost block); 0 in a healthy capture.
    std::uint64_t overflowCount() const;
    // Room of the hand-over queue, in blocks.
    static constexpr std::size_t handOverCapacity = 64;

private:
    bool m_isRecording = false;
    bool m_isPaused = false;
    std::optional<std::chrono::nanoseconds> m_lastOutputStartDuration;
    const std::uint32_t m_deviceId;
    const double m_deviceSampleRate;
    const double m_targetSampleRate;
    const int m_channels;
    const int m_accumulationMs;
    double m_actualInputSampleRate = 0;
    std::shared_ptr<RenderContext> m_context;
};

} // namespace AudioRecordingKit
