#include "Composition/dictation_orchestrator_registrations.h"

#include "Composition/account_registrations.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"
#include "Startup/dictation_lifecycle_integration.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/database_accessor.h"
#include "Foundation/notification_center_key.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/analytics_registrations.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/content_registrations.h"
#include "Composition/dictation_registrations.h"

#include "Composition/read_aloud_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "Composition/network_registrations.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/telemetry_registrations.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Analytics/growth_book_service.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"
#include "Dictation/Contracts/Results/dictation_failure_reporting.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Dictation/Session/Orchestrator/dictation_clipboard_service.h"
#include "Dictation/Session/Orchestrator/dictation_sound_player.h"
#include "Dictation/Session/Orchestrator/frontmost_application_names.h"
#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Workspace/running_applications.h"
#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"
#include "Dictation/Insertion/dictation_text_insertion_adapter.h"
#include "Dictation/Insertion/running_app_resolver.h"
#include "Dictation/Results/Observers/dictation_orchestrator_observers.h"
#include "Dictation/Results/Processor/dictation_result_processor.h"
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"
#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Making/dictation_session_manager_maker.h"
#include "Dictation/Learning/Dictionary/dictionary_snapshot_provider.h"
#include "Dictation/EditCapture/Front/dictation_edit_capture_service.h"
#include "Playback/audio_service.h"
#include "WebsiteContext/website_context_resolver.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/one_time_actions.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Composition/authentication_module_entry.h"
#include "AudioRecordingKit/managed_audio_recorder.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Foundation/actor.h"
#include "Foundation/user_defaults_key.h"

#include <chrono>

