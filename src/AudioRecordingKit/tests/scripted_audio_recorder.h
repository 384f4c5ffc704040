#pragma once
// A recorder whose devices, refusals and capture state a test sets, counting what it is asked.

#include "AudioRecordingKit/audio_recorder.h"

#include <set>
#include <vector>

namespace AudioRecordingKit::testing {

class ScriptedAudioRecorder final : public AudioRecorder
{
public:
    std::vector<AudioInputDevice> devices;
    // selectDevice fails for these ids.
    std::set<std::uint32_t> refusedIds;
    // What currentDevice answers after a selection (the selected device when unset).
    std::optional<AudioInputDevice> deviceAfterSelection;
    std::optional<AudioInputDevice> current;
    bool capturing = false;

    std::vector<std::uint32_t> selectedIds;
    int clearCount = 0;
    int prewarmCount = 0;
    int beginPrerollCount = 0;
    int cancelPrerollCount = 0;
    std::vector<fdn::StreamContinuation<DeviceChangeEvent>> deviceChangeSubscribers;
    // Level streams are kept (and fed by sendLevel) only when a test asks for them.
    bool keepsLevelStreams = false;
    std::vector<fdn::StreamContinuation<float>> levelSubscribers;
    int startMonitoringCount = 0;
    int stopMonitoringCount = 0;
    bool failsStartMonitoring = false;

    void sendLevel(float level)
    {
        for (const auto& subscriber : levelSubscribers)
            subscriber.yield(level);
    }

    void sendDeviceChange(const DeviceChangeEvent& event)
    {
        for (const auto& subscriber : deviceChangeSubscribers)
            subscriber.yield(event);
    }
    bool observed() const
    {
        for (const auto& subscriber : deviceChangeSubscribers) {
            if (!subscriber.isTerminated())
                return true;
        }
        return false;
    }

    fdn::AsyncStream<float> audioLevelStream() override
    {
        auto [stream, continuation] = fdn::makeStream<float>();
        if (keepsLevelStreams)
            levelSubscribers.push_back(continuation);
        return std::move(stream);
    }
    fdn::AsyncStream<AudioSampleChunk> audioSampleStream() override
    {
        return fdn::makeStream<AudioSampleChunk>().stream;
    }
    fdn::AsyncStream<RecordingState> stateStream() override { return fdn::makeStream<RecordingState>().stream; }
    fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() override
    {
        auto [stream, continuation] = fdn::makeStream<DeviceChangeEvent>();
        deviceChangeSubscribers.push_back(continuation);
        return std::move(stream);
    }
    fdn::AsyncStream<MicrophonePermissionStatus> permissionStream() override
    {
        return fdn::makeStream<MicrophonePermissionStatus>().stream;
    }
    QCoro::Task<MicrophonePermissionStatus> permissionStatus() override
    {
        co_return MicrophonePermissionStatus::granted;
    }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    QCoro::Task<std::vector<AudioInputDevice>> availableDevices() override
    {
        std::vector<AudioInputDevice> listed = devices;
        co_return listed;
    }
    std::optional<AudioInputDevice> currentDevice() const override { return current; }
    QCoro::Task<void> selectDevice(AudioInputDevice device) override
    {
        selectedIds.push_back(device.id);
        if (refusedIds.count(device.id))
            throw AudioRecordingError::deviceNotFound(device.id);
        current = deviceAfterSelection ? deviceAfterSelection : device;
        co_return;
    }
    void clearSelectedDevice() override
    {
        ++clearCount;
        current.reset();
    }
    RecordingState state() const override { return RecordingState::idle(); }
    bool isCapturing() const override { return capturing; }
    QCoro::Task<void> startRecording(AudioRecordingConfiguration) override { co_return; }
    QCoro::Task<AudioRecordingResult> stopRecording(AudioExportFormat) override
    {
        throw AudioRecordingError::notRecording();
        co_return AudioRecordingResult{};
    }
    QCoro::Task<void> cancelRecording() override { co_return; }
    QCoro::Task<void> pauseRecording() override { co_return; }
    QCoro::Task<void> resumeRecording() override { co_return; }
    QCoro::Task<void> startMonitoringLevels() override
    {
        ++startMonitoringCount;
        if (failsStartMonitoring)
            throw AudioRecordingError::notRecording();
        co_return;
    }
    QCoro::Task<void> stopMonitoringLevels() override
    {
        ++stopMonitoringCount;
        co_return;
    }
    QCoro::Task<void> prewarm() override
    {
        ++prewarmCount;
        co_return;
    }
    QCoro::Task<void> beginPreroll() override
    {
        ++beginPrerollCount;
        co_return;
    }
    QCoro::Task<void> cancelPreroll() override
    {
        ++cancelPrerollCount;
        co_return;
    }
    qint64 suppressionDroppedSampleCount() const override { return 0; }
    double currentDuration() const override { return 0; }
    std::optional<fdn::Duration> lastStreamStartDuration() const override { return std::nullopt; }
};

} // namespace AudioRecordingKit::testing
