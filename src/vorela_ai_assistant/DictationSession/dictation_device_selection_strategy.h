#pragma once
// Which microphone dictation records from: the one the user saved in the dictation settings
// when it is connected, else an automatic choice (lid open: the built-in microphone; lid
// closed: an external default device), following later device changes only in automatic mode.

#include "AudioRecordingKit/managed_audio_recorder.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

// How the device of a selection was found: the user's saved device, or chosen automatically.
struct DictationRecorderSelectionMode
{
    struct Explicit
    {
        QString uid; // the saved device's uid
        bool operator==(const Explicit&) const = default;
    };
    struct Automatic
    {
        bool operator==(const Automatic&) const = default;
    };

    std::variant<Explicit, Automatic> value = Automatic{};

    bool isAutomatic() const { return std::holds_alternative<Automatic>(value); }
    bool operator==(const DictationRecorderSelectionMode&) const = default;
};

struct DictationRecorderSelection
{
    std::optional<AudioRecordingKit::AudioInputDevice> device;
    DictationRecorderSelectionMode mode;
    // The saved uid that none of the devices has.
    std::optional<QString> missingExplicitUID;

    friend bool operator==(const DictationRecorderSelection& a, const DictationRecorderSelection& b)
    {
        const bool sameDevice = (!a.device && !b.device) || (a.device && b.device && a.device->id == b.device->id);
        return sameDevice && a.mode == b.mode && a.missingExplicitUID == b.missingExplicitUID;
    }

    // The first device whose key (its uid, else its id in decimal) equals `uid` exactly; none for
    // an absent or empty uid.
    static std::optional<AudioRecordingKit::AudioInputDevice> deviceMatchingUID(
        const std::optional<QString>& uid, const std::vector<AudioRecordingKit::AudioInputDevice>& in);
    static std::optional<AudioRecordingKit::AudioInputDevice> firstDefaultDevice(
        const std::vector<AudioRecordingKit::AudioInputDevice>& in);
    static std::optional<AudioRecordingKit::AudioInputDevice> automaticFallbackDevice(
        const std::vector<AudioRecordingKit::AudioInputDevice>& in, bool isClamshellMode);
    static DictationRecorderSelection resolve(const std::optional<QString>& savedUID,
                                              const std::vector<AudioRecordingKit::AudioInputDevice>& devices,
                                              std::optional<AudioRecordingKit::AudioInputDevice> fallback);
};

// Keeps no state between selections: the saved microphone and the lid are read at each one.
class DictationDeviceSelectionStrategy final : public AudioRecordingKit::RecorderDeviceStrategy
{
public:
    // The saved microphone ("dictation.microphoneDeviceUID"; empty: none), read at each call.
    std::function<QCoro::Task<QString>()> microphoneDeviceUID;
    // True while a substitute recorder is in force: the strategy then makes no choice.
    std::function<bool()> overrideActive;
    // True while the lid is closed.
    std::function<QCoro::Task<bool>()> isClamshellMode;
    std::shared_ptr<AudioRecordingKit::AudioRecordingLogging> logger;

    QCoro::Task<AudioRecordingKit::DeviceSelectionOutcome> selectDevice(
        std::vector<AudioRecordingKit::AudioInputDevice> devices) const override;
};

} // namespace vorela
