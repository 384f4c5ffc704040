#include "AppUI/menu_bar_icon_style.h"

#include "Foundation/raw_value.h"

namespace AppUI {

constexpr std::array<std::string_view, 4> fdnRawValues(const MenuBarIconStyle*)
{
    return {"Vorela", "Vorela + Play", "Vorela + 1.2x", "Vorela + 240wpm"};
}

const std::array<MenuBarIconStyle, 4>& allMenuBarIconStyles()
{
    static constexpr auto all = fdn::allCases<MenuBarIconStyle>();
    return all;
}

QString rawValue(MenuBarIconStyle style)
{
    return fdn::rawValue(style);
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
    return fdn::fromRawValue<MenuBarIconStyle>(raw);
}

} // namespace AppUI
