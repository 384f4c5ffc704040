#include "Startup/app_integration.h"

#include "Startup/accessibility_attention_integration.h"
#include "Startup/accessibility_integration.h"
#include "Startup/account_integrations.h"
#include "Startup/activation_integration.h"
#include "Startup/analytics_integrations.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"
#include "Startup/dictation_pill_integration.h"
#include "Startup/dictation_report_integration.h"
#include "Startup/dictionary_auto_learn_integration.h"
#include "Startup/install_attribution_integration.h"
#include "Startup/sentry_integration.h"
#include "Startup/shortcuts_integration.h"
#include "Startup/startup_advice.h"
#include "Startup/telemetry_integration.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "DictationPill/dictation_pill_service.h"
#include "Analytics/analytics_service_backend.h"
#include "Analytics/analytics_session_service.h"
#include "Analytics/environment_constants.h"
#include "Analytics/install_attribution_coordinator.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/analytics_registrations.h"
#include "Composition/dictation_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "Dictation/Results/dictation_failure_report_service.h"
#include "DictionaryLearning/Learning/dictionary_auto_learn_service.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/telemetry_registrations.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/app_health_monitor.h"
#include "Telemetry/Service/app_telemetry.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AuthenticationModule/di_container.h"

#include <QCoreApplication>

namespace vorela {

std::vector<AppIntegrationPlugin> allAppIntegrationPlugins()
{
    std::vector<AppIntegrationPlugin> plugins;
    for (std::size_t i = 0; i < fdn::RawValues<AppIntegrationPlugin>::names.size(); ++i)
        plugins.push_back(static_cast<AppIntegrationPlugin>(i));
    return plugins;
}

std::shared_ptr<AppIntegration> makeIntegration(AppIntegrationPlugin plugin)
{
    auto& services = fdn::ServiceContainer::shared();
    switch (plugin) {
    case AppIntegrationPlugin::sentry:
        return std::make_shared<SentryIntegration>(services.resolve(sentryServiceKey), [] {
            return AuthenticationModule::DIContainer::currentUserInteractor();
        });
    case AppIntegrationPlugin::telemetry:
        return std::make_shared<TelemetryIntegration>(
            services.resolve(appTelemetryKey), services.resolve(analyticsServiceKey),
            [] { return fdn::ServiceContainer::shared().resolve(appHealthMonitorKey); });
    case AppIntegrationPlugin::firebase:
        return std::make_shared<FirebaseIntegration>();
    case AppIntegrationPlugin::crashlytics:
        return std::make_shared<CrashlyticsIntegration>();
    case AppIntegrationPlugin::analytics:
        return std::make_shared<AnalyticsIntegration>(
            services.resolve(analyticsServiceKey), services.resolve(analyticsSessionServiceKey),
            [] { return AuthenticationModule::DIContainer::currentUserInteractor(); },
            services.resolve(vendorIdentityKey)->id,
            std::make_shared<SegmentService>(EnvironmentConstants::segmentWriteKey()));
    case AppIntegrationPlugin::installAttribution:
        return std::make_shared<InstallAttributionIntegration>(
            *services.resolve(vendorIdentityKey),
            [] { return fdn::ServiceContainer::shared().resolve(installAttributionCoordinatorKey); },
            fdn::UserDefaults::standard());
    case AppIntegrationPlugin::activation:
        return std::make_shared<ActivationIntegration>(
            [] { return fdn::ServiceContainer::shared().resolve(activationTrackerKey); }, fdn::UserDefaults::standard(),
            QCoreApplication::arguments());
    case AppIntegrationPlugin::authentication:
        return std::make_shared<AuthenticationIntegration>();
    case AppIntegrationPlugin::currentUserLogging:
        return std::make_shared<CurrentUserLoggingIntegration>(
            AuthenticationModule::DIContainer::currentUserInteractor());
    case AppIntegrationPlugin::accessibility:
        return std::make_shared<AccessibilityIntegration>(services.resolve(accessibilityMonitorKey));
    case AppIntegrationPlugin::lifecycleGate:
        return std::make_shared<LifecycleGateIntegration>(services.resolve(lifecycleGateKey));
    case AppIntegrationPlugin::shortcuts: {
        auto gate = services.resolve(lifecycleGateKey);
        return std::make_shared<ShortcutsIntegration>([gate] { return gate->isEnabledStream(); },
                                                      services.resolve(shortcutsProcessorKey),
                                                      services.resolve(accessibilityMonitorKey));
    }
    case AppIntegrationPlugin::dictationPill: {
        auto gate = services.resolve(lifecycleGateKey);
        return std::make_shared<DictationPillIntegration>([gate] { return gate->isEnabledStream(); },
                                                          services.resolve(dictationPillServiceKey));
    }
    case AppIntegrationPlugin::accessibilityAttention:
        return std::make_shared<AccessibilityAttentionIntegration>(systemAccessibilityAttentionEnvironment());
    case AppIntegrationPlugin::dictionaryAutoLearn: {
        auto gate = services.resolve(lifecycleGateKey);
        return std::make_shared<DictionaryAutoLearnIntegration>([gate] { return gate->isEnabledStream(); },
                                                                services.resolve(dictionaryAutoLearnServiceKey));
    }
    case AppIntegrationPlugin::dictationReports:
        return std::make_shared<DictationReportIntegration>(
            [] { return fdn::ServiceContainer::shared().resolve(dictationFailureReportServiceKey); });
    case AppIntegrationPlugin::startupAdvice:
        return std::make_shared<StartupAdviceIntegration>(
            systemStartupAdviceEnvironment(services.resolve(accessibilityMonitorKey)));
    }
    return nullptr;
}

} // namespace vorela
