#pragma once

// Product analytics and remote flags in the service container: the keys their modules declare
// without a recipe get theirs here, once, before anything resolves them.

#include "Foundation/container.h"

namespace vorela {

void registerAnalyticsServices(fdn::ServiceContainer& container);

} // namespace vorela
