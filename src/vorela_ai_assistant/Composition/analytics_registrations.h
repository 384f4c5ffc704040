#pragma once

// Product analytics and remote flags in the service container: the keys their modules declare
// without a recipe get theirs here, once, before anything resolves them.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class ActivationTracker;
class InstallAttributionCoordinator;

std::shared_ptr<InstallAttributionCoordinator> makeInstallAttributionCoordinator(fdn::ServiceContainer& container);

inline const fdn::Key<InstallAttributionCoordinator> installAttributionCoordinatorKey{
    QStringLiteral("installAttributionCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeInstallAttributionCoordinator};

// Over the standard user defaults; onboarding is read from its one-time flag at every call.
std::shared_ptr<ActivationTracker> makeActivationTracker(fdn::ServiceContainer& container);

inline const fdn::Key<ActivationTracker> activationTrackerKey{
    QStringLiteral("activationTracker"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeActivationTracker};

void registerAnalyticsServices(fdn::ServiceContainer& container);

class AppIntegration;

// The start-up plug-ins of product analytics, install attribution and activation.
std::shared_ptr<AppIntegration> makeFirebaseIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeAnalyticsIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeInstallAttributionIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeActivationIntegration(fdn::ServiceContainer& services);

} // namespace vorela
