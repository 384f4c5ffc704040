#include "Settings/dictation_user_settings.h"

#include <QTimeZone>

namespace vorela {

using DictationFlow::DictationEngine;
using DictationFlow::DictationPillMode;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeySide;
using ShortcutsKit::Modifier;
using ShortcutsKit::ModifierSpec;
using ShortcutsKit::ShortcutActivationType;

namespace {
QString dictationKey(const char* name)
{
    return QStringLiteral("dictation.") + QLatin1String(name);
}
} // namespace

const ShortcutSetting& DictationUserSettings::defaultHandsFreeShortcut(ShortcutDefaultsKind kind)
{
    static const ShortcutSetting x11{ShortcutActivationType::tap,
                                     KeyCombo::make(49, 0x20000),
                                     false,
                                     {ShortcutActivationType::tap, ShortcutActivationType::doubleTap}};
    static const ShortcutSetting wayland{ShortcutActivationType::tap,
                                         portalChord(4),
                                         false,
                                         {ShortcutActivationType::tap, ShortcutActivationType::doubleTap}};
    return kind == ShortcutDefaultsKind::wayland ? wayland : x11;
}

const ShortcutSetting& DictationUserSettings::defaultPasteLastTranscriptShortcut(ShortcutDefaultsKind kind)
{
    static const ShortcutSetting x11{ShortcutActivationType::tap,
                                     KeyCombo::fromSpecs(9,
                                                         {ModifierSpec(Modifier::control, KeySide::left),
                                                          ModifierSpec(Modifier::command, KeySide::left)},
                                                         std::nullopt, false),
                                     false,
                                     {ShortcutActivationType::tap}};
    static const ShortcutSetting wayland{
        ShortcutActivationType::tap, portalChord(9), false, {ShortcutActivationType::tap}};
    return kind == ShortcutDefaultsKind::wayland ? wayland : x11;
}

const ShortcutSetting& DictationUserSettings::defaultHoldToDictateShortcut(ShortcutDefaultsKind kind)
{
    static const ShortcutSetting x11{
        ShortcutActivationType::hold, KeyCombo::make(63, 0), false, {ShortcutActivationType::hold}};
    static const ShortcutSetting wayland{
        ShortcutActivationType::hold, portalChord(49), false, {ShortcutActivationType::hold}};
    return kind == ShortcutDefaultsKind::wayland ? wayland : x11;
}

const ShortcutSetting& DictationUserSettings::defaultHandsFreeShortcut()
{
    return defaultHandsFreeShortcut(sessionShortcutDefaults());
}

const ShortcutSetting& DictationUserSettings::defaultPasteLastTranscriptShortcut()
{
    return defaultPasteLastTranscriptShortcut(sessionShortcutDefaults());
}

const ShortcutSetting& DictationUserSettings::defaultHoldToDictateShortcut()
{
    return defaultHoldToDictateShortcut(sessionShortcutDefaults());
}

// The settings are made before the base class so that its list can hold them.
struct DictationUserSettings::Fields
{
    SettingPtr<DictationPillMode> pillMode = Setting<DictationPillMode>::create(dictationKey("pillMode"),
                                                                                DictationPillMode::showAlways);
    SettingPtr<DictationEngine> engine = Setting<DictationEngine>::create(dictationKey("engine"),
                                                                          DictationEngine::vorelaCloud);
    SettingPtr<bool> soundEffects = Setting<bool>::create(dictationKey("soundEffects"), true);
    SettingPtr<bool> autoCopy = Setting<bool>::create(dictationKey("autoCopy"), false);
    SettingPtr<bool> privacyMode = Setting<bool>::create(dictationKey("privacyMode"), false);
    SettingPtr<bool> polishEnabled = Setting<bool>::create(dictationKey("polishEnabled"), true);
    SettingPtr<QDateTime> polishPausedUntil = Setting<QDateTime>::create(
        dictationKey("polishPausedUntil"), QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));
    SettingPtr<bool> polishShowOnHover = Setting<bool>::create(dictationKey("polishShowOnHover"), true);
    SettingPtr<QString> microphoneDeviceUID = Setting<QString>::create(dictationKey("microphoneDeviceUID"), QString());
    SettingPtr<double> inputVolumeLevel = Setting<double>::create(dictationKey("inputVolumeLevel"), 1.0);
    SettingPtr<bool> bluetoothTipSuppressed = Setting<bool>::create(dictationKey("bluetoothTipSuppressed"), false);
    SettingPtr<double> bluetoothTipLastShownAt = Setting<double>::create(dictationKey("bluetoothTipLastShownAt"), 0.0);
    SettingPtr<bool> saveHistory = Setting<bool>::create(dictationKey("saveHistory"), true);
    SettingPtr<std::vector<double>> pillOrigin = Setting<std::vector<double>>::create(dictationKey("pillOrigin"), {});
    SettingPtr<std::vector<QString>> selectedLanguageCodes = Setting<std::vector<QString>>::create(
        dictationKey("languages"), {});
    SettingPtr<ShortcutSetting> handsFreeShortcut = Setting<ShortcutSetting>::create(dictationKey("handsFreeShortcut"),
                                                                                     defaultHandsFreeShortcut());
    SettingPtr<ShortcutSetting> pasteLastTranscriptShortcut = Setting<ShortcutSetting>::create(
        dictationKey("pasteLastTranscriptShortcut"), defaultPasteLastTranscriptShortcut());
    SettingPtr<ShortcutSetting> holdToDictateShortcut = Setting<ShortcutSetting>::create(
        dictationKey("holdToDictateShortcut"), defaultHoldToDictateShortcut());

    std::vector<std::shared_ptr<AnySettingStream>> all() const
    {
        // polishPausedUntil comes before polishEnabled here, unlike the field order.
        return {pillMode,
                engine,
                soundEffects,
                autoCopy,
                privacyMode,
                polishPausedUntil,
                polishEnabled,
                polishShowOnHover,
                microphoneDeviceUID,
                inputVolumeLevel,
                bluetoothTipSuppressed,
                bluetoothTipLastShownAt,
                saveHistory,
                pillOrigin,
                selectedLanguageCodes,
                handsFreeShortcut,
                pasteLastTranscriptShortcut,
                holdToDictateShortcut};
    }
};

DictationUserSettings::DictationUserSettings() : DictationUserSettings(Fields{}) {}

DictationUserSettings::DictationUserSettings(Fields f)
    : UserSettingsGroup(f.all())
    , pillMode(f.pillMode)
    , engine(f.engine)
    , soundEffects(f.soundEffects)
    , autoCopy(f.autoCopy)
    , privacyMode(f.privacyMode)
    , polishEnabled(f.polishEnabled)
    , polishPausedUntil(f.polishPausedUntil)
    , polishShowOnHover(f.polishShowOnHover)
    , microphoneDeviceUID(f.microphoneDeviceUID)
    , inputVolumeLevel(f.inputVolumeLevel)
    , bluetoothTipSuppressed(f.bluetoothTipSuppressed)
    , bluetoothTipLastShownAt(f.bluetoothTipLastShownAt)
    , saveHistory(f.saveHistory)
    , pillOrigin(f.pillOrigin)
    , selectedLanguageCodes(f.selectedLanguageCodes)
    , handsFreeShortcut(f.handsFreeShortcut)
    , pasteLastTranscriptShortcut(f.pasteLastTranscriptShortcut)
    , holdToDictateShortcut(f.holdToDictateShortcut)
    , m_shortcutSettings{handsFreeShortcut, pasteLastTranscriptShortcut, holdToDictateShortcut}
{
}

} // namespace vorela
