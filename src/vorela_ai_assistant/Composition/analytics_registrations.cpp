#include "Composition/analytics_registrations.h"

#include "Startup/account_integrations.h"
#include "Startup/activation_integration.h"
#include "Startup/analytics_integrations.h"
#include "Startup/install_attribution_integration.h"

#include "Analytics/analytics_service_backend.h"
#include "Analytics/analytics_session_service.h"
#include "Analytics/environment_constants.h"
#include "Composition/authentication_module_entry.h"

#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QCoreApplication>

#include "Activation/activation_tracker.h"

#include "Analytics/analytics_service.h"
#include "Analytics/app_state_monitor.h"
#include "Analytics/growth_book_service.h"
#include "Analytics/growth_book_service_telemetry_reporter.h"
#include "Analytics/install_attribution_context_provider.h"
#include "Analytics/install_attribution_coordinator.h"
#include "Analytics/user_attributes_provider.h"
#include "Composition/telemetry_registrations.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/one_time_actions.h"
#include "Telemetry/Service/observability.h"

namespace vorela {

namespace {

// The flags' one raw event goes to product analytics.
class AnalyticsEventForwarder final : public AnalyticsEventLogging
{
public:
    explicit AnalyticsEventForwarder(std::shared_ptr<AnalyticsService> analytics) : m_analytics(std::move(analytics)) {}
    void logRawEvent(const QString& name, const std::map<QString, AnalyticsValue>& parameters) override
    {
        m_analytics->logRawEvent(name, parameters);
    }

private:
    std::shared_ptr<AnalyticsService> m_analytics;
};

} // namespace

std::shared_ptr<InstallAttributionCoordinator> makeInstallAttributionCoordinator(fdn::ServiceContainer& container)
{
    fdn::ServiceContainer* c = &container;
    auto sources = AppInstallAttributionLaunchContextProvider::applicationSources(
        [c] { return c->resolve(analyticsServiceKey); },
        [c] { return c->resolve(currentUserObserverKey)->currentUser(); },
        [c] { return *c->resolve(vendorIdentityKey); });
    return InstallAttributionCoordinator::makeDefault(
        *container.resolve(fdn::standardDefaultsKey), container.resolve(appObservabilityKey),
        std::make_shared<AppInstallAttributionLaunchContextProvider>(std::move(sources)));
}

std::shared_ptr<ActivationTracker> makeActivationTracker(fdn::ServiceContainer& container)
{
    const std::shared_ptr<fdn::UserDefaults> store = container.resolve(fdn::standardDefaultsKey);
    fdn::UserDefaults& defaults = *store;
    auto analytics = container.resolve(analyticsServiceKey);
    auto observability = std::make_shared<AppActivationObservability>(container.resolve(appObservabilityKey));
    return std::make_shared<ActivationTracker>(
        defaults, std::make_shared<FirstDictationActivationRule>(QStringLiteral("first_dictation")),
        std::move(analytics), std::move(observability),
        [store] { return OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *store); },
        [] { return QDateTime::currentDateTimeUtc(); });
}

void registerAnalyticsServices(fdn::ServiceContainer& container)
{
    container.replace<AnalyticsService>(analyticsServiceKey,
                                        [](fdn::ServiceContainer&) { return std::make_shared<AnalyticsService>(); });
    container.replace<AnalyticsSessionService>(analyticsSessionServiceKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<AnalyticsSessionService>(c.resolve(analyticsServiceKey),
                                                         Platform::systemWorkspaceNotifications());
    });
    container.replace<AppStateMonitor>(appStateMonitorKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<AppStateMonitor>(*c.resolve(fdn::notificationCenterKey));
    });
    container.replace<VendorIdentity>(vendorIdentityKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<VendorIdentity>(loadVendorIdentityForLaunch(*c.resolve(fdn::standardDefaultsKey)));
    });
    container.replace<RemoteFeatures>(remoteFeaturesKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<RemoteFeatures>(c.resolve(growthBookServiceKey));
    });
    container.replace<GrowthBookService>(growthBookServiceKey, [](fdn::ServiceContainer& c) {
        fdn::ServiceContainer* containerPtr = &c;
        auto resolveAnalytics = [containerPtr]() -> std::shared_ptr<AnalyticsEventLogging> {
            return std::make_shared<AnalyticsEventForwarder>(containerPtr->resolve(analyticsServiceKey));
        };
        // The client's jobs are short (its fetches wait on the network, not on the queue).
        GrowthBookService::Environment environment;
        environment.sharedThread = c.resolve(shortJobsThreadKey);
        return GrowthBookService::create(std::make_shared<AnonymousUserAttributesProvider>(),
                                         std::make_shared<GrowthBookServiceTelemetryReporter>(),
                                         std::move(resolveAnalytics), std::move(environment));
    });
}

std::shared_ptr<AppIntegration> makeFirebaseIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<FirebaseIntegration>(authenticationModule(services));
}

std::shared_ptr<AppIntegration> makeAnalyticsIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<AnalyticsIntegration>(
        services.resolve(analyticsServiceKey), services.resolve(analyticsSessionServiceKey),
        [authentication = authenticationModule(services)] { return authentication->currentUserInteractor(); },
        services.resolve(vendorIdentityKey)->id,
        std::make_shared<SegmentService>(EnvironmentConstants::segmentWriteKey()));
}

std::shared_ptr<AppIntegration> makeInstallAttributionIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<InstallAttributionIntegration>(
        *services.resolve(vendorIdentityKey),
        [&services] { return services.resolve(installAttributionCoordinatorKey); },
        *services.resolve(fdn::standardDefaultsKey));
}

std::shared_ptr<AppIntegration> makeActivationIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<ActivationIntegration>([&services] { return services.resolve(activationTrackerKey); },
                                                   *services.resolve(fdn::standardDefaultsKey),
                                                   QCoreApplication::arguments());
}

} // namespace vorela