namespace vorela {

namespace {

// The read-aloud playback a dictation paused, resumed through the audio service.
class AudioServicePlaybackResumer final : public AudioPlaybackResuming
{
public:
    explicit AudioServicePlaybackResumer(std::shared_ptr<playback::AudioServiceProtocol> service)
        : m_service(std::move(service))
    {
    }
    void resumePlayback() override { m_service->resume(); }

private:
    std::shared_ptr<playback::AudioServiceProtocol> m_service;
};

std::optional<QString> signedInUserId(const std::shared_ptr<CurrentUserObservingService>& user)
{
    if (const AuthenticationModule::UserPtr current = user->currentUser())
        return current->uid();
    return std::nullopt;
}

// Coroutines of their own rather than capturing lambdas: a copy of the closure may end before them.
QCoro::Task<QString> savedMicrophone(std::shared_ptr<CurrentUserObservingService> user)
{
    const auto preferences = user->preferencesInteractor();
    co_return preferences ? preferences->dictation()->microphoneDeviceUID->value() : QString();
}

QCoro::Task<bool> isLidClosed(std::shared_ptr<ClamshellDisplayStateMonitoring> clamshell)
{
    co_return clamshell->topology().isClamshellModeActive();
}

QCoro::Task<bool> requestMicrophone(std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder)
{
    co_return co_await recorder->requestPermission();
}

std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> makeManagedRecorder(
    fdn::ServiceContainer& container, std::function<AudioRecordingKit::MicrophonePermissionStatus()> microphoneStatus)
{
    fdn::ServiceContainer* c = &container;
    auto user = container.resolve(currentUserObserverKey);
    auto clamshell = container.resolve(clamshellDisplayMonitorKey);
    auto strategy = std::make_shared<DictationDeviceSelectionStrategy>();
    strategy->microphoneDeviceUID = [user] { return savedMicrophone(user); };
    strategy->overrideActive = [c] { return c->resolve(audioRecorderOverrideKey)->recorder != nullptr; };
    strategy->isClamshellMode = [clamshell] { return isLidClosed(clamshell); };
    return AudioRecordingKit::ManagedAudioRecorder::create(
        strategy, nullptr, std::chrono::seconds(1),
        [microphoneStatus] { return AudioRecordingKit::isAuthorized(microphoneStatus()); },
        [c]() -> std::shared_ptr<AudioRecordingKit::AudioRecorder> {
            if (auto substitute = c->resolve(audioRecorderOverrideKey)->recorder)
                return substitute;
            return c->resolve(audioRecorderKey);
        });
}

} // namespace

DictationSessionFactoryServices makeDictationSessionFactoryServices(fdn::ServiceContainer& container)
{
    const auto accessor = container.resolve(databaseAccessorKey);
    DictationSessionFactoryServices factory;
    factory.authIntegration = container.resolve(currentUserObserverKey);
    factory.databaseAccessor = accessor;
    factory.networkMonitor = container.resolve(networkMonitorKey);
    factory.dictationSTTObservability = container.resolve(dictationSTTObservabilityKey);
    factory.appObservability = container.resolve(appObservabilityKey);
    factory.dictationEditCaptureService = container.resolve(dictationEditCaptureServiceKey);
    factory.offlineSessionProvider = container.resolve(offlineSTTSessionProviderKey);
    factory.dictionarySnapshotProvider = std::make_shared<DictionarySnapshotProvider>(accessor);
    factory.sttServiceMaker = container.resolve(sttSessionServiceMakerKey);
    // The accessibility module's composition is asked at each insertion.
    const auto services = []() -> AccessibilityKit::DictationAXServices& {
        return processAccessibilityComposition().dictationServices();
    };
    const bool keysUnseen = Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland;
    factory.managerMaker = std::make_shared<DictationSessionManagerMaker>(
        accessibilityInsertion(services, std::make_shared<DictationTextInsertionAdapter>()),
        accessibilityPressPlace(services), keysUnseen ? PressCaretUse::everyEnd : PressCaretUse::theUndoOnly);
    return factory;
}

std::shared_ptr<AppDictationOrchestrator> makeAppDictationOrchestrator(fdn::ServiceContainer& container)
{
    fdn::MainActor::assertIsolated();
    fdn::ServiceContainer* c = &container;
    auto user = container.resolve(currentUserObserverKey);
    auto network = container.resolve(networkMonitorKey);
    auto editCapture = container.resolve(dictationEditCaptureServiceKey);
    auto accessor = container.resolve(databaseAccessorKey);

    DictationSessionFactoryServices factory = makeDictationSessionFactoryServices(container);

    auto audioService = container.resolve(playback::audioServiceKey);
    auto clipboard = std::make_shared<DictationClipboardService>(container.resolve(sessionClipboardKey));
    const auto microphoneOverride = container.resolve(microphoneAuthorizationOverrideKey);
    const auto microphoneStatus = microphoneAuthStatusWithOverride(microphoneOverride->authorized, [] {
        return AudioRecordingKit::ManagedAudioRecorder::isMicrophoneSystemAuthorized()
            ? AudioRecordingKit::MicrophonePermissionStatus::granted
            : AudioRecordingKit::MicrophonePermissionStatus::denied;
    });
    // The result processor reports through the orchestrator's own trackers: it is made after it.
    auto made = std::make_shared<std::weak_ptr<AppDictationOrchestrator>>();

    DictationOrchestratorServices s;
    s.sessionFactory = std::make_shared<DictationSessionFactory>(std::move(factory));
    s.remoteFeatures = container.resolve(remoteFeaturesKey);
    s.authIntegration = user;
    s.networkMonitor = network;
    s.dictationEditCaptureService = editCapture;
    s.audioService = std::make_shared<AudioServicePlaybackResumer>(audioService);
    s.appObservability = container.resolve(appTelemetryKey);
    s.audioDucking = container.resolve(audioDuckingKey);
    s.soundPlayer = DictationSoundPlayer::create();
    s.clipboard = clipboard;
    s.latencyTracker = container.resolve(readaloud::dictationLatencyTrackerKey);
    if (const auto preferences = user->preferencesInteractor())
        s.dictationSettings = preferences->dictation();
    s.analyticsService = container.resolve(analyticsServiceKey);
    s.dictationObservability = container.resolve(dictationObservabilityKey);
    s.sentryService = container.resolve(sentryServiceKey);
    s.failureReportService = container.resolve(dictationFailureReportServiceKey);
    s.makeManagedRecorder = [c, microphoneStatus] { return makeManagedRecorder(*c, microphoneStatus); };
    s.makeResultProcessor =
        [c, made, clipboard](ResultProcessorCallbacks callbacks) -> std::shared_ptr<DictationResultProcessing> {
        const auto orchestrator = made->lock();
        if (!orchestrator)
            return nullptr;
        DictationResultProcessorServices services;
        services.statsTracker = c->resolve(dictationStatsTrackerKey);
        services.clipboard = clipboard;
        services.eventTracker = orchestrator->eventTracker();
        services.failureReporter = orchestrator->failureReporter();
        services.activationTracker = c->resolve(activationTrackerKey);
        services.emptyTranscriptionClassifier = std::make_shared<SileroEmptyTranscriptionClassifier>();
        services.applicationNames = makeSystemRunningAppResolver(processAccessibilityAccess().immediate());
        services.latencyTracker = orchestrator->dictationLatency();
        // The observable state keeps the cause opaque: the same values.
        services.onSecureInputCause =
            [report = std::move(callbacks.onSecureInputCause)](screenshot::SecureInputCause cause) {
            if (report)
                report(static_cast<SecureInputCause>(cause));
        };
        services.secureInputOverlappedSession = std::move(callbacks.secureInputOverlappedSession);
        services.handsFreeUndeliverableDuringSecureInput = std::move(callbacks.handsFreeUndeliverableDuringSecureInput);
        return std::make_shared<DictationResultProcessor>(std::move(services));
    };
    s.isSpeechPlaybackActive = [audioService] {
        const playback::AudioState state = audioService->state();
        return state == playback::AudioState::playing || state == playback::AudioState::buffering;
    };
    s.pauseSpeechPlayback = [audioService] { audioService->pause(); };
    s.frontmostApplication = [names = std::make_shared<FrontmostApplicationNames>(
                                  [reader = Platform::systemRunningApplicationsReader()](const QString& id) {
        return reader->desktopEntryName(id);
    })]() -> std::optional<FrontmostApplicationInfo> {
        AccessibilityKit::AccessibilityKitComposition& accessibility = processAccessibilityComposition();
        std::optional<FrontmostCandidate> windowManager;
        if (const auto front = accessibility.frontmostApplication())
            windowManager = FrontmostCandidate{front->pid, front->bundleId};
        const AccessibilityKit::AXFocusSnapshot focus = accessibility.observation().currentFocus();
        return names->info(windowManager, FrontmostCandidate{focus.pid, focus.bundleId});
    };
    s.websiteContextResolver = container.resolve(browserWebsiteContextResolverKey);
    s.signedInUserId = [user] { return signedInUserId(user); };
    s.didFinishOnboarding = [defaults = container.resolve(fdn::standardDefaultsKey)] {
        return OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *defaults);
    };
    s.isSecureInputActive = [c] { return c->resolve(shortcutsProcessorKey)->service()->isSecureInputActive(); };
    s.secureInputTargetDecision = [] {
        const AccessibilityKit::AXFocusSnapshot focus = processAccessibilityComposition().observation().currentFocus();
        return screenshot::SecureInputTargetAssessor::currentDecision(
            focus.bundleId, focus, [] { return std::optional<AccessibilityKit::AXSecureInputAssessment>(); });
    };
    s.microphoneAuthStatus = microphoneStatus;
    s.requestMicrophoneAccess = [c] { return requestMicrophone(c->resolve(audioRecorderKey)); };

