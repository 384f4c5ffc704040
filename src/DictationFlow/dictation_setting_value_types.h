#pragma once
// The small values of the user's dictation settings and the microphone situation. The engine and
// pill mode are held as texts in the stored settings; their decoders also accept the display
// titles and older engine names that earlier versions stored.

#include "Foundation/json.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace DictationFlow {

// Identified by their raw values.
enum class DictationEngine { vorelaCloud, parakeetMultilingual };

QString rawValue(DictationEngine engine);
QString displayName(DictationEngine engine);
// From the module's string table.
QString localizedTitle(DictationEngine engine);
// Exact raw values only.
std::optional<DictationEngine> dictationEngineFromRawValue(const QString& raw);
const std::array<DictationEngine, 2>& allDictationEngines();
// Throws fdn::DecodingError "Unknown DictationEngine: <text>".
DictationEngine decodeDictationEngine(const QJsonValue& value);

enum class DictationPillMode { showAlways, showDuringDictation, dontShow };

QString rawValue(DictationPillMode mode);
QString displayName(DictationPillMode mode);
QString localizedTitle(DictationPillMode mode);
std::optional<DictationPillMode> dictationPillModeFromRawValue(const QString& raw);
const std::array<DictationPillMode, 3>& allDictationPillModes();
// Throws fdn::DecodingError "Unknown DictationPillMode: <text>".
DictationPillMode decodeDictationPillMode(const QJsonValue& value);

// One input device as the audio service describes it; the pages only read it.
struct DictationAudioDevice
{
    // The UID passed to selectDevice and kept as the chosen microphone.
    QString id;
    QString name;
    bool isDefault = false;
    // Left out of the devices the user may pick.
    bool isVirtual = false;

    friend bool operator==(const DictationAudioDevice&, const DictationAudioDevice&) = default;
};

inline size_t qHash(const DictationAudioDevice& device, size_t seed = 0)
{
    return qHashMulti(seed, device.id, device.name, device.isDefault, device.isVirtual);
}

// Who chose a microphone; the settings service tells the rest of the application only about
// the user's own picks.
enum class DictationMicrophoneSelectionSource { automaticBinding, resetToDefaults, userPicker };

constexpr std::array<std::string_view, 3> fdnRawValues(const DictationMicrophoneSelectionSource*)
{
    return {"automatic_binding", "reset_to_defaults", "user_picker"};
}
QString rawValue(DictationMicrophoneSelectionSource source);
std::optional<DictationMicrophoneSelectionSource> dictationMicrophoneSelectionSourceFromRawValue(const QString& raw);

// The microphone problem in force; the settings state holds at most one.
enum class DictationMicrophoneWarning {
    clamshellModeBuiltInMicrophone,
    mutedInputDevice,
    savedMicrophoneUnavailable,
    microphonePermissionDenied,
    noInputDeviceAvailable,
};

} // namespace DictationFlow

template<>
struct std::hash<DictationFlow::DictationAudioDevice>
{
    size_t operator()(const DictationFlow::DictationAudioDevice& device) const noexcept
    {
        return DictationFlow::qHash(device);
    }
};

template<>
struct fdn::JsonCoding<DictationFlow::DictationEngine>
{
    static QJsonValue encode(DictationFlow::DictationEngine v, const JsonEncoder&)
    {
        return DictationFlow::rawValue(v);
    }
    static DictationFlow::DictationEngine decode(const QJsonValue& v, const JsonDecoder&)
    {
        return DictationFlow::decodeDictationEngine(v);
    }
};

template<>
struct fdn::JsonCoding<DictationFlow::DictationPillMode>
{
    static QJsonValue encode(DictationFlow::DictationPillMode v, const JsonEncoder&)
    {
        return DictationFlow::rawValue(v);
    }
    static DictationFlow::DictationPillMode decode(const QJsonValue& v, const JsonDecoder&)
    {
        return DictationFlow::decodeDictationPillMode(v);
    }
};
