#pragma once
// Doubles for recording-session tests: a recorder that hands out the chunks a test feeds it, a
// detector that answers from a script, and a session log that keeps its lines.

#include "Dictation/Input/Recording/record_session.h"

#include "AudioRecordingKit/audio_sample_utilities.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/stream_reading.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela::record_testing {

using namespace AudioRecordingKit;

// 16-bit PCM of `samples` with its float form and times; `start` in seconds at 16 kHz mono.
inline AudioSampleChunk makeChunk(double start, const std::vector<float>& samples, double rate = 16000)
{
    AudioSampleChunk chunk;
    const auto ints = AudioSampleUtilities::floatToInt16(samples);
    chunk.pcmData = AudioSampleUtilities::pcmData(ints);
    chunk.floatSamples = AudioSampleUtilities::int16ToFloat(ints);
    chunk.startTime = start;
    chunk.endTime = start + double(samples.size()) / rate;
    chunk.level = AudioSampleUtilities::peakLevel(samples);
    return chunk;
}

// A 100 ms chunk whose every sample is `value`; numbered samples when `ramp` (so order shows).
inline AudioSampleChunk chunkAt(int index, float value = 0.2f, bool ramp = true)
{
    std::vector<float> samples(1600, value);
    if (ramp) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = value * float((index * 1600 + int(i)) % 997) / 997.0f + 0.001f;
    }
    return makeChunk(index * 0.1, samples);
}

// Reads a stream in the background until it ends.
template<typename T>
using Collected = fdn::testing::Collection<T>;
using fdn::testing::collect;

class FeedingAudioRecorder final : public AudioRecorder
{
public:
    MicrophonePermissionStatus permission = MicrophonePermissionStatus::granted;
    std::exception_ptr startError;
    // When set, startRecording waits until it is resolved.
    std::optional<fdn::OneShot<int>> startGate;
    // When set, cancelRecording waits until it is resolved.
    std::optional<fdn::OneShot<int>> cancelGate;
    std::optional<AudioInputDevice> current;
    qint64 droppedSamples = 0;

    std::vector<AudioRecordingConfiguration> starts;
    std::vector<double> suppressions;
    // Whether delivery was held at each start, and the cut of each release.
    std::vector<bool> heldAtStart;
    std::vector<std::optional<CaptureSpan>> releases;
    bool holding = false;
    CaptureHoldRelease holdRelease;
    int cancelCount = 0;
    std::vector<fdn::StreamContinuation<AudioSampleChunk>> sampleSubscribers;
    std::vector<fdn::StreamContinuation<DeviceChangeEvent>> deviceSubscribers;

    void deliver(const AudioSampleChunk& chunk)
    {
        for (const auto& subscriber : sampleSubscribers)
            subscriber.yield(chunk);
    }
    void sendDeviceChange(const DeviceChangeEvent& event)
    {
        for (const auto& subscriber : deviceSubscribers)
            subscriber.yield(event);
    }

