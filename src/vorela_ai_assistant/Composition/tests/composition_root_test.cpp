// The start-up plug-ins as the composition root makes them: each from its capability's maker,
// under one shared manager.
#include "Composition/composition_root.h"

#include "Startup/account_integrations.h"
#include "Startup/app_integration_manager.h"
#include "Startup/application_di_container.h"
#include "Startup/on_device_model_integrations.h"

#include "Analytics/app_state_monitor.h"
#include "Composition/telemetry_registrations.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/container.h"
#include "Foundation/notification_center.h"
#include "Foundation/raw_value.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace vorela {

namespace {

class SilentTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent&) override {}
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}
};

} // namespace

TEST(ApplicationDIContainerTest, ThePluginManagerIsMadeOnce)
{
    fdn::ServiceContainer services;
    registerAppIntegrationManager(services);
    services.replaceInstance<AppTelemetry>(appTelemetryKey, std::make_shared<SilentTelemetry>());
    auto first = services.resolve(appIntegrationManagerKey);
    auto second = services.resolve(appIntegrationManagerKey);
    EXPECT_EQ(first, second);
}

// The plug-ins made without any service, and the monitor's over its one, are each their own kind.
TEST(CompositionRootPlugins, EachPlugInIsMadeByItsOwnCapabilityMaker)
{
    fdn::NotificationCenter center;
    fdn::ServiceContainer services;
    services.replaceInstance<AppStateMonitor>(appStateMonitorKey, std::make_shared<AppStateMonitor>(center));
    const struct
    {
        AppIntegrationPlugin plugin;
        std::type_index kind;
    } cases[] = {
        {AppIntegrationPlugin::firebase, typeid(FirebaseIntegration)},
        {AppIntegrationPlugin::authentication, typeid(AuthenticationIntegration)},
        {AppIntegrationPlugin::aiModels, typeid(ParakeetModelIntegration)},
        {AppIntegrationPlugin::legacyModelCleanup, typeid(LegacyModelCleanupIntegration)},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<AppIntegration> made = makeIntegration(services, c.plugin);
        ASSERT_NE(made, nullptr) << fdn::rawValue(c.plugin).toStdString();
        EXPECT_EQ(std::type_index(typeid(*made)), c.kind) << fdn::rawValue(c.plugin).toStdString();
        EXPECT_NE(makeIntegration(services, c.plugin), made) << "a new object at every call";
    }
    services.reset();
}

TEST(ParakeetModelIntegration, TheMadePlugInStartsTheSharedMonitorAtItsDelayedStartOnly)
{
    fdn::NotificationCenter center;
    auto monitor = std::make_shared<AppStateMonitor>(center);
    fdn::ServiceContainer services;
    services.replaceInstance<AppStateMonitor>(appStateMonitorKey, monitor);

    const auto integration = makeIntegration(services, AppIntegrationPlugin::aiModels);
    ASSERT_NE(dynamic_cast<ParakeetModelIntegration*>(integration.get()), nullptr);
    EXPECT_EQ(integration->onInit().kind, AppIntegrationInitResult::Kind::proceed);
    EXPECT_FALSE(monitor->isStarted());

    fdn::testing::runTask(integration->onDelayedInit());
    EXPECT_TRUE(monitor->isStarted());

    // Started, it passes activations on.
    int activations = 0;
    auto stream = monitor->activations();
    auto counting = fdn::spawn(
        fdn::mainExecutor(),
        [&activations, stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
            for (;;) {
                // Stored first: g++ 12 miscompiles a co_await used directly in a condition.
                const auto activation = co_await stream.next(token);
                if (!activation)
                    break;
                ++activations;
            }
        });
    fdn::testing::runUntilIdle();
    center.post(AppStateMonitor::applicationDidBecomeActiveNotification);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(activations, 1);

    integration->willTerminate();
    EXPECT_TRUE(monitor->isStarted()) << "it runs for the rest of the process";
    counting.cancel();
    fdn::testing::runUntilIdle();
    services.reset();
}

} // namespace vorela
