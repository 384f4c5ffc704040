#include "Composition/telemetry_registrations.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/account_registrations.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/network_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Startup/analytics_integrations.h"
#include "Startup/operational_telemetry_integration.h"
#include "Startup/sentry_integration.h"
#include "Startup/telemetry_integration.h"

#include "Analytics/analytics_service.h"
#include "Screenshot/screenshot_permission.h"
#include "Settings/current_user_observing_service.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AudioRecordingKit/managed_audio_recorder.h"
#include "Composition/authentication_module_entry.h"

#include "Analytics/growth_book_service.h"
#include "Analytics/install_attribution_coordinator.h"
#include "Telemetry/remote_features.h"
#include "ProblemReports/local_diagnostics_store.h"
#include "Telemetry/CrashReporting/crashlytics_service.h"
#include "Telemetry/CrashReporting/sentry_runtime_configuration.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/app_environment.h"
#include "Telemetry/Service/app_health_configuration.h"
#include "Telemetry/Service/app_health_measurement_store.h"
#include "Telemetry/Service/app_health_monitor.h"
#include "Telemetry/Service/process_resource_sampling.h"
#include "Telemetry/Service/app_telemetry.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/telemetry_sinks.h"

#include "OnlineServices/CrashReporting/crashlytics_client.h"

#include "Foundation/bundle.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/shutdown.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QJsonObject>
#include <QProcessEnvironment>

namespace vorela {

namespace {

// The build-configuration keys stand where the other desktop keeps its bundle property list.
QJsonObject buildPropertyList()
{
    QJsonObject list;
    for (const QString& key : fdn::Bundle::configKeys())
        list.insert(key, fdn::Bundle::configValue(key));
    return list;
}

SentryRuntimeConfiguration::Environment processEnvironment()
{
    SentryRuntimeConfiguration::Environment environment;
    const auto system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

AppEnvironmentContext environmentContext(fdn::ServiceContainer& container)
{
    return currentAppEnvironment(container.resolve(vendorIdentityKey)->id);
}

} // namespace

std::shared_ptr<LocalDiagnosticsStore> makeLocalDiagnosticsStore(fdn::ServiceContainer& container)
{
    auto store = std::make_shared<LocalDiagnosticsStore>(
        fdn::Executor::strandOf(container.resolve(shortJobsThreadKey),
                                QStringLiteral("com.vorela.LocalDiagnosticsStore")),
        container.resolve(fdn::notificationCenterKey));
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::databases, QStringLiteral("LocalDiagnosticsStore"),
                                         fdn::stepWhileAlive(store, &LocalDiagnosticsStore::close));
    return store;
}

std::shared_ptr<SentryServicing> makeSentryService(fdn::ServiceContainer& container)
{
    const auto features = container.resolve(remoteFeaturesKey);
    auto configuration = SentryRuntimeConfiguration::resolve(
        buildPropertyList(), processEnvironment(), *container.resolve(fdn::standardDefaultsKey),
        features->value(RemoteFeatures::sentryTracesSampleRate), features->value(RemoteFeatures::sentryLogsEnabled),
        features->value(RemoteFeatures::sentryLogsMinLevel), features->value(RemoteFeatures::sentryLogDropPrefixes));
    auto service = std::make_shared<SentryService>(environmentContext(container), std::move(configuration));
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::crashReporting, QStringLiteral("SentryService"),
                                         [service]() { return service->shutdown(); });
    return service;
}

std::shared_ptr<CrashlyticsService> makeCrashlyticsService(fdn::ServiceContainer&)
{
    auto service = std::make_shared<CrashlyticsService>(std::make_shared<Platform::LocalCrashlyticsClient>());
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::crashReporting, QStringLiteral("CrashlyticsService"),
                                         [service] { return service->shutdown(); });
    return service;
}

std::shared_ptr<AppTelemetry> makeAppTelemetry(fdn::ServiceContainer& container)
{
    auto store = container.resolve(localDiagnosticsStoreKey);
    auto sentry = container.resolve(sentryServiceKey);
    const auto environment = environmentContext(container);
    std::vector<std::shared_ptr<TelemetrySink>> sinks{
        std::make_shared<SentryCloudSignalSink>(sentry, store),
        std::make_shared<PersistentDiagnosticsSink>(TelemetryRoute::localDiagnostic, store),
        std::make_shared<PersistentDiagnosticsSink>(TelemetryRoute::supportBundleOnly, store)};
    auto telemetry = DefaultAppTelemetry::create(
        std::make_shared<DefaultTelemetryPolicyEngine>(), environment, std::move(sinks), sentry,
        fdn::Executor::strandOf(container.resolve(shortJobsThreadKey), QStringLiteral("com.vorela.AppTelemetry")));
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::telemetry, QStringLiteral("DefaultAppTelemetry"),
                                         [telemetry]() { return telemetry->shutdown(); });
    return telemetry;
}

