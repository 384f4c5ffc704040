#pragma once

// `vorela --action NAME`: the later launch hands the action to the running instance, which does
// what the global shortcut of that action does. For desktops whose own keyboard settings run
// commands where Vorela cannot listen for shortcuts itself.

#include "command_line.h"

namespace fdn {
class ServiceContainer;
}

namespace vorela {

// The later launch: hands `action` over and exits. 0 once the running instance took it; 1,
// with a line on standard error, when none runs or it did not take it.
int deliverCommandAction(int argc, char** argv, CommandAction action);

// The running instance: the shortcut's action, once the user is signed in and set up (until
// then a notice says what to do first). Main thread.
void performCommandAction(fdn::ServiceContainer& services, CommandAction action);

} // namespace vorela
