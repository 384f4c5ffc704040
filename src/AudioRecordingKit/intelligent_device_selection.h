#pragma once
// Which microphone to use when none is asked for: a headset or an external microphone before the
// built-in one, never a phone's microphone reached over the network.

#include "AudioRecordingKit/audio_input_device.h"
#include "AudioRecordingKit/audio_recording_values.h"

#include <memory>
#include <optional>

namespace AudioRecordingKit {

// Smaller ranks first in the device picker.
int sortPriority(AudioInputDeviceType type);

// Stable: devices of equal priority keep their order.
std::vector<AudioInputDevice> sortedForPicker(std::vector<AudioInputDevice> devices);

class DeviceSelectionStrategy
{
public:
    virtual ~DeviceSelectionStrategy() = default;
    // None means: use the system's default input.
    virtual std::optional<AudioInputDevice> selectDevice(const std::vector<AudioInputDevice>& devices) const = 0;
};

class IntelligentDeviceSelection final : public DeviceSelectionStrategy
{
public:
    explicit IntelligentDeviceSelection(std::shared_ptr<AudioRecordingLogging> logger = nullptr)
        : logger(std::move(logger))
    {
    }

    std::optional<AudioInputDevice> selectDevice(const std::vector<AudioInputDevice>& devices) const override;

    std::shared_ptr<AudioRecordingLogging> logger;
};

// What an application's recorder strategy answers: the device to record from (none: no particular
// device) and whether the recorder follows the system's device changes instead of staying on it.
struct DeviceSelectionOutcome
{
    DeviceSelectionOutcome(std::optional<AudioInputDevice> device, bool followsDeviceChanges)
        : device(std::move(device))
        , followsDeviceChanges(followsDeviceChanges)
    {
    }

    std::optional<AudioInputDevice> device;
    bool followsDeviceChanges;
};

} // namespace AudioRecordingKit
