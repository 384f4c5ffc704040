#pragma once

// The signed-in user's side in the service container: the per-user database accessor and the
// account session behind "currentUserObserver".

#include "Foundation/container.h"

namespace vorela {

void registerAccountServices(fdn::ServiceContainer& container);

} // namespace vorela
