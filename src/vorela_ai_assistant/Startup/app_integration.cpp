#include "Startup/app_integration.h"

#include "Startup/accessibility_attention_integration.h"
#include "Startup/accessibility_integration.h"
#include "Startup/account_integrations.h"
#include "Startup/activation_integration.h"
#include "Startup/analytics_integrations.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"
#include "Startup/dictation_pill_integration.h"
#include "Startup/dictation_cleanup_integration.h"
#include "Startup/dictation_lifecycle_integration.h"
#include "Startup/dictation_report_integration.h"
#include "Startup/dictionary_auto_learn_integration.h"
#include "Startup/grammar_polish_integration.h"
#include "Startup/install_attribution_integration.h"
#include "Startup/on_device_model_integrations.h"
#include "Startup/operational_telemetry_integration.h"
#include "Startup/sentry_integration.h"
#include "Startup/shortcuts_integration.h"
#include "Startup/startup_advice.h"
#include "Startup/telemetry_integration.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "GrammarPolish/Controller/grammar_polish_controller.h"
#include "Analytics/analytics_service_backend.h"
#include "Analytics/analytics_session_service.h"
#include "Analytics/app_state_monitor.h"
#include "Analytics/environment_constants.h"
#include "Analytics/install_attribution_coordinator.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/analytics_registrations.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/dictation_pill_periphery_registrations.h"
#include "Dictation/Pill/Periphery/punctuation_nudge_service.h"
#include "Composition/dictation_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "Composition/grammar_polish_registrations.h"
#include "Composition/network_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Database/Cleanup/dictation_audio_cleanup_service.h"
#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/database_accessor.h"
#include "Dictation/Results/Contract/dictation_failure_reporting.h"
#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/telemetry_registrations.h"
#include "Screenshot/screenshot_permission.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/stored_data_notices.h"
#include "Telemetry/CrashReporting/crashlytics_service.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/app_health_monitor.h"
#include "Telemetry/Service/app_telemetry.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AudioRecordingKit/managed_audio_recorder.h"
#include "AuthenticationModule/di_container.h"

#include "Foundation/notification_center_key.h"

#include <QCoreApplication>

