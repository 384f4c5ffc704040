#include "Composition/onboarding_registrations.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/app_ui_adapters.h"
#include "Composition/edit_capture_registrations.h"
#include "Composition/listening_registrations.h"
#include "Database/Listening/listening_session_service.h"
#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "Playback/audio_service.h"
#include "Startup/app_relaunching.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "Composition/authentication_module_entry.h"
#include "Composition/bridged_stream.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Composition/app_ui_bootstrap.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include "Analytics/analytics_service.h"
#include "Onboarding/Services/app_onboarding_analytics_service.h"
#include "Onboarding/Services/app_onboarding_authentication_service.h"
#include "ReadAloud/workspace_frontmost_application.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include "Platform/Workspace/workspace_system_reader.h"

#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults_key.h"

#include "AppUI/service_contracts.h"
#include "OnboardingFlow/no_op_services.h"

#include "Composition/audio_input_registrations.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/dictation_registrations.h"
#include "Composition/network_registrations.h"
#include "Composition/onboarding_permissions_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Composition/shortcut_dispatch_keys.h"
#include "Composition/shortcut_registrations.h"
#include "Composition/voice_store_registrations.h"
#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Onboarding/Adapters/app_onboarding_dictation_service.h"
#include "Onboarding/Adapters/app_onboarding_language_service.h"
#include "Onboarding/Adapters/app_onboarding_microphone_service.h"
#include "Onboarding/Adapters/app_onboarding_reading_service.h"
#include "Onboarding/Adapters/app_onboarding_screenshot_service.h"
#include "Onboarding/Adapters/app_onboarding_shortcut_observability.h"
#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"
#include "Onboarding/Adapters/app_onboarding_speed_service.h"
#include "Onboarding/Adapters/app_onboarding_voice_preview_service.h"
#include "Onboarding/Adapters/app_onboarding_voice_service.h"
#include "Playback/ResourceSamples/resource_sample_recording.h"
#include "ReadAloud/headless_interactor.h"
#include "Screenshot/screenshot_service.h"
#include "Screenshot/vision_ocr_service.h"
#include "Settings/current_user_observing_service.h"
#include "Composition/key_code_transformer_key.h"
#include "ShortcutsKit/shortcut_log_sinks.h"
#include "ShortcutsKit/shortcuts_service.h"
#include "Network/network_monitoring.h"
#include "Telemetry/Service/observability.h"
#include "VoiceStore/universal_voice_store.h"

