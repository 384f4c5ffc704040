#pragma once
// The tray item and status menu over the application's services: playback, the read-aloud
// interactor, accessibility, the signed-in user, dictation, the main window shell and analytics.

#include "StatusBar/status_bar_controller.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

// The English texts of the menu's keys, into the application's string table.
void registerStatusMenuStrings();

statusbar::MenuBarServices makeMenuBarServices(fdn::ServiceContainer& container);

// Made once when launch completes; it keeps the mini player's window manager.
std::unique_ptr<statusbar::StatusBarController> makeStatusBarController(fdn::ServiceContainer& container);

} // namespace vorela
