#pragma once
// The signed-in user's dictation settings.

#include "Settings/shortcut_defaults.h"
#include "Settings/user_settings_domain.h"

#include "DictationFlow/dictation_setting_value_types.h"
#include "ShortcutsKit/shortcut_events.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vorela {

using ShortcutsKit::ShortcutSetting;

class DictationUserSettings final : public UserSettingsGroup
{
public:
    DictationUserSettings();

    // Built once and shared with the shortcut settings providers; those of this process's
    // session (shortcut_defaults.h) unless a kind is named.
    static const ShortcutSetting& defaultHandsFreeShortcut();
    static const ShortcutSetting& defaultPasteLastTranscriptShortcut();
    static const ShortcutSetting& defaultHoldToDictateShortcut();
    static const ShortcutSetting& defaultHandsFreeShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultPasteLastTranscriptShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultHoldToDictateShortcut(ShortcutDefaultsKind kind);

    const SettingPtr<DictationFlow::DictationPillMode> pillMode;
    const SettingPtr<DictationFlow::DictationEngine> engine;
    const SettingPtr<bool> soundEffects;
    const SettingPtr<bool> autoCopy;
    const SettingPtr<bool> privacyMode;
    const SettingPtr<bool> polishEnabled;
    const SettingPtr<QDateTime> polishPausedUntil;
    const SettingPtr<bool> polishShowOnHover;
    const SettingPtr<QString> microphoneDeviceUID;
    const SettingPtr<double> inputVolumeLevel;
    const SettingPtr<bool> bluetoothTipSuppressed;
    const SettingPtr<double> bluetoothTipLastShownAt;
    const SettingPtr<bool> saveHistory;
    const SettingPtr<std::vector<double>> pillOrigin;
    const SettingPtr<std::vector<QString>> selectedLanguageCodes;
    const SettingPtr<ShortcutSetting> handsFreeShortcut;
    const SettingPtr<ShortcutSetting> pasteLastTranscriptShortcut;
    const SettingPtr<ShortcutSetting> holdToDictateShortcut;

    const std::vector<SettingPtr<ShortcutSetting>>& shortcutSettings() const { return m_shortcutSettings; }

private:
    struct Fields;
    explicit DictationUserSettings(Fields fields);
    std::vector<SettingPtr<ShortcutSetting>> m_shortcutSettings;
};

} // namespace vorela
