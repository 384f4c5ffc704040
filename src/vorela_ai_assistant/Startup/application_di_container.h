#pragma once

// The application's second container: what belongs to start-up rather than to a feature. Works
// like the service container; the coordinator's key joins it with the coordinator.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AppIntegrationManager;

class ApplicationDIContainer
{
public:
    static fdn::ServiceContainer& shared();
};

std::shared_ptr<AppIntegrationManager> makeAppIntegrationManager(fdn::ServiceContainer& container);

inline const fdn::Key<AppIntegrationManager> appIntegrationManagerKey{
    QStringLiteral("appIntegrationManager"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeAppIntegrationManager};

} // namespace vorela