namespace vorela {
namespace {

using namespace OnboardingFlow;

std::shared_ptr<OnboardingMicrophoneService> makeMicrophoneService(fdn::ServiceContainer& services)
{
    AppOnboardingMicrophoneService::Dependencies dependencies;
    dependencies.recorder = services.resolve(audioRecorderKey);
    dependencies.clamshellMonitor = services.resolve(clamshellDisplayMonitorKey);
    dependencies.currentUserObserver = [&services] { return services.resolve(currentUserObserverKey); };
    const std::shared_ptr<OnboardingPermissionsServices> permissions = services.resolve(
        onboardingPermissionsServicesKey);
    dependencies.microphoneAccess = permissions->microphone;
    dependencies.privacySettings = permissions->privacySettings;
    return AppOnboardingMicrophoneService::create(std::move(dependencies));
}

std::shared_ptr<OnboardingDictationService> makeDictationService(fdn::ServiceContainer& services)
{
    const std::shared_ptr<AppDictationOrchestrator> orchestrator = services.resolve(appDictationOrchestratorKey);
    const std::weak_ptr<AppDictationOrchestrator> weak = orchestrator;
    AppOnboardingDictationService::Dependencies dependencies;
    dependencies.state = orchestrator->dictationSessionState();
    dependencies.publisher = orchestrator->statePublisher();
    dependencies.startDictation = [weak](DictationActivationMode mode, DictationTrigger trigger, bool skipPersistence,
                                         std::optional<OnboardingDemoContext> context) {
        if (const auto shared = weak.lock())
            shared->startDictation(mode, trigger, skipPersistence, std::move(context));
    };
    dependencies.stopDictationTranscribeOnly = [weak]() -> QCoro::Task<QString> {
        const std::shared_ptr<AppDictationOrchestrator> shared = weak.lock();
        if (!shared)
            co_return QString();
        co_return co_await shared->stopDictationTranscribeOnly();
    };
    dependencies.cancelDictation = [weak] {
        if (const auto shared = weak.lock())
            shared->cancelDictation();
    };
    return AppOnboardingDictationService::create(std::move(dependencies));
}

std::shared_ptr<OnboardingReadingService> makeReadingService(fdn::ServiceContainer& services)
{
    const std::shared_ptr<voices::UniversalVoiceStore> store = services.resolve(voiceStoreKey);
    const std::shared_ptr<speech::NetworkMonitoring> network = services.resolve(networkMonitorKey);
    const std::shared_ptr<readaloud::ReadAloudNeighbours> neighbours = makeReadAloudNeighbours(services);
    AppOnboardingReadingService::Dependencies dependencies;
    dependencies.audio = services.resolve(playback::audioServiceKey);
    dependencies.voiceOrDefault = [store](const QString& id) -> playback::VoiceRef {
        return store->voiceOrDefault(id);
    };
    dependencies.catalogueVoice = [store](const QString& id) -> playback::VoiceRef {
        try {
            return store->voice(id);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    dependencies.offlineVoice = [store](const QString& id) -> playback::VoiceRef {
        return store->offlineVoice(id, QString());
    };
    dependencies.isConnected = [network]() -> QCoro::Task<bool> { co_return co_await network->isConnectedNow(); };
    dependencies.isBlockedByDictation = [neighbours](const QString& source) {
        return readaloud::HeadlessInteractor::isBlockedByDictation(source, *neighbours);
    };
    dependencies.currentUserObserver = [&services] { return services.resolve(currentUserObserverKey); };
    return AppOnboardingReadingService::create(std::move(dependencies));
}

std::shared_ptr<OnboardingVoiceService> makeVoiceService(fdn::ServiceContainer& services)
{
    using Domain = voices::VoiceDomain;
    const std::shared_ptr<voices::UniversalVoiceStore> store = services.resolve(voiceStoreKey);
    const auto storedVoices = [store](Domain domain) {
        QList<voicekit::VoiceRef> voices;
        for (const voices::Voice& voice : store->storedVoices(domain))
            voices.push_back(voice);
        return voices;
    };
    return std::make_shared<AppOnboardingVoiceService>(AppOnboardingVoiceService::Dependencies{
        [store]() -> QCoro::Task<void> { co_await store->onceAllDomainsRead(); },
        [storedVoices] { return storedVoices(Domain::featured); },
        [storedVoices] { return storedVoices(Domain::defaultDomain); },
        [store]() -> voicekit::VoiceRef { return store->defaultPremiumVoice(); },
        store->changesPublisher(),
        [store] { store->refreshCatalog(); },
    });
}

std::shared_ptr<OnboardingScreenshotService> makeScreenshotService(fdn::ServiceContainer& services)
{
    const std::shared_ptr<screenshot::ScreenshotServiceProtocol> capture = services.resolve(
        screenshot::screenshotServiceKey);
    const std::shared_ptr<screenshot::VisionOCRService> ocr = services.resolve(screenshot::ocrServiceKey);
    const std::shared_ptr<screenshot::ScreenshotDisclaimerCoordinator> disclaimer = services.resolve(
        screenshot::screenshotDisclaimerCoordinatorKey);
    const std::shared_ptr<AppObservability> observability = services.resolve(appObservabilityKey);
    const std::shared_ptr<readaloud::ReadAloudNeighbours> neighbours = makeReadAloudNeighbours(services);
    AppOnboardingScreenshotService::Dependencies dependencies;
    dependencies.shouldBailEarlyWithDisclaimer = [disclaimer](QString source) {
        return disclaimer->shouldBailEarlyWithDisclaimer(std::move(source));
    };
    dependencies.report = [disclaimer](AppOnboardingScreenshotService::Outcome outcome, const QString& source) {
        return disclaimer->report(outcome, source);
    };
    dependencies.consecutiveBlockedCount = [disclaimer] { return disclaimer->consecutiveBlockedCount(); };
    dependencies.captureScreenshot = [capture](QUuid operationId, QString entrypoint) {
        return capture->captureScreenshot(operationId, std::move(entrypoint));
    };
    dependencies.recognizeText = [ocr](QImage image, QUuid operationId, QString entrypoint) {
        return ocr->recognizeText(std::move(image), operationId, std::move(entrypoint));
    };
    dependencies.isBlockedByDictation = [neighbours](const QString& source) {
        return readaloud::HeadlessInteractor::isBlockedByDictation(source, *neighbours);
    };
    dependencies.audio = services.resolve(playback::audioServiceKey);
    dependencies.recordResourceSample = [record = defaultResourceSampleRecorder(),
                                         observability](QString phase, TelemetryAttributes attributes, QUuid id) {
        record(QStringLiteral("onboarding_screenshot_to_tts"), std::move(phase), TelemetryFeatureArea::screenshotOCR,
               std::move(attributes), observability, id);
    };
    return AppOnboardingScreenshotService::create(std::move(dependencies));
}

// A private shortcut service of its own, apart from the dispatch's: its lines go to the shared
// shortcut log marked "[onboarding]".
std::shared_ptr<OnboardingShortcutService> makeShortcutService(fdn::ServiceContainer& services)
{
    auto make = [&services] {
        auto log = std::make_shared<ShortcutsKit::PrefixedShortcutLogger>(QStringLiteral("onboarding"),
                                                                          services.resolve(shortcutLogWriterKey));
        return services.resolve(shortcutsServiceFactoryKey)
            ->make(std::move(log), ShortcutsKit::GestureThresholds{0.4, 0.4});
    };
    AppOnboardingShortcutService::Dependencies dependencies;
    dependencies.makeShortcutsService = std::move(make);
    dependencies.currentUser = [&services] { return services.resolve(currentUserObserverKey); };
    dependencies.observability = [&services] { return services.resolve(appObservabilityKey); };
    dependencies.mediator = [&services] { return services.resolve(shortcutsMediatorKey); };
    dependencies.notices = services.resolve(fdn::notificationCenterKey);
    dependencies.keyLabels = services.resolve(ShortcutsKit::keyCodeTransformerKey);
    auto shortcuts = std::make_shared<AppOnboardingShortcutService>(std::move(dependencies));
    shortcuts->setWhyShortcutsGoUnheard([&services]() -> std::optional<QString> {
        const auto layer = services.resolve(keyboardLayerKey);
        if (layer->canCreateTaps())
            return std::nullopt;
        return QString::fromStdString(layer->unavailableReason());
    });
    shortcuts->setSessionKeyboard([&services] { return services.resolve(keyboardLayerKey); });
    services.resolve(onboardingCommandTargetKey)->attach(shortcuts);
    return shortcuts;
}

} // namespace

OnboardingFlowConfiguration::Services makeOnboardingServices(fdn::ServiceContainer& services)
{
    OnboardingFlowConfiguration::Services flow;
    flow.readingService = makeReadingService(services);
    flow.dismissPlayer = [center = services.resolve(fdn::notificationCenterKey)] {
        center->post(AppUI::UINotification::playerShouldDismiss);
    };
    flow.analyticsService = std::make_shared<AppOnboardingAnalyticsService>(
        services.resolve(analyticsServiceKey), [&services] { return services.resolve(appObservabilityKey); });
    const std::shared_ptr<OnboardingMicrophoneAccess> microphone =
        services.resolve(onboardingPermissionsServicesKey)->microphone;
    flow.conditionProvider = std::make_shared<AppConditionProvider>(
        [microphone] { return microphone && microphone->authorization() == PermissionAuthorization::authorized; });
    AppOnboardingAuthenticationService::Dependencies authentication;
    authentication.errorProcessor = std::make_shared<AuthenticationFlowErrorProcessor>(
        services.resolve(sentryServiceKey));
    authentication.observability = [&services] { return services.resolve(appObservabilityKey); };
    authentication.analytics = [&services] { return services.resolve(analyticsServiceKey); };
    authentication.sentryService = [&services] { return services.resolve(sentryServiceKey); };
    authentication.currentUser = [&services] { return services.resolve(currentUserObserverKey); };
    authentication.strategyFactory = [module = authenticationModule(services)] {
        return module->authenticationOperationStrategyFactory();
    };
    authentication.frontmost = [frontmost = std::make_shared<readaloud::WorkspaceFrontmostApplicationProvider>(
                                    Platform::makeSessionWorkspaceSystemReader())]() -> std::optional<QString> {
        const auto application = frontmost->frontmostApplication();
        return application ? application->bundleIdentifier : std::nullopt;
    };
    if (const std::shared_ptr<AuthenticationModule::CurrentUserInteractor> current =
            authenticationModule(services)->currentUserInteractor();
        current && current->keyringAccess()) {
        authentication.keyringLocked = [current] {
            return bridgedStream<bool>(current->keyringAccess()->stream(), [](Platform::KeyringAccess access) {
                return access == Platform::KeyringAccess::locked;
            });
        };
        authentication.unlockKeyring = [current] { current->requestKeyringUnlock(); };
    }
    flow.authenticationService = std::make_shared<AppOnboardingAuthenticationService>(std::move(authentication));
    flow.voiceService = makeVoiceService(services);
    flow.voicePreviewService = std::make_shared<AppOnboardingVoicePreviewService>();
    flow.shortcutService = makeShortcutService(services);
    flow.screenshotService = makeScreenshotService(services);
    flow.shortcutObservability = std::make_shared<AppOnboardingShortcutObservability>(
        [&services] { return services.resolve(appObservabilityKey); });
    flow.progressPersistence = services.resolve(onboardingProgressPersistenceKey);
    flow.microphoneService = makeMicrophoneService(services);
    flow.dictationService = makeDictationService(services);
    flow.speedService = std::make_shared<AppOnboardingSpeedService>(
        [&services] { return services.resolve(currentUserObserverKey); });
    // The languages belong to the user signed in at first use, or to the first to sign in on
    // the flow's sign-in screen.
    flow.languageService = std::make_shared<AppOnboardingLanguageService>(services.resolve(currentUserObserverKey));
    return flow;
}

OnboardingShellEnvironment makeOnboardingShellEnvironment(fdn::ServiceContainer& services)
{
    using namespace std::chrono_literals;
    OnboardingShellEnvironment environment;
    environment.center = services.resolve(fdn::notificationCenterKey);
    environment.appearance = services.resolve(VRLDesignKit::appearanceKey).get();
    environment.engine = processPanelForms(services).engine;
    fdn::ServiceContainer* container = &services;
    environment.makeServices = [container] { return makeOnboardingServices(*container); };
    environment.permissionsServices = [container] { return *container->resolve(onboardingPermissionsServicesKey); };
    environment.accessibilityPermitting = std::make_shared<AccessibilityPermittingAdapter>(
        services.resolve(accessibilityMonitorKey));
    environment.grantedPermissions = [container] {
        QStringList granted;
        if (container->resolve(accessibilityMonitorKey)->accessGranted())
            granted << QStringLiteral("accessibility");
        const auto permissions = container->resolve(onboardingPermissionsServicesKey);
        if (permissions->microphone && permissions->microphone->authorization() == PermissionAuthorization::authorized)
            granted << QStringLiteral("microphone");
        if (permissions->screenRecording && permissions->screenRecording->isGranted())
            granted << QStringLiteral("screen_recording");
        if (permissions->speechRecognition
            && permissions->speechRecognition->authorization() == PermissionAuthorization::authorized)
            granted << QStringLiteral("speech_recognition");
        return granted;
    };
    environment.analytics = services.resolve(analyticsServiceKey);
    environment.services = container;
    environment.relaunch = [container] {
        // After the window had time to say so; the flow resumes at its checkpoint.
        fdn::defaultClock().after(600ms, [container] {
            if (!container->resolve(appRelauncherKey)->relaunch())
                fdn::Logger(QStringLiteral("OnboardingShellCoordinator"))
                    .error(QStringLiteral("Relaunch failed to open a new instance"));
        });
    };
    environment.currentUserObserver = services.resolve(currentUserObserverKey);
    environment.hidePill = [container](bool hidden) {
        container->resolve(dictationPillServiceKey)
            ->setPillModeOverride(hidden ? std::optional(DictationFlow::DictationPillMode::dontShow) : std::nullopt);
    };
    environment.suspendReadAloud = [container](bool suspended) {
        if (readaloud::HeadlessInteractorState* state = container->resolve(playbackInteractorKey)->state())
            state->setPlaybackSuspended(suspended);
    };
    environment.hostDictationDemo = [container](bool active) {
        const auto pill = container->resolve(dictationPillServiceKey);
        const auto learning = container->resolve(dictionaryAutoLearnServiceKey);
        if (active) {
            pill->setOnboardingHostActive(true);
            pill->startObserving();
            learning->startObserving();
        } else {
            pill->stopObserving();
            pill->setOnboardingHostActive(false);
            learning->stopObserving();
        }
    };
    environment.applyVoice = [container](const QString& voiceId) {
        const auto store = container->resolve(voiceStoreKey);
        voices::Voice voice = store->defaultPremiumVoice();
        // The catalogue's default stands in for a voice the store does not hold.
        for (const voices::VoiceDomain domain : {voices::VoiceDomain::defaultDomain, voices::VoiceDomain::free}) {
            try {
                voice = store->voice(voiceId, domain);
                break;
            } catch (const std::exception&) {
            }
        }
        container->resolve(playback::audioServiceKey)->setVoice(voice);
    };
    environment.setDemoContextProvider = [container](std::function<std::optional<OnboardingDemoContext>()> provider) {
        container->resolve(listeningSessionServiceKey)->setOnboardingDemoContextProvider(std::move(provider));
    };
    environment.standardDefaults = container->resolve(fdn::standardDefaultsKey).get();
    return environment;
}

std::shared_ptr<OnboardingShellCoordinator> makeOnboardingWindowShell(fdn::ServiceContainer& services,
                                                                      WindowSchedule scheduleWindow)
{
    return makeOnboardingWindowShell([&services] { return makeOnboardingShellEnvironment(services); },
                                     std::move(scheduleWindow));
}

} // namespace vorela
