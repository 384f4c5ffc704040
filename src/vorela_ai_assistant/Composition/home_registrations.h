#pragma once

// Home over the application: the one session cache, and the maker of the Home integration the
// signed-in shell creates when it starts.

#include "Home/home_flow_integration.h"
#include "Home/home_session_cache.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

inline const fdn::Key<HomeSessionCache> homeSessionCacheKey{
    QStringLiteral("homeSessionCache"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    [](fdn::ServiceContainer&) { return std::make_shared<HomeSessionCache>(); }};

// A new integration with the shell's problem report and settings navigation.
std::shared_ptr<HomeFlowIntegration> makeHomeFlowIntegration(fdn::ServiceContainer& container);

} // namespace vorela