std::shared_ptr<AppObservability> makeAppObservability(fdn::ServiceContainer& container)
{
    return std::make_shared<DefaultAppObservability>(container.resolve(appTelemetryKey));
}

std::shared_ptr<AppHealthMeasurementStore> makeAppHealthMeasurementStore(fdn::ServiceContainer&)
{
    return std::make_shared<AppHealthMeasurementStore>();
}

std::shared_ptr<AppHealthConfigurationSourcing> makeAppHealthConfigurationSource(fdn::ServiceContainer& container)
{
    return GrowthBookAppHealthConfigurationSource::create(container.resolve(remoteFeaturesKey));
}

std::shared_ptr<ProcessResourceSampling> makeProcessResourceSampler(fdn::ServiceContainer&)
{
    return std::make_shared<DefaultProcessResourceSampler>();
}

std::shared_ptr<AppHealthMonitor> makeAppHealthMonitor(fdn::ServiceContainer& container)
{
    auto source = container.resolve(appHealthConfigurationSourceKey);
    auto store = container.resolve(appHealthMeasurementStoreKey);
    auto environment = AppHealthMonitor::systemEnvironment();
    environment.sharedQueue = fdn::Executor::strandOf(container.resolve(shortJobsThreadKey),
                                                      QStringLiteral("com.vorela.AppHealthMonitor"));
    auto monitor = AppHealthMonitor::create(source, container.resolve(processResourceSamplerKey), store,
                                            container.resolve(appTelemetryKey), std::move(environment));
    store->updateLatestMaxAge(source->initialConfiguration());
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::features, QStringLiteral("AppHealthMonitor"),
                                         [monitor]() { return monitor->shutdown(); });
    return monitor;
}

void registerTelemetryServices(fdn::ServiceContainer& container)
{
    container.replace<SentryServicing>(sentryServiceKey, makeSentryService);
    container.replace<AppObservability>(appObservabilityKey, makeAppObservability);
}

std::shared_ptr<AppIntegration> makeSentryIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<SentryIntegration>(services.resolve(sentryServiceKey),
                                               [authentication = authenticationModule(services)] {
        return authentication->currentUserInteractor();
    });
}

std::shared_ptr<AppIntegration> makeTelemetryIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<TelemetryIntegration>(
        services.resolve(appTelemetryKey), services.resolve(analyticsServiceKey),
        [&services] { return services.resolve(appHealthMonitorKey); }, *services.resolve(fdn::standardDefaultsKey));
}

std::shared_ptr<AppIntegration> makeCrashlyticsIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<CrashlyticsIntegration>(services.resolve(crashlyticsServiceKey));
}

std::shared_ptr<AppIntegration> makeOperationalTelemetryIntegration(fdn::ServiceContainer& services)
{
    auto trust = services.resolve(accessibilityMonitorKey);
    auto recorder = services.resolve(audioRecorderKey);
    auto browsers = services.resolve(browserPermissionServiceKey);
    auto user = services.resolve(currentUserObserverKey);
    auto screen = services.resolve(screenshot::screenshotPermissionKey);
    OperationalTelemetryIntegration::Services s;
    s.observability = services.resolve(appObservabilityKey);
    s.accessibilityGranted = [trust] { return trust->accessGranted(); };
    s.accessibilityUpdates = [trust] { return trust->trustUpdates(); };
    s.microphoneStatus = [recorder] { return recorder->permissionStatus(); };
    s.microphoneUpdates = [recorder] { return recorder->permissionStream(); };
    s.screenCaptureAllowed = [screen] { return screen->isScreenCaptureAllowed(); };
    s.refreshBrowserPermissions = [browsers] { return browsers->refreshState(); };
    s.browserPermissions = [browsers] {
        return std::array<readaloud::BrowserPermissionState, 3>{browsers->chromeState(), browsers->edgeState(),
                                                                browsers->safariState()};
    };
    s.networkMonitor = services.resolve(networkMonitorKey);
    s.currentUserId = [authentication = authenticationModule(services)] { return signedInUserId(*authentication); };
    s.currentUserStream = [user] { return user->currentUserStream(); };
    s.center = services.resolve(fdn::notificationCenterKey);
    return std::make_shared<OperationalTelemetryIntegration>(std::move(s));
}

} // namespace vorela
