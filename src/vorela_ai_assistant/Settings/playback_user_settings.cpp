#include "Settings/playback_user_settings.h"

namespace vorela {

using ShortcutsKit::DoubledModifierSpec;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeySide;
using ShortcutsKit::Modifier;
using ShortcutsKit::ModifierSpec;
using ShortcutsKit::ShortcutActivationType;

namespace {

QString playbackKey(const char* name)
{
    return QStringLiteral("playback.") + QLatin1String(name);
}

ShortcutSetting leftOptionTap(int keyCode)
{
    return ShortcutSetting{
        ShortcutActivationType::tap,
        KeyCombo::fromSpecs(keyCode, {ModifierSpec(Modifier::option, KeySide::left)}, std::nullopt, false),
        false,
        {ShortcutActivationType::tap}};
}

} // namespace

// Left Option with the key on X11; Ctrl+Alt with it where the desktop's portal takes the
// shortcuts (no side there).
#define VORELA_LEFT_OPTION_DEFAULT(name, keyCode)                                                                      \
    const ShortcutSetting& PlaybackUserSettings::name(ShortcutDefaultsKind kind)                                       \
    {                                                                                                                  \
        static const ShortcutSetting x11 = leftOptionTap(keyCode);                                                     \
        static const ShortcutSetting wayland{                                                                          \
            ShortcutActivationType::tap, portalChord(keyCode), false, {ShortcutActivationType::tap}};                  \
        return kind == ShortcutDefaultsKind::wayland ? wayland : x11;                                                  \
    }                                                                                                                  \
    const ShortcutSetting& PlaybackUserSettings::name()                                                                \
    {                                                                                                                  \
        return name(sessionShortcutDefaults());                                                                        \
    }
VORELA_LEFT_OPTION_DEFAULT(defaultPlayShortcut, 0)
VORELA_LEFT_OPTION_DEFAULT(defaultPauseShortcut, 12)
VORELA_LEFT_OPTION_DEFAULT(defaultScreenshotShortcut, 7)
VORELA_LEFT_OPTION_DEFAULT(defaultDecreaseSpeedShortcut, 1)
VORELA_LEFT_OPTION_DEFAULT(defaultIncreaseSpeedShortcut, 2)
VORELA_LEFT_OPTION_DEFAULT(defaultBackwardShortcut, 13)
VORELA_LEFT_OPTION_DEFAULT(defaultForwardShortcut, 14)
#undef VORELA_LEFT_OPTION_DEFAULT

const ShortcutSetting& PlaybackUserSettings::defaultPlayPauseShortcut()
{
    static const ShortcutSetting value{
        ShortcutActivationType::doubleTap,
        KeyCombo::fromSpecs(0, {}, DoubledModifierSpec(Modifier::option, KeySide::left), false),
        false,
        {ShortcutActivationType::hold, ShortcutActivationType::tap, ShortcutActivationType::doubleTap}};
    return value;
}

struct PlaybackUserSettings::Fields
{
    template<typename T>
    static SettingPtr<T> make(const char* name, T defaultValue)
    {
        return Setting<T>::create(playbackKey(name), std::move(defaultValue));
    }

    SettingPtr<ShortcutSetting> playShortcut = make("playShortcut", defaultPlayShortcut());
    SettingPtr<ShortcutSetting> pauseShortcut = make("pauseShortcut", defaultPauseShortcut());
    SettingPtr<ShortcutSetting> screenshotShortcut = make("screenshotShortcut", defaultScreenshotShortcut());
    SettingPtr<ShortcutSetting> decreaseSpeedShortcut = make("decreaseSpeedShortcut", defaultDecreaseSpeedShortcut());
    SettingPtr<ShortcutSetting> increaseSpeedShortcut = make("increaseSpeedShortcut", defaultIncreaseSpeedShortcut());
    SettingPtr<ShortcutSetting> backwardShortcut = make("backwardShortcut", defaultBackwardShortcut());
    SettingPtr<ShortcutSetting> forwardShortcut = make("forwardShortcut", defaultForwardShortcut());
    SettingPtr<ShortcutSetting> playPauseShortcut = make("playPauseShortcut", defaultPlayPauseShortcut());
    SettingPtr<bool> doubleTapOptionEnabled = make("doubleTapOptionEnabled", false);
    SettingPtr<qint64> ttsEngineRaw = make<qint64>("ttsEngine", 0);
    SettingPtr<QString> voiceId = make("voiceId", QStringLiteral("mervane"));
    SettingPtr<float> speedRate = make("speedRate", 1.0f);
    SettingPtr<bool> autoContinue = make("autoContinue", true);
    SettingPtr<bool> menuBarIntegrationEnabled = make("menuBarIntegrationEnabled", true);
    SettingPtr<bool> showPlayPauseInMenuBar = make("showPlayPauseInMenuBar", false);
    SettingPtr<bool> showSpeedInMenuBar = make("showSpeedInMenuBar", false);
    SettingPtr<bool> showSpeedAsWPM = make("showSpeedAsWPM", false);
    SettingPtr<bool> showSpeedTooltip = make("showSpeedTooltip", false);
    SettingPtr<bool> showLatencyTooltip = make("showLatencyTooltip", false);
    SettingPtr<bool> enqueueSelectedText = make("enqueueSelectedText", false);
    SettingPtr<bool> showMiniPlayer = make("showMiniPlayer", true);
    SettingPtr<double> autoHideMiniPlayerDelay = make("autoHideMiniPlayerDelay", 5.0);
    SettingPtr<bool> showSubtitles = make("showSubtitles", true);
    SettingPtr<bool> hideMiniPlayer = make("hideMiniPlayer", true);
    SettingPtr<bool> saveListeningHistory = make("saveListeningHistory", true);

