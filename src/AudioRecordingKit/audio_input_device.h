#pragma once
// A microphone as the recorder sees it.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace AudioRecordingKit {

enum class AudioInputDeviceType {
    builtIn,
    bluetoothHFP,
    bluetoothA2DP,
    usb,
    wired,
    aggregate,
    virtualDevice,
    continuityCapture,
    unknown
};

// The case name ("virtual" for virtualDevice).
QString caseName(AudioInputDeviceType type);

// Equal and hashed by `id` alone: the same device read twice is one device.
struct AudioInputDevice
{
    std::uint32_t id = 0;
    QString name;
    std::optional<QString> manufacturer;
    bool isDefault = false;
    AudioInputDeviceType deviceType = AudioInputDeviceType::unknown;
    std::optional<double> sampleRate;
    int channelCount = 0;
    // The persistent id the user's saved microphone refers to.
    std::optional<QString> uid;
    // Read for built-in devices only.
    std::optional<QString> activeDataSourceName;

    // Built in, and its data source (if any) is not an external or line-in jack.
    bool isInternalMicrophone() const;
    bool isNonPhysicalDevice() const;
    bool isContinuityDevice() const;
    bool isHeadphones() const;
    // The active data source's name for a built-in device that has one, else `name`.
    QString displayName() const;

    friend bool operator==(const AudioInputDevice& a, const AudioInputDevice& b) { return a.id == b.id; }
};

} // namespace AudioRecordingKit

template<>
struct std::hash<AudioRecordingKit::AudioInputDevice>
{
    std::size_t operator()(const AudioRecordingKit::AudioInputDevice& device) const noexcept
    {
        return std::hash<std::uint32_t>{}(device.id);
    }
};
