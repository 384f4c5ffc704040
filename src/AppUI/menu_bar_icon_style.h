#pragma once
// How the status item looks; its raw value is what the settings store.

#include <QString>

#include <array>
#include <optional>

namespace AppUI {

enum class MenuBarIconStyle { plain, withPlay, withSpeed, withWPM };

const std::array<MenuBarIconStyle, 4>& allMenuBarIconStyles();
// Also the title shown to the user: "Vorela", "Vorela + Play", "Vorela + 1.2x", "Vorela + 240wpm".
QString rawValue(MenuBarIconStyle style);
QString title(MenuBarIconStyle style);
QString symbolName(MenuBarIconStyle style);
// Exact raw values only.
std::optional<MenuBarIconStyle> menuBarIconStyleFromRawValue(const QString& raw);

} // namespace AppUI
