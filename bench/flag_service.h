// The flag service's stand-in at the configuration's address: the end-to-end tests' own.
#pragma once

#include "vorela_ai_assistant/app/tests/flag_service.h"

namespace bench {

using vorela::e2e::ReachableFlagService;

} // namespace bench
