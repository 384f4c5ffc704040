#pragma once

// The application's composition root: every capability's services, in the order launch registers
// them, and every capability's start-up plug-ins. main() composes the services before it makes
// the delegate, and the user interface on the first turn of the event loop, before the
// delegate's did-finish-launching.

#include "Startup/app_integration.h"

#include <memory>

namespace AppUI {
class UIContainer;
}
namespace fdn {
class ServiceContainer;
}

namespace vorela {

// Main thread, once, after the application object and before the delegate is made.
void composeApplication(fdn::ServiceContainer& services);

// Main thread, once, as launch completes: before any screen resolves a UI entry.
void composeUserInterface(fdn::ServiceContainer& services, AppUI::UIContainer& ui);

// A new plug-in object for `plugin` on every call, made by its capability over the container.
std::shared_ptr<AppIntegration> makeIntegration(fdn::ServiceContainer& services, AppIntegrationPlugin plugin);

// Gives "appIntegrationManager" its recipe: one manager over "appTelemetry" that makes each
// plug-in with `makeIntegration`. Before anything resolves the key.
void registerAppIntegrationManager(fdn::ServiceContainer& services);

} // namespace vorela
