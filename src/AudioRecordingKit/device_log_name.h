#pragma once
// How a microphone is named in logs: a Bluetooth device's name is the alias its owner gave it,
// often a person's name, so it is logged as its kind and a short hash of its uid instead.

#include "AudioRecordingKit/audio_input_device.h"

#include <QString>

namespace AudioRecordingKit {

// The device's name, or for a Bluetooth device "bluetoothHFP#" / "bluetoothA2DP#" followed by the
// first 8 hexadecimal digits of the SHA-256 of its uid (of its id when it has none).
QString deviceLogName(const AudioInputDevice& device);

} // namespace AudioRecordingKit
