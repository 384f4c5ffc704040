#pragma once
// Microphones for tests: "Microphone <id>" with the uid "uid-<id>" and one channel.

#include "AudioRecordingKit/audio_input_device.h"

namespace AudioRecordingKit::testing {

inline AudioInputDevice testDevice(std::uint32_t id, AudioInputDeviceType type, bool isDefault = false)
{
    AudioInputDevice device;
    device.id = id;
    device.name = QStringLiteral("Microphone %1").arg(id);
    device.deviceType = type;
    device.isDefault = isDefault;
    device.channelCount = 1;
    device.uid = QStringLiteral("uid-%1").arg(id);
    return device;
}

} // namespace AudioRecordingKit::testing
