#pragma once

// Product analytics and remote flags in the service container: the keys their modules declare
// without a recipe get theirs here, once, before anything resolves them.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class InstallAttributionCoordinator;

std::shared_ptr<InstallAttributionCoordinator> makeInstallAttributionCoordinator(fdn::ServiceContainer& container);

inline const fdn::Key<InstallAttributionCoordinator> installAttributionCoordinatorKey{
    QStringLiteral("installAttributionCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeInstallAttributionCoordinator};

void registerAnalyticsServices(fdn::ServiceContainer& container);

} // namespace vorela
