#include "SettingsPages/menu_bar_display_option.h"

namespace vorela::settings_pages {

const std::array<MenuBarDisplayOption, 4>& allMenuBarDisplayOptions()
{
    return AppUI::allMenuBarIconStyles();
}

int optionRawValue(MenuBarDisplayOption option)
{
    return static_cast<int>(option);
}

std::optional<MenuBarDisplayOption> menuBarDisplayOptionFromRawValue(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<MenuBarDisplayOption>(raw);
}

QString analyticsName(MenuBarDisplayOption option)
{
    switch (option) {
    case MenuBarDisplayOption::plain:
        return QStringLiteral("icon_only");
    case MenuBarDisplayOption::withPlay:
        return QStringLiteral("with_play");
    case MenuBarDisplayOption::withSpeed:
        return QStringLiteral("with_play_and_speed");
    case MenuBarDisplayOption::withWPM:
        return QStringLiteral("with_play_and_wpm");
    }
    return {};
}

QString captionKey(MenuBarDisplayOption option)
{
    switch (option) {
    case MenuBarDisplayOption::plain:
        return QStringLiteral("settings.general.menuBarDisplay.iconOnly");
    case MenuBarDisplayOption::withPlay:
        return QStringLiteral("settings.general.menuBarDisplay.iconAndPlay");
    case MenuBarDisplayOption::withSpeed:
        return QStringLiteral("settings.general.menuBarDisplay.iconPlayAndSpeed");
    case MenuBarDisplayOption::withWPM:
        return QStringLiteral("settings.general.menuBarDisplay.iconPlayAndWPM");
    }
    return {};
}

MenuBarDisplayOption menuBarDisplayOption(bool showPlayPause, bool showSpeed, bool speedAsWPM)
{
    if (!showPlayPause)
        return MenuBarDisplayOption::plain;
    if (!showSpeed)
        return MenuBarDisplayOption::withPlay;
    return speedAsWPM ? MenuBarDisplayOption::withWPM : MenuBarDisplayOption::withSpeed;
}

QVariantMap MenuBarDisplayPreviewConfiguration::toVariantMap() const
{
    return {
        {QStringLiteral("leadingIcon"), leadingIcon},
        {QStringLiteral("playPauseIcon"), playPauseIcon.value_or(QString())},
        {QStringLiteral("showsBufferingSpinner"), showsBufferingSpinner},
        {QStringLiteral("statusText"), statusText.value_or(QString())},
        {QStringLiteral("hasStatusText"), statusText.has_value()},
    };
}

MenuBarDisplayPreviewConfiguration menuBarPreview(MenuBarDisplayOption option, PreviewPlaybackState state,
                                                  float speedRate, bool accessGranted,
                                                  const SpeedTextFunction& speedText)
{
    MenuBarDisplayPreviewConfiguration preview;
    preview.leadingIcon = accessGranted ? QStringLiteral("icon.vorela.vector.20x16")
                                        : QStringLiteral("icon.exclamation.circle.vector.16");
    const bool buffering = state == PreviewPlaybackState::buffering;
    if (option != MenuBarDisplayOption::plain && !buffering) {
        preview.playPauseIcon = state == PreviewPlaybackState::playing ? QStringLiteral("icon.pause.fill.vector.16")
                                                                       : QStringLiteral("icon.play.fill.vector.16");
    }
    preview.showsBufferingSpinner = buffering;
    if ((option == MenuBarDisplayOption::withSpeed || option == MenuBarDisplayOption::withWPM) && speedText)
        preview.statusText = speedText(speedRate, option == MenuBarDisplayOption::withWPM);
    return preview;
}

} // namespace vorela::settings_pages
