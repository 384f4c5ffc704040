#pragma once
// The signed-in user's read-aloud settings, with the playback shortcuts, and the general ones.

#include "Settings/shortcut_defaults.h"
#include "Settings/user_settings_domain.h"

#include "ShortcutsKit/shortcut_events.h"

#include <QString>

#include <vector>

namespace vorela {

using ShortcutsKit::ShortcutSetting;

class PlaybackUserSettings final : public UserSettingsGroup
{
public:
    PlaybackUserSettings();

    // Built once and shared with the playback shortcut settings provider; those of this
    // process's session (shortcut_defaults.h) unless a kind is named.
    static const ShortcutSetting& defaultPlayShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultPauseShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultScreenshotShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultDecreaseSpeedShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultIncreaseSpeedShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultBackwardShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultForwardShortcut(ShortcutDefaultsKind kind);
    static const ShortcutSetting& defaultPlayShortcut();
    static const ShortcutSetting& defaultPauseShortcut();
    static const ShortcutSetting& defaultScreenshotShortcut();
    static const ShortcutSetting& defaultDecreaseSpeedShortcut();
    static const ShortcutSetting& defaultIncreaseSpeedShortcut();
    static const ShortcutSetting& defaultBackwardShortcut();
    static const ShortcutSetting& defaultForwardShortcut();
    static const ShortcutSetting& defaultPlayPauseShortcut();

    const SettingPtr<ShortcutSetting> playShortcut;
    const SettingPtr<ShortcutSetting> pauseShortcut;
    const SettingPtr<ShortcutSetting> screenshotShortcut;
    const SettingPtr<ShortcutSetting> decreaseSpeedShortcut;
    const SettingPtr<ShortcutSetting> increaseSpeedShortcut;
    const SettingPtr<ShortcutSetting> backwardShortcut;
    const SettingPtr<ShortcutSetting> forwardShortcut;
    const SettingPtr<ShortcutSetting> playPauseShortcut;
    const SettingPtr<bool> doubleTapOptionEnabled;
    const SettingPtr<qint64> ttsEngineRaw;
    const SettingPtr<QString> voiceId;
    const SettingPtr<float> speedRate;
    const SettingPtr<bool> autoContinue;
    const SettingPtr<bool> menuBarIntegrationEnabled;
    const SettingPtr<bool> showPlayPauseInMenuBar;
    const SettingPtr<bool> showSpeedInMenuBar;
    const SettingPtr<bool> showSpeedAsWPM;
    const SettingPtr<bool> showSpeedTooltip;
    const SettingPtr<bool> showLatencyTooltip;
    const SettingPtr<bool> enqueueSelectedText;
    const SettingPtr<bool> showMiniPlayer;
    const SettingPtr<double> autoHideMiniPlayerDelay;
    const SettingPtr<bool> showSubtitles;
    const SettingPtr<bool> hideMiniPlayer;
    const SettingPtr<bool> saveListeningHistory;

    const std::vector<SettingPtr<ShortcutSetting>>& shortcutSettings() const { return m_shortcutSettings; }

private:
    struct Fields;
    explicit PlaybackUserSettings(Fields fields);
    std::vector<SettingPtr<ShortcutSetting>> m_shortcutSettings;
};

class GeneralUserSettings final : public UserSettingsGroup
{
public:
    GeneralUserSettings();

    const SettingPtr<bool> shareFailedSessionLogs;

private:
    explicit GeneralUserSettings(SettingPtr<bool> shareFailedSessionLogs);
};

} // namespace vorela
