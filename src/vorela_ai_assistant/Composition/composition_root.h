#pragma once

// The application's composition root: every group of services, in the order launch registers
// them. main() composes the services before it makes the delegate, and the user interface on the
// first turn of the event loop, before the delegate's did-finish-launching.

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

} // namespace vorela
