#pragma once
// Following devices during a recording: loss of the recording device, a new default input, a
// newly connected device, a changed data source, and failures of the capture unit itself. It
// decides whether the recording moves to another device or pauses and is announced as
// interrupted; the recorder that owns it does the moving and the pausing. Main thread only.

#include "AudioRecordingKit/audio_input_device.h"
#include "AudioRecordingKit/audio_recording_values.h"
#include "AudioRecordingKit/recording_events.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace AudioRecordingKit {

class AudioDeviceManager;
class CaptureUnitWorker;

// What the follower asks of the recorder that owns it.
class RecorderDeviceHost
{
public:
    virtual ~RecorderDeviceHost() = default;
    virtual std::optional<AudioInputDevice> currentDevice() const = 0;
    virtual void setCurrentDevice(const AudioInputDevice& device) = 0;
    virtual RecordingState state() const = 0;
    // Recording or paused.
    virtual bool recordingActive() const = 0;
    // The running recording's; none between recordings.
    virtual const std::optional<AudioRecordingConfiguration>& recordingConfiguration() const = 0;
    virtual MicrophonePermissionStatus currentPermissionStatus() const = 0;
    virtual QCoro::Task<void> pauseRecording() = 0;
    // Moves the recording to `device`; pauses and announces `reason` when that fails.
    virtual QCoro::Task<void> switchRecordingDevice(AudioInputDevice device, InterruptionReason reason) = 0;
    virtual void announce(const InterruptionReason& reason) = 0;
};

class RecorderDeviceFollower
{
public:
    // `devices` and `worker` are the host's and outlive this.
    RecorderDeviceFollower(AudioDeviceManager& devices, CaptureUnitWorker& worker,
                           std::shared_ptr<AudioRecordingLogging> logger);
    RecorderDeviceFollower(const RecorderDeviceFollower&) = delete;
    RecorderDeviceFollower& operator=(const RecorderDeviceFollower&) = delete;

    // The host, once it is shared; its tasks keep it alive (the connected device's check only
    // while it reads the device list).
    void attach(std::weak_ptr<RecorderDeviceHost> host) { m_host = std::move(host); }

    void follow(const DeviceChangeEvent& event);
    // The recording's capture unit failed: the recording pauses and is announced as interrupted,
    // as a lost device when the unit died with its device.
    void unitFailed(const AudioRecordingError& error);

private:
    void deviceConnected(const AudioInputDevice& device);
    void deviceDisconnected(const AudioInputDevice& device);
    void defaultDeviceChanged(const AudioInputDevice& device);
    void dataSourceChanged(std::uint32_t deviceId);

    AudioDeviceManager& m_devices;
    CaptureUnitWorker& m_worker;
    std::shared_ptr<AudioRecordingLogging> m_logger;
    std::weak_ptr<RecorderDeviceHost> m_host;
};

} // namespace AudioRecordingKit