namespace vorela {

namespace {

std::optional<QString> currentUserId()
{
    if (const AuthenticationModule::UserPtr user =
            AuthenticationModule::DIContainer::currentUserInteractor()->currentUser())
        return user->uid();
    return std::nullopt;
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
    s.currentUserId = currentUserId;
    s.currentUserStream = [user] { return user->currentUserStream(); };
    s.center = services.resolve(fdn::notificationCenterKey);
    return std::make_shared<OperationalTelemetryIntegration>(std::move(s));
}

std::shared_ptr<AppIntegration> makeDictationLifecycleIntegration(fdn::ServiceContainer& services)
{
    auto gate = services.resolve(lifecycleGateKey);
    // Under its contract key too, so its other users, which look it up, find it.
    services.resolve(dictationOrchestratorKey);
    auto orchestrator = services.resolve(appDictationOrchestratorKey);
    auto accessor = services.resolve(databaseAccessorKey);
    // Held for the plug-in's life, as its other services are.
    auto user = services.resolve(currentUserObserverKey);
    DictationLifecycleIntegration::Services s;
    s.gateStream = [gate] { return gate->isEnabledStream(); };
    s.dictationState = [orchestrator] {
        const DictationOrchestrator& contract = *orchestrator;
        return contract.dictationSessionState().state().stateCase();
    };
    s.prewarmRecorder = [orchestrator] {
        if (const auto recorder = orchestrator->managedRecorder())
            recorder->warmUp();
    };
    s.cancelDictation = [orchestrator] { orchestrator->cancelDictation(); };
    s.currentUserId = [user] { return currentUserId(); };
    s.currentUserDatabase = [accessor] { return accessor->currentUserDatabase(); };
    s.audioFolder = [](const QString& key) { return DictationFolders::forUser(key).audio; };
    s.now = [] { return QDateTime::currentDateTimeUtc(); };
    s.center = services.resolve(fdn::notificationCenterKey);
    return std::make_shared<DictationLifecycleIntegration>(std::move(s));
}

} // namespace

std::vector<AppIntegrationPlugin> allAppIntegrationPlugins()
{
    std::vector<AppIntegrationPlugin> plugins;
    for (std::size_t i = 0; i < fdn::RawValues<AppIntegrationPlugin>::names.size(); ++i)
        plugins.push_back(static_cast<AppIntegrationPlugin>(i));
    return plugins;
}

std::shared_ptr<AppIntegration> makeIntegration(fdn::ServiceContainer& services, AppIntegrationPlugin plugin)
{
    switch (plugin) {
    case AppIntegrationPlugin::sentry:
        return std::make_shared<SentryIntegration>(services.resolve(sentryServiceKey), [] {
            return AuthenticationModule::DIContainer::currentUserInteractor();
        });
    case AppIntegrationPlugin::telemetry:
        return std::make_shared<TelemetryIntegration>(services.resolve(appTelemetryKey),
                                                      services.resolve(analyticsServiceKey),
                                                      [&services] { return services.resolve(appHealthMonitorKey); });
    case AppIntegrationPlugin::firebase:
        return std::make_shared<FirebaseIntegration>();
    case AppIntegrationPlugin::crashlytics:
        return std::make_shared<CrashlyticsIntegration>(services.resolve(crashlyticsServiceKey));
    case AppIntegrationPlugin::analytics:
        return std::make_shared<AnalyticsIntegration>(
            services.resolve(analyticsServiceKey), services.resolve(analyticsSessionServiceKey),
            [] { return AuthenticationModule::DIContainer::currentUserInteractor(); },
            services.resolve(vendorIdentityKey)->id,
            std::make_shared<SegmentService>(EnvironmentConstants::segmentWriteKey()));
    case AppIntegrationPlugin::installAttribution:
        return std::make_shared<InstallAttributionIntegration>(
            *services.resolve(vendorIdentityKey),
            [&services] { return services.resolve(installAttributionCoordinatorKey); }, fdn::UserDefaults::standard());
    case AppIntegrationPlugin::activation:
        return std::make_shared<ActivationIntegration>([&services] { return services.resolve(activationTrackerKey); },
                                                       fdn::UserDefaults::standard(), QCoreApplication::arguments());
    case AppIntegrationPlugin::authentication:
        return std::make_shared<AuthenticationIntegration>();
    case AppIntegrationPlugin::currentUserLogging:
        return std::make_shared<CurrentUserLoggingIntegration>(
            AuthenticationModule::DIContainer::currentUserInteractor(), services.resolve(currentUserHolderKey));
    case AppIntegrationPlugin::operationalTelemetry:
        return makeOperationalTelemetryIntegration(services);
    case AppIntegrationPlugin::accessibility:
        return std::make_shared<AccessibilityIntegration>(services.resolve(accessibilityMonitorKey));
    case AppIntegrationPlugin::lifecycleGate:
        return std::make_shared<LifecycleGateIntegration>(services.resolve(lifecycleGateKey));
    case AppIntegrationPlugin::shortcuts: {
        auto gate = services.resolve(lifecycleGateKey);
        // The nudge is resolved when the gate first opens: it needs the edit-capture graph.
        auto setNudgeObserving = [&services](bool observing) {
            const auto nudge = services.resolve(punctuationNudgeServiceKey);
            if (observing)
                nudge->startObserving();
            else
                nudge->stopObserving();
        };
        return std::make_shared<ShortcutsIntegration>([gate] { return gate->isEnabledStream(); },
                                                      services.resolve(shortcutsProcessorKey),
                                                      services.resolve(accessibilityMonitorKey), nullptr,
                                                      services.resolve(audioRecorderKey), std::move(setNudgeObserving));
    }
    case AppIntegrationPlugin::dictationPill: {
        auto gate = services.resolve(lifecycleGateKey);
        // The pill follows the orchestrator only once it exists; the gate may open before the
        // lifecycle plug-in makes it.
        services.resolve(dictationOrchestratorKey);
        return std::make_shared<DictationPillIntegration>([gate] { return gate->isEnabledStream(); },
                                                          services.resolve(dictationPillServiceKey));
    }
    case AppIntegrationPlugin::accessibilityAttention:
        return std::make_shared<AccessibilityAttentionIntegration>(systemAccessibilityAttentionEnvironment(services));
    case AppIntegrationPlugin::dictionaryAutoLearn: {
        auto gate = services.resolve(lifecycleGateKey);
        return std::make_shared<DictionaryAutoLearnIntegration>([gate] { return gate->isEnabledStream(); },
                                                                services.resolve(dictionaryAutoLearnServiceKey));
    }
    case AppIntegrationPlugin::dictationLifecycle:
        return makeDictationLifecycleIntegration(services);
    case AppIntegrationPlugin::aiModels:
        return std::make_shared<ParakeetModelIntegration>(services.resolve(appStateMonitorKey));
    case AppIntegrationPlugin::dictationCleanup:
        return std::make_shared<DictationCleanupIntegration>(std::make_shared<DictationAudioCleanupService>(
            fdn::defaultClock(), services.resolve(storedDataNoticesKey)));
    case AppIntegrationPlugin::legacyModelCleanup:
        return std::make_shared<LegacyModelCleanupIntegration>();
    case AppIntegrationPlugin::dictationReports:
        return std::make_shared<DictationReportIntegration>(
            [&services] { return services.resolve(dictationFailureReportServiceKey); });
    case AppIntegrationPlugin::grammarPolish:
        return std::make_shared<GrammarPolishIntegration>(
            [&services] { return makeGrammarPolishController(services); });
    case AppIntegrationPlugin::startupAdvice:
        return std::make_shared<StartupAdviceIntegration>(
            systemStartupAdviceEnvironment(services.resolve(accessibilityMonitorKey)));
    }
    return nullptr;
}

} // namespace vorela
