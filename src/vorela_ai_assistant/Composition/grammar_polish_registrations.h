#pragma once

// The grammar polish overlay in the service container: "grammarPolishOverlayFactory", which
// makes the overlay's view models and its four floating panels for the controller. Made on
// first resolve on the main thread; nothing is shown until the controller shows it.

#include "Foundation/container.h"

namespace vorela {

void registerGrammarPolishOverlayServices(fdn::ServiceContainer& container);

} // namespace vorela