    auto orchestrator = AppDictationOrchestrator::create(std::move(s));
    *made = orchestrator;

    std::weak_ptr<AppDictationOrchestrator> weak = orchestrator;
    DictationOrchestratorObserverInputs inputs;
    inputs.authIntegration = user;
    inputs.managedRecorder = orchestrator->managedRecorder();
    inputs.onAuthUserChanged = [weak] {
        if (const auto self = weak.lock())
            self->authUserChanged();
    };
    inputs.isIdleForRewarm = [weak] {
        const auto self = weak.lock();
        const DictationOrchestrator* contract = self.get();
        return contract && contract->dictationSessionState().state().isIdle();
    };
    // Its loops keep what they watch alive until their streams end.
    DictationOrchestratorObservers(std::move(inputs)).start();
    return orchestrator;
}

void registerDictationOrchestratorServices(fdn::ServiceContainer& container)
{
    container.replace(dictationOrchestratorKey, fdn::Recipe<DictationOrchestrator>([](fdn::ServiceContainer& services) {
                          return std::static_pointer_cast<DictationOrchestrator>(
                              services.resolve(appDictationOrchestratorKey));
                      }));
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
    s.currentUserId = [user, authentication = authenticationModule(services)] {
        return signedInUserId(*authentication);
    };
    s.currentUserDatabase = [accessor] { return accessor->currentUserDatabase(); };
    s.audioFolder = [](const QString& key) { return DictationFolders::forUser(key).audio; };
    s.now = [] { return QDateTime::currentDateTimeUtc(); };
    s.center = services.resolve(fdn::notificationCenterKey);
    return std::make_shared<DictationLifecycleIntegration>(std::move(s));
}

} // namespace vorela