    std::vector<std::shared_ptr<AnySettingStream>> all() const
    {
        return {playShortcut,
                pauseShortcut,
                screenshotShortcut,
                decreaseSpeedShortcut,
                increaseSpeedShortcut,
                backwardShortcut,
                forwardShortcut,
                playPauseShortcut,
                doubleTapOptionEnabled,
                ttsEngineRaw,
                voiceId,
                speedRate,
                autoContinue,
                menuBarIntegrationEnabled,
                showPlayPauseInMenuBar,
                showSpeedInMenuBar,
                showSpeedAsWPM,
                showSpeedTooltip,
                showLatencyTooltip,
                enqueueSelectedText,
                showMiniPlayer,
                autoHideMiniPlayerDelay,
                showSubtitles,
                hideMiniPlayer,
                saveListeningHistory};
    }
};

PlaybackUserSettings::PlaybackUserSettings() : PlaybackUserSettings(Fields{}) {}

PlaybackUserSettings::PlaybackUserSettings(Fields f)
    : UserSettingsGroup(f.all())
    , playShortcut(f.playShortcut)
    , pauseShortcut(f.pauseShortcut)
    , screenshotShortcut(f.screenshotShortcut)
    , decreaseSpeedShortcut(f.decreaseSpeedShortcut)
    , increaseSpeedShortcut(f.increaseSpeedShortcut)
    , backwardShortcut(f.backwardShortcut)
    , forwardShortcut(f.forwardShortcut)
    , playPauseShortcut(f.playPauseShortcut)
    , doubleTapOptionEnabled(f.doubleTapOptionEnabled)
    , ttsEngineRaw(f.ttsEngineRaw)
    , voiceId(f.voiceId)
    , speedRate(f.speedRate)
    , autoContinue(f.autoContinue)
    , menuBarIntegrationEnabled(f.menuBarIntegrationEnabled)
    , showPlayPauseInMenuBar(f.showPlayPauseInMenuBar)
    , showSpeedInMenuBar(f.showSpeedInMenuBar)
    , showSpeedAsWPM(f.showSpeedAsWPM)
    , showSpeedTooltip(f.showSpeedTooltip)
    , showLatencyTooltip(f.showLatencyTooltip)
    , enqueueSelectedText(f.enqueueSelectedText)
    , showMiniPlayer(f.showMiniPlayer)
    , autoHideMiniPlayerDelay(f.autoHideMiniPlayerDelay)
    , showSubtitles(f.showSubtitles)
    , hideMiniPlayer(f.hideMiniPlayer)
    , saveListeningHistory(f.saveListeningHistory)
    , m_shortcutSettings{playShortcut,          pauseShortcut,    screenshotShortcut, decreaseSpeedShortcut,
                         increaseSpeedShortcut, backwardShortcut, forwardShortcut,    playPauseShortcut}
{
}

namespace {
SettingPtr<bool> makeShareFailedSessionLogs()
{
    return Setting<bool>::create(QStringLiteral("general.shareFailedSessionLogs"), true);
}
} // namespace

GeneralUserSettings::GeneralUserSettings() : GeneralUserSettings(makeShareFailedSessionLogs()) {}

GeneralUserSettings::GeneralUserSettings(SettingPtr<bool> setting)
    : UserSettingsGroup({setting})
    , shareFailedSessionLogs(std::move(setting))
{
}

} // namespace vorela
