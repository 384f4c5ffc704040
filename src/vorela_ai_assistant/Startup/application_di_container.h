#pragma once

// The start-up's plug-in manager, one per service container; the composition root gives it its
// recipe.

#include "Foundation/container.h"

namespace vorela {

class AppIntegrationManager;

inline const fdn::Key<AppIntegrationManager> appIntegrationManagerKey{
    QStringLiteral("appIntegrationManager"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
