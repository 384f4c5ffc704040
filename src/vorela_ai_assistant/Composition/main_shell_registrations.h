#pragma once

// The signed-in main window shell over the service container: its dictation pages on a new set
// of the dictation adapters, product analytics, and the page slots other modules fill (settings,
// account, Home, listening, grammar polish, shortcuts, the dialogs): each stays its designed
// empty state until the module that makes it registers a maker in `MainShellSlotMakers`.

#include "MainShell/main_content_slots.h"
#include "MainShellContracts/main_shell_coordinator.h"

#include "Foundation/container.h"
#include "Foundation/stream.h"

#include <functional>
#include <memory>

namespace DictationFlow {
class DictationFlow;
}

namespace vorela {

class MainShell;

// Registered by the main window shell's start (`publishMainShell`); resolving it before that stops
// the process.
inline const fdn::Key<MainShellCoordinator> mainShellCoordinatorKey{
    QStringLiteral("mainShellCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

// The signed-in shell's dictation module, for the status menu's microphone entries; empty before
// the shell starts and once it has gone.
struct ActiveDictationFlow
{
    std::weak_ptr<DictationFlow::DictationFlow> flow;
};

inline const fdn::Key<ActiveDictationFlow> activeDictationFlowKey{
    QStringLiteral("activeDictationFlow"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<ActiveDictationFlow>(); }};

// Makers of the content slots; each module that builds a page fills its own member.
struct MainShellSlotMakers
{
    MainContentSlots slots;
    std::function<std::shared_ptr<ReportProblemStarting>()> reportProblem;
    std::function<bool()> isGrammarPolishAvailable;
    std::function<fdn::AsyncStream<bool>()> grammarPolishAvailability;
};

inline const fdn::Key<MainShellSlotMakers> mainShellSlotMakersKey{
    QStringLiteral("mainShellSlotMakers"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<MainShellSlotMakers>(); }};

// A new shell for the signed-in user; nothing shown or registered until its start. On X11 its
// first window is built when `scheduleFirstWindow` runs it and takes no focus from another
// application in front then; elsewhere, or without a schedule, at its start.
std::shared_ptr<MainShell> makeMainShell(fdn::ServiceContainer& container,
                                         std::function<void(std::function<void()>)> scheduleFirstWindow = {});

// A starting shell in `container`: the current one behind "mainShellCoordinator" (the forwarder
// made and resolved at the first start, so the tray finds the entry before anyone asked for it)
// and its dictation module as "activeDictationFlow".
void publishMainShell(fdn::ServiceContainer& container, const std::shared_ptr<MainShell>& shell);

class ApplicationCoordinatorIntegration;

// Over the authentication module's current user, the onboarding flag and the signed-in
// shell above; registered in the application container by the delegate.
// The first window, onboarding's or (on X11) the signed-in main window, is built when
// `scheduleWindow` runs it (none: at once), after launch's ready.
std::shared_ptr<ApplicationCoordinatorIntegration> makeApplicationCoordinator(
    fdn::ServiceContainer& services, std::function<void(std::function<void()>)> scheduleWindow = {});

// The main window's pages in launch order: the settings, account and spoken-languages pages and
// the accessibility sheet; the shortcuts and listening pages; "reportProblemService",
// "grammarPolishRemoteGate" and "grammarPolishAnalytics".
void registerMainWindow(fdn::ServiceContainer& container);

} // namespace vorela
