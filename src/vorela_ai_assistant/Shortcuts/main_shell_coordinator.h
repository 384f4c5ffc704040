#pragma once
// The least of the main window shell that the shortcuts reach: show the window, move it to a
// page, and count the settings opening. The shell implements it and registers the entry.

#include "Foundation/container.h"

#include <memory>
#include <optional>

namespace vorela {

enum class AppRoute { dictation, home, textToSpeech, grammarPolish, shortcuts, settings, account };

// Main thread.
class MainWindowController
{
public:
    virtual ~MainWindowController() = default;
    // Creates the main window on first use or reveals the existing one.
    virtual void showWindow() = 0;
};

// Main thread.
class AppNavigationModel
{
public:
    virtual ~AppNavigationModel() = default;
    virtual void navigate(AppRoute route, std::optional<AppRoute> trailParent) = 0;
};

// Main thread.
class MainShellCoordinator
{
public:
    virtual ~MainShellCoordinator() = default;
    // None until the shell has built its window controller.
    virtual std::shared_ptr<MainWindowController> mainWindowController() const = 0;
    virtual AppNavigationModel& navigation() = 0;
    // Sends "settings_opened" and "settings_tab_opened".
    virtual void trackSettingsOpened() = 0;
};

// Registered by the main window shell; resolving it before that stops the process.
inline const fdn::Key<MainShellCoordinator> mainShellCoordinatorKey{
    QStringLiteral("mainShellCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
