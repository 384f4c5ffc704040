#pragma once
// The docked tray icon as a screen reader meets it: Qt gives the icon's widget in an XEmbed tray
// no name and no action. This names it by the icon's tooltip and makes it a button whose Press
// is the icon's left click and whose ShowMenu opens its menu. One tray icon a process.

class QSystemTrayIcon;

namespace vorela::statusbar {

// The icon the docked widget stands for; installs the accessible factory on first use.
void installTrayIconAccessible(QSystemTrayIcon& icon);

} // namespace vorela::statusbar
