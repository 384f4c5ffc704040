#include "AppUI/menu_bar_icon_style.h"

namespace AppUI {

const std::array<MenuBarIconStyle, 4>& allMenuBarIconStyles()
{
    static const std::array<MenuBarIconStyle, 4> all{MenuBarIconStyle::plain, MenuBarIconStyle::withPlay,
                                                     MenuBarIconStyle::withSpeed, MenuBarIconStyle::withWPM};
    return all;
}

QString rawValue(MenuBarIconStyle style)
{
    switch (style) {
    case MenuBarIconStyle::plain:
        return QStringLiteral("Vorela");
    case MenuBarIconStyle::withPlay:
        return QStringLiteral("Vorela + Play");
    case MenuBarIconStyle::withSpeed:
        return QStringLiteral("Vorela + 1.2x");
    case MenuBarIconStyle::withWPM:
        return QStringLiteral("Vorela + 240wpm");
    }
    return {};
}

QString title(MenuBarIconStyle style)
{
    return rawValue(style);
}

QString symbolName(MenuBarIconStyle style)
{
    switch (style) {
    case MenuBarIconStyle::plain:
        return QStringLiteral("waveform");
    case MenuBarIconStyle::withPlay:
        return QStringLiteral("play.fill");
    case MenuBarIconStyle::withSpeed:
        return QStringLiteral("gauge.with.dots.needle.33percent");
    case MenuBarIconStyle::withWPM:
        return QStringLiteral("text.word.spacing");
    }
    return {};
}

std::optional<MenuBarIconStyle> menuBarIconStyleFromRawValue(const QString& raw)
{
    for (MenuBarIconStyle style : allMenuBarIconStyles()) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

} // namespace AppUI
