#pragma once
// The four looks of the status item as the settings page offers them, and what each miniature
// shows for the live playback state.

#include "AppUI/menu_bar_icon_style.h"

#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

namespace vorela::settings_pages {

// The landed icon styles: plain = icon only, withPlay, withSpeed = play and multiplier,
// withWPM = play and words per minute. The integer is the declaration order.
using MenuBarDisplayOption = AppUI::MenuBarIconStyle;

const std::array<MenuBarDisplayOption, 4>& allMenuBarDisplayOptions();
int optionRawValue(MenuBarDisplayOption option);
// 0 to 3 only.
std::optional<MenuBarDisplayOption> menuBarDisplayOptionFromRawValue(int raw);
// "icon_only", "with_play", "with_play_and_speed", "with_play_and_wpm".
QString analyticsName(MenuBarDisplayOption option);
// The string-table key of the option's caption.
QString captionKey(MenuBarDisplayOption option);

// The stored flags read as one option.
MenuBarDisplayOption menuBarDisplayOption(bool showPlayPause, bool showSpeed, bool speedAsWPM);

enum class PreviewPlaybackState { idle, playing, paused, buffering };

struct MenuBarDisplayPreviewConfiguration
{
    QString leadingIcon;
    std::optional<QString> playPauseIcon;
    bool showsBufferingSpinner = false;
    std::optional<QString> statusText;

    friend bool operator==(const MenuBarDisplayPreviewConfiguration&,
                           const MenuBarDisplayPreviewConfiguration&) = default;
    QVariantMap toVariantMap() const;
};

// The status item's speed label: (rate, as words per minute) -> text.
using SpeedTextFunction = std::function<QString(float rate, bool asWordsPerMinute)>;

MenuBarDisplayPreviewConfiguration menuBarPreview(MenuBarDisplayOption option, PreviewPlaybackState state,
                                                  float speedRate, bool accessGranted,
                                                  const SpeedTextFunction& speedText);

} // namespace vorela::settings_pages
