#pragma once

// The keys of the application's second container (made by main): what belongs to start-up rather
// than to a feature. The coordinator's key joins it with the coordinator.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AppIntegrationManager;

std::shared_ptr<AppIntegrationManager> makeAppIntegrationManager(fdn::ServiceContainer& container);

inline const fdn::Key<AppIntegrationManager> appIntegrationManagerKey{
    QStringLiteral("appIntegrationManager"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeAppIntegrationManager};

} // namespace vorela
