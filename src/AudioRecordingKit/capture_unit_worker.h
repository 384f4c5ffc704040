#pragma once
// The recorder's worker thread, "com.vorela.ai-assistant.AudioRecorder.worker": capture units are
// built, started and stopped there, and the device list read, each a blocking call that the main
// thread awaits. The stream reads on its own, so between recordings it holds no thread. Owned by
// the recorder, which destroys it last: the queue is joined while everything its jobs never
// touch is still there.

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_unit_recorder.h"

#include "Foundation/serial_queue.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace AudioRecordingKit {

class CaptureUnitWorker
{
public:
    CaptureUnitWorker(std::shared_ptr<Platform::AudioInput> input, std::shared_ptr<AudioDeviceManager> devices);
    CaptureUnitWorker(const CaptureUnitWorker&) = delete;
    CaptureUnitWorker& operator=(const CaptureUnitWorker&) = delete;

    // A unit set up for the device, not started; its errors are thrown.
    QCoro::Task<std::shared_ptr<AudioUnitRecorder>> build(std::uint32_t deviceId, double deviceRate, double targetRate,
                                                          int channels, int accumMs);
    QCoro::Task<void> start(std::shared_ptr<AudioUnitRecorder> unit);
    // A failing stop gives no tail.
    QCoro::Task<QByteArray> stop(std::shared_ptr<AudioUnitRecorder> unit);

    // The input devices; none when listing fails.
    QCoro::Task<std::optional<std::vector<AudioInputDevice>>> listDevices();
    // The same, empty when listing fails.
    QCoro::Task<std::vector<AudioInputDevice>> devices();
    // The system's default input (see `detail::defaultDeviceQuietly` and `detail::defaultDevice`).
    QCoro::Task<std::optional<AudioInputDevice>> defaultDeviceQuietly();
    QCoro::Task<AudioInputDevice> defaultDevice();
    // Whether the device is still listed; true when that cannot be read.
    QCoro::Task<bool> isListed(std::uint32_t deviceId);
    // `validator` when set, else the device manager's validation; its error is thrown.
    QCoro::Task<void> validate(AudioInputDevice device, std::function<void(const AudioInputDevice&)> validator);

private:
    std::shared_ptr<Platform::AudioInput> m_input;
    std::shared_ptr<AudioDeviceManager> m_devices;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace AudioRecordingKit
