#pragma once

// The start-up's plug-in manager, made once per service container from its telemetry.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AppIntegrationManager;

std::shared_ptr<AppIntegrationManager> makeAppIntegrationManager(fdn::ServiceContainer& container);

inline const fdn::Key<AppIntegrationManager> appIntegrationManagerKey{
    QStringLiteral("appIntegrationManager"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeAppIntegrationManager};

} // namespace vorela