    fdn::AsyncStream<float> audioLevelStream() override { return fdn::makeStream<float>().stream; }
    fdn::AsyncStream<AudioSampleChunk> audioSampleStream() override
    {
        auto [stream, continuation] = fdn::makeStream<AudioSampleChunk>();
        sampleSubscribers.push_back(continuation);
        return std::move(stream);
    }
    fdn::AsyncStream<RecordingState> stateStream() override { return fdn::makeStream<RecordingState>().stream; }
    fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() override
    {
        auto [stream, continuation] = fdn::makeStream<DeviceChangeEvent>();
        deviceSubscribers.push_back(continuation);
        return std::move(stream);
    }
    fdn::AsyncStream<MicrophonePermissionStatus> permissionStream() override
    {
        return fdn::makeStream<MicrophonePermissionStatus>().stream;
    }
    QCoro::Task<MicrophonePermissionStatus> permissionStatus() override
    {
        const auto answer = permission;
        co_return answer;
    }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    QCoro::Task<std::vector<AudioInputDevice>> availableDevices() override
    {
        co_return std::vector<AudioInputDevice>{};
    }
    std::optional<AudioInputDevice> currentDevice() const override { return current; }
    QCoro::Task<void> selectDevice(AudioInputDevice) override { co_return; }
    void clearSelectedDevice() override {}
    RecordingState state() const override { return RecordingState::idle(); }
    bool isCapturing() const override { return false; }
    QCoro::Task<void> startRecording(AudioRecordingConfiguration configuration) override
    {
        starts.push_back(configuration);
        heldAtStart.push_back(holding);
        if (auto gate = startGate) {
            [[maybe_unused]] auto opened = co_await gate->wait();
        }
        if (startError)
            std::rethrow_exception(startError);
    }
    QCoro::Task<AudioRecordingResult> stopRecording(AudioExportFormat) override
    {
        throw AudioRecordingError::notRecording();
        co_return AudioRecordingResult{};
    }
    QCoro::Task<void> cancelRecording() override
    {
        ++cancelCount;
        if (auto gate = cancelGate) {
            [[maybe_unused]] auto opened = co_await gate->wait();
        }
        holding = false;
        holdRelease = nullptr;
        auto subscribers = std::exchange(sampleSubscribers, {});
        for (const auto& subscriber : subscribers)
            subscriber.finish();
    }
    QCoro::Task<void> pauseRecording() override { co_return; }
    QCoro::Task<void> resumeRecording() override { co_return; }
    QCoro::Task<void> startMonitoringLevels() override { co_return; }
    QCoro::Task<void> stopMonitoringLevels() override { co_return; }
    QCoro::Task<void> prewarm() override { co_return; }
    QCoro::Task<void> suppressCapture(double seconds) override
    {
        suppressions.push_back(seconds);
        co_return;
    }
    QCoro::Task<void> holdCapture(CaptureHoldRelease release) override
    {
        holding = true;
        holdRelease = std::move(release);
        co_return;
    }
    QCoro::Task<void> releaseCapture(std::optional<CaptureSpan> cut) override
    {
        holding = false;
        holdRelease = nullptr;
        releases.push_back(cut);
        co_return;
    }
    // What the real recorder does at a buffer that arrives during a hold.
    void arriveHeld(const QDateTime& arrived)
    {
        if (!holding || !holdRelease)
            return;
        if (std::optional<CaptureSpan> cut = holdRelease(arrived)) {
            holding = false;
            holdRelease = nullptr;
            releases.push_back(cut);
        }
    }
    qint64 suppressionDroppedSampleCount() const override { return droppedSamples; }
    double currentDuration() const override { return 0; }
    std::optional<fdn::Duration> lastStreamStartDuration() const override { return std::nullopt; }
};

// Answers each process call from `answer` (silence when unset), keeping what it was given.
class ScriptedDetector final : public VADKit::VoiceActivityDetector
{
public:
    std::function<VADKit::VADProcessResult(const std::vector<float>&)> answer;
    std::vector<std::vector<float>> inputs;
    int resetCount = 0;
    // When set, process waits until it is resolved.
    std::optional<fdn::OneShot<int>> gate;

    QCoro::Task<VADKit::VADState> state() override { co_return VADKit::VADState::silence; }
    QCoro::Task<int64_t> processedSampleCount() override { co_return int64_t(0); }
    QCoro::Task<float> lastProbability() override { co_return 0.0f; }
    QCoro::Task<VADKit::VADProcessResult> process(std::vector<float> samples) override
    {
        inputs.push_back(samples);
        if (auto held = gate) {
            [[maybe_unused]] auto opened = co_await held->wait();
        }
        VADKit::VADProcessResult result;
        if (answer)
            result = answer(samples);
        co_return result;
    }
    QCoro::Task<void> reset() override
    {
        ++resetCount;
        co_return;
    }
};

struct LoggedLine
{
    SessionLogCategory category;
    QString message;
    SessionLogMetadata metadata;
};

class KeptSessionLog final : public DictationSessionLogging
{
public:
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({category, message, metadata});
    }
    QCoro::Task<void> finalize() override { co_return; }

    std::vector<LoggedLine> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList messages() const
    {
        QStringList out;
        for (const auto& line : lines())
            out << line.message;
        return out;
    }
    std::optional<LoggedLine> first(const QString& message) const
    {
        for (const auto& line : lines()) {
            if (line.message == message)
                return line;
        }
        return std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LoggedLine> m_lines;
};

} // namespace vorela::record_testing
