#pragma once
// Small pieces the recorder's source files share: its logger, error text, and the default input
// device looked up on the worker thread.

#include "AudioRecordingKit/audio_device_manager.h"

#include "Foundation/log.h"

#include <exception>
#include <memory>
#include <optional>

namespace AudioRecordingKit::detail {

// "com.vorela.ai-assistant.AudioRecorder", made on first use and shared by every recorder.
const fdn::Logger& recorderLog();

// The error's message: the fixed text of a recording error, else what the exception says.
QString describe(std::exception_ptr error);

// The system's default input device, or none when it cannot be read, is id 0 or is unknown.
std::optional<AudioInputDevice> defaultDeviceQuietly(const AudioDeviceManager& manager);
// The same, throwing the device manager's error, noDevicesAvailable for id 0 and deviceNotFound
// for an id that names no device.
AudioInputDevice defaultDevice(const AudioDeviceManager& manager);

} // namespace AudioRecordingKit::detail
