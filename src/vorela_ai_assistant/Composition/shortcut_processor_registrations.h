#pragma once

// The shortcut processor in the service container: made once, on the main thread, over its own
// shortcut service from the shared factory. It does not listen until the shortcuts plug-in starts it.

#include "Shortcuts/shortcut_handlers_chain_factory.h"
#include "Shortcuts/shortcuts_processor.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<ShortcutsProcessor> makeShortcutsProcessor(fdn::ServiceContainer& container);

inline const fdn::Key<ShortcutsProcessor> shortcutsProcessorKey{
    QStringLiteral("shortcutsProcessor"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeShortcutsProcessor};

// What the processor's handlers are given: the container's entries, each resolved at its first
// use (the read-aloud interactor, the shell and the dictation road come after the processor), and
// the paste through the process's accessibility composition.
ShortcutHandlersChainFactory::Dependencies shortcutHandlerDependencies(fdn::ServiceContainer& container);

// Gives "mainShellCoordinator" the forwarder the shell's start adopts. Call before the
// application handler first asks for it.
void registerShortcutProcessorServices(fdn::ServiceContainer& container);

class AppIntegration;

// The start-up plug-ins of the shortcuts and of the advice on silent shortcuts.
std::shared_ptr<AppIntegration> makeShortcutsIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeStartupAdviceIntegration(fdn::ServiceContainer& services);

} // namespace vorela
