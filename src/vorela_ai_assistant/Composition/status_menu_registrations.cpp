#include "Composition/status_menu_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/bridged_stream.h"
#include "Composition/listening_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/mini_player_registrations.h"
#include "Composition/player_window_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/update_registrations.h"
#include "Composition/voice_intent_reconciler_registrations.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AccessibilityKit/dictation_ax_services.h"
#include "Analytics/analytics_service.h"
#include "Analytics/environment_constants.h"
#include "Database/Listening/listening_session_service.h"
#include "PermissionAssistant/permission_assistant.h"
#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"
#include "ReadAloud/Panels/player_window_manager.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/one_time_actions.h"
#include "Settings/playback_preferences.h"
#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"
#include "Shortcuts/dictation_shortcut_neighbours.h"

#include "Composition/authentication_module_entry.h"
#include "DictationFlow/dictation_flow.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/user.h"
#include "Platform/Browser/web_browser.h"

#include "Composition/key_code_transformer_key.h"
#include "Composition/shortcut_registrations.h"
#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/l10n.h"
#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults_key.h"

#include <QCoreApplication>
#include <QTimer>

namespace vorela {

namespace {

using statusbar::MenuAudioState;
using statusbar::MenuKeyringState;

// The signed-in shell's dictation module, whose microphone choice the settings page shows; none
// before the shell starts and once it has gone.
std::shared_ptr<DictationFlow::DictationFlow> activeDictationFlow(fdn::ServiceContainer& container)
{
    return container.resolve(activeDictationFlowKey)->flow.lock();
}

std::optional<statusbar::MenuMicrophones> menuMicrophones(fdn::ServiceContainer& container)
{
    const std::shared_ptr<DictationFlow::DictationFlow> flow = activeDictationFlow(container);
    if (!flow)
        return std::nullopt;
    const DictationFlow::DictationSettingsState& state = *flow->settingsState();
    statusbar::MenuMicrophones microphones;
    for (const DictationFlow::DictationAudioDevice& device : state.selectableDevices())
        microphones.devices.push_back({device.id, device.name});
    microphones.selectedDeviceId = state.microphoneDeviceUID();
    return microphones;
}

// The same choice as the settings page's picker: switched, then saved as the user's microphone.
bool selectMenuMicrophone(fdn::ServiceContainer& container, std::optional<QString> id)
{
    const std::weak_ptr<DictationFlow::DictationFlow> weak = activeDictationFlow(container);
    if (weak.expired())
        return false;
    fdn::spawn(fdn::mainExecutor(), [weak, id = std::move(id)]() -> QCoro::Task<void> {
        // The page's view model guards its own steps: the flow is not held while it switches.
        std::optional<QCoro::Task<bool>> selecting;
        if (const std::shared_ptr<DictationFlow::DictationFlow> flow = weak.lock())
            selecting.emplace(flow->selectMicrophone(id));
        if (selecting)
            co_await std::move(*selecting);
    });
    return true;
}

MenuAudioState menuAudioState(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::playing:
        return MenuAudioState::playing;
    case playback::AudioState::paused:
        return MenuAudioState::paused;
    case playback::AudioState::buffering:
        return MenuAudioState::buffering;
    case playback::AudioState::idle:
        break;
    }
    return MenuAudioState::idle;
}

bool isSignedInUser(const AuthenticationModule::UserPtr& user)
{
    return user && !user->isAnonymous();
}

MenuKeyringState menuKeyringState(Platform::KeyringAccess access)
{
    switch (access) {
    case Platform::KeyringAccess::readable:
        break;
    case Platform::KeyringAccess::locked:
        return MenuKeyringState::locked;
    case Platform::KeyringAccess::noKeyring:
        return MenuKeyringState::unavailable;
    }
    return MenuKeyringState::readable;
}

// The shell registers its coordinator once a signed-in window exists; before that there is none.
std::shared_ptr<MainShellCoordinator> mainShell(fdn::ServiceContainer& container)
{
    if (!container.hasSharedInstance(mainShellCoordinatorKey))
        return nullptr;
    return container.resolve(mainShellCoordinatorKey);
}

void showWindow(fdn::ServiceContainer& container)
{
    if (auto shell = mainShell(container))
        if (auto window = shell->mainWindowController())
            window->showWindow();
}

void navigate(fdn::ServiceContainer& container, AppRoute route, bool countSettings)
{
    auto shell = mainShell(container);
    if (!shell)
        return;
    if (countSettings)
        shell->trackSettingsOpened();
    if (auto window = shell->mainWindowController())
        window->showWindow();
    shell->navigation().navigate(route, std::nullopt);
}

// Until the application coordinator publishes its user state, onboarding runs exactly while the
// onboarding flag is unset: the current state first, then one per change of the flag.
fdn::AsyncStream<statusbar::ApplicationUserState> onboardingFlagStream(std::shared_ptr<fdn::UserDefaults> defaults,
                                                                       fdn::NotificationCenter& center)
{
    auto [stream, continuation] = fdn::makeStream<statusbar::ApplicationUserState>();
    auto current = [defaults = std::move(defaults)] {
        return OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *defaults)
            ? statusbar::ApplicationUserState::loggedIn
            : statusbar::ApplicationUserState::onboarding;
    };
    continuation.yield(current());
    auto token = std::make_shared<fdn::NotificationToken>(
        center.addObserver(OneTimeActions::changedNotification(OneTimeAction::didFinishWithOnboarding), nullptr,
                           [sink = continuation, current](const fdn::Notification&) { sink.yield(current()); }));
    continuation.onTermination([token](fdn::Termination) mutable { token.reset(); });
    return std::move(stream);
}

} // namespace

void registerStatusMenuStrings()
{
    fdn::l10n::registerStrings(
        QStringLiteral("Vorela"),
        {
            {QStringLiteral("common.quit"), QStringLiteral("Quit Vorela")},
            {QStringLiteral("common.signIn"), QStringLiteral("Sign In…")},
            {QStringLiteral("menuBar.grantPermissions"), QStringLiteral("Grant Accessibility Access…")},
            {QStringLiteral("menuBar.shortcutsNotArmed"), QStringLiteral("Shortcuts Not Working Yet: Trying Again")},
            {QStringLiteral("menuBar.keyringLocked"), QStringLiteral("Keyring Locked: Signed In, Waiting for It")},
            {QStringLiteral("menuBar.unlockKeyring"), QStringLiteral("Unlock Keyring…")},
            {QStringLiteral("menuBar.keyringUnavailable"),
             QStringLiteral("No Keyring Answers: Signed In, Waiting for It")},
            {QStringLiteral("menuBar.dictate"), QStringLiteral("Dictate")},
            {QStringLiteral("menuBar.startDictating"), QStringLiteral("Start Dictating")},
            {QStringLiteral("menuBar.stopDictating"), QStringLiteral("Stop Dictating")},
            {QStringLiteral("menuBar.pasteLastTranscript"), QStringLiteral("Paste Last Transcript")},
            {QStringLiteral("menuBar.microphone"), QStringLiteral("Microphone")},
            {QStringLiteral("menuBar.microphone.autoDetect"), QStringLiteral("Automatic")},
            {QStringLiteral("menuBar.microphone.none"), QStringLiteral("No Microphones")},
            {QStringLiteral("menuBar.listen"), QStringLiteral("Listen")},
            {QStringLiteral("menuBar.playSelectedText"), QStringLiteral("Play Selected Text")},
            {QStringLiteral("menuBar.replaySelectedText"), QStringLiteral("Replay Selected Text")},
            {QStringLiteral("menuBar.pause"), QStringLiteral("Pause")},
            {QStringLiteral("menuBar.resume"), QStringLiteral("Resume")},
            {QStringLiteral("Voice"), QStringLiteral("Voice")},
            {QStringLiteral("menuBar.voiceWithName"), QStringLiteral("Voice: %@")},
            {QStringLiteral("menuBar.featuredVoices"), QStringLiteral("Featured")},
            {QStringLiteral("menuBar.showMoreVoices"), QStringLiteral("More Voices…")},
            {QStringLiteral("menuBar.speedWithValue"), QStringLiteral("Speed: %@")},
            {QStringLiteral("menuBar.increase005"), QStringLiteral("Faster (+0.05×)")},
            {QStringLiteral("menuBar.decrease005"), QStringLiteral("Slower (−0.05×)")},
            {QStringLiteral("menuBar.increase10WPM"), QStringLiteral("Faster (+10 WPM)")},
            {QStringLiteral("menuBar.decrease10WPM"), QStringLiteral("Slower (−10 WPM)")},
            {QStringLiteral("menuBar.screenshotToListen"), QStringLiteral("Listen to a Screenshot")},
            {QStringLiteral("menuBar.openVorela"), QStringLiteral("Open Vorela")},
            {QStringLiteral("menuBar.settings"), QStringLiteral("Settings…")},
            {QStringLiteral("menuBar.more"), QStringLiteral("More")},
            {QStringLiteral("menuBar.helpCenter"), QStringLiteral("Help Center")},
            {QStringLiteral("menuBar.sendFeedback"), QStringLiteral("Report a Problem…")},
            {QStringLiteral("menuBar.keyboardShortcuts"), QStringLiteral("Keyboard Shortcuts")},
            {QStringLiteral("menuBar.logOut"), QStringLiteral("Log Out")},
            {QStringLiteral("settings.update.installUpdate"), QStringLiteral("Install Update")},
            {QStringLiteral("settings.update.restartToInstall"), QStringLiteral("Restart to Install")},
            {QStringLiteral("settings.general.checkForUpdates"), QStringLiteral("Check for Updates")},
        });
}

statusbar::MenuBarServices makeMenuBarServices(fdn::ServiceContainer& container)
{
    fdn::ServiceContainer* c = &container;
    const std::shared_ptr<fdn::NotificationCenter> center = container.resolve(fdn::notificationCenterKey);
    const std::shared_ptr<fdn::UserDefaults> defaults = container.resolve(fdn::standardDefaultsKey);
    std::shared_ptr<playback::AudioServiceProtocol> audio = container.resolve(playback::audioServiceKey);
    std::shared_ptr<PlaybackPreferences> prefs = container.resolve(playbackPreferencesKey);
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> trust = container.resolve(accessibilityMonitorKey);
    std::shared_ptr<CurrentUserObservingService> users = container.resolve(currentUserObserverKey);
    // Taken at creation, not at the first reading: the interactor applies the stored speed and
    // voice to the playback service, whose rate and voice the menu shows from its first opening.
    std::shared_ptr<readaloud::HeadlessInteracting> playbackInteractor = container.resolve(playbackInteractorKey);
    auto interactor = [playbackInteractor] { return playbackInteractor; };
    auto listening = [c] { return c->resolve(listeningSessionServiceKey); };
    // Registered by the dictation road once it runs; until then the dictation items do nothing.
    auto orchestrator = [c]() -> std::shared_ptr<DictationOrchestrator> {
        if (!c->hasSharedInstance(dictationOrchestratorKey))
            return nullptr;
        return c->resolve(dictationOrchestratorKey);
    };
    // The mini player's voice lists and the status menu's share one source per consumer.
    auto controls = std::make_shared<InteractorMiniPlayerControls>(container);
    auto voices = std::make_shared<readaloud::MiniPlayerVoices>();
    fillMiniPlayerVoices(*voices, container, audio, *controls);

    statusbar::MenuBarServices s;
    s.audioState = [audio] { return menuAudioState(audio->state()); };
    s.currentRate = [audio] { return audio->currentRate(); };
    s.currentVoiceId = [audio] { return audio->currentVoice() ? audio->currentVoice()->id() : QString(); };
    s.currentVoiceName = [audio] { return audio->currentVoice() ? audio->currentVoice()->name() : QString(); };
    s.showSpeedAsWPM = [prefs] { return prefs->showSpeedAsWPM(); };
    s.playSelection = [interactor] { interactor()->playSelection(); };
    s.togglePlayback = [interactor] { interactor()->togglePlayback(); };
    s.playScreenshot = [interactor] { interactor()->playScreenshot(); };
    s.changeSpeed = [interactor](float rate) { interactor()->changeSpeed(rate); };
    s.increaseSpeed = [interactor] { interactor()->increaseSpeed(); };
    s.decreaseSpeed = [interactor] { interactor()->decreaseSpeed(); };
    s.handlePlayClick = [interactor] { interactor()->onMenuBarPlayPauseCommand(false, true); };
    s.audioStateStream = [audio] { return bridgedStream<MenuAudioState>(audio->statePublisher(), menuAudioState); };
    s.speedStream = [audio] { return audio->speedPublisher(); };
    s.voiceIdStream = [audio] { return audio->voiceIdPublisher(); };
    s.menuBarIntegrationEnabled = [prefs] { return prefs->menuBarIntegrationEnabled(); };
    s.showPlayPauseInMenuBar = [prefs] { return prefs->showPlayPauseInMenuBar(); };
    s.showSpeedInMenuBar = [prefs] { return prefs->showSpeedInMenuBar(); };

    s.voiceSections = [voices, controls](const QString& currentVoiceId, std::optional<double>) {
        return voices->sections(currentVoiceId);
    };
    s.changeToListedVoice = [voices, controls](const QString& id) { return voices->changeToListedVoice(id); };
    s.setUnlistedVoice = [audio, prefs](const QString& id) {
        audio->setVoice(voiceForIdentifier(id));
        if (prefs->voiceId() != id)
            prefs->setVoiceId(id);
    };
    s.voiceAvatar = [voices](const QString& id) { return voices->avatar(id); };
    s.refreshCatalog = [voices] { voices->refreshCatalog(); };
    s.trackVoicePickerOpened = [listening] { listening()->trackVoicePickerOpened(ListeningActionSource::menuBar); };
    s.trackSpeedPickerOpened = [listening] { listening()->trackSpeedPickerOpened(ListeningActionSource::menuBar); };
    s.playShortcut = [prefs] { return prefs->playShortcut(); };
    s.pauseShortcut = [prefs] { return prefs->pauseShortcut(); };
    s.screenshotShortcut = [prefs] { return prefs->screenshotShortcut(); };
    s.increaseSpeedShortcut = [prefs] { return prefs->increaseSpeedShortcut(); };
    s.decreaseSpeedShortcut = [prefs] { return prefs->decreaseSpeedShortcut(); };
    s.keyLabels = container.resolve(ShortcutsKit::keyCodeTransformerKey);
    s.keyboard = container.resolve(keyboardLayerKey);

    s.accessGranted = [trust] { return trust->accessGranted(); };
    s.accessGrantedStream = [trust] { return trust->trustUpdates(); };
    s.refreshAccessGranted = [trust] { return trust->recheckedAccessGranted(); };
    s.presentAccessibilityGuidance = [c](const QString& source) {
        c->resolve(permissionPresenterKey)->present(PermissionType::accessibility, source);
    };
    s.shortcutsNotArmedStream = [c] { return c->resolve(shortcutsProcessorKey)->service()->tapRetryUpdates(); };

    if (const std::shared_ptr<AuthenticationModule::CurrentUserInteractor> current =
            authenticationModule(container)->currentUserInteractor();
        current->keyringAccess()) {
        s.keyringStateStream = [current] {
            return bridgedStream<MenuKeyringState>(current->keyringAccess()->stream(), menuKeyringState);
        };
        s.unlockKeyring = [current] { current->requestKeyringUnlock(); };
    }
    s.isAuthenticated = [users] { return isSignedInUser(users->currentUser()); };
    s.authenticatedStream = [users] { return bridgedStream<bool>(users->currentUserStream(), isSignedInUser); };
    s.applicationStateStream = [defaults, center] { return onboardingFlagStream(defaults, *center); };
    s.signOut = [users] { users->signOut(); };
    s.restartOnboarding = [defaults, center] {
        OneTimeActions::reset(OneTimeAction::didFinishWithOnboarding, *defaults, *center);
        center->post(QStringLiteral("restartOnboarding"));
    };

    s.isDictationActive = [orchestrator] {
        const std::shared_ptr<DictationOrchestrator> o = orchestrator();
        return o && !o->dictationSessionState().state().isIdle();
    };
    s.startHandsFreeDictation = [orchestrator] {
        if (const std::shared_ptr<DictationOrchestrator> o = orchestrator())
            o->startDictation(DictationActivationMode::handsFree, DictationTrigger::click, false, std::nullopt);
    };
    s.stopDictation = [orchestrator] {
        const std::shared_ptr<DictationOrchestrator> o = orchestrator();
        if (!o)
            return;
        fdn::spawn(fdn::mainExecutor(), [o]() -> QCoro::Task<void> {
            co_await o->stopDictation(DictationStopMethod::stopButton, std::nullopt);
        });
    };
    s.lastTranscript = [c]() -> QCoro::Task<std::optional<QString>> {
        const std::shared_ptr<TranscriptionHistoryReader> reader = c->resolve(transcriptionHistoryReaderKey);
        co_return co_await reader->lastTranscript();
    };
    s.microphones = [c] { return menuMicrophones(*c); };
    s.selectMicrophone = [c](std::optional<QString> id) { return selectMenuMicrophone(*c, std::move(id)); };
    s.writeText = [](const QString& text) {
        fdn::spawn(fdn::mainExecutor(), [text]() -> QCoro::Task<void> {
            auto& services = processAccessibilityComposition().dictationServices();
            co_await services.insert(text, AccessibilityKit::AXWriteFallback::copyToClipboard, true, std::nullopt);
        });
    };

    s.showMainWindow = [c] { showWindow(*c); };
    s.openSettings = [c] { navigate(*c, AppRoute::settings, true); };
    s.openKeyboardShortcuts = [c] { navigate(*c, AppRoute::shortcuts, false); };
    s.showMoreVoices = [c] { navigate(*c, AppRoute::textToSpeech, false); };
    s.showReportProblem = [c, center] {
        showWindow(*c);
        QTimer::singleShot(150, [center] { center->post(QStringLiteral("com.vorela.showReportProblemDialog")); });
    };
    s.openHelpCenter = [authentication = authenticationModule(container)] {
        authentication->webBrowser()->open(EnvironmentConstants::supportHelpCenterURL());
    };
    s.quit = [] { QCoreApplication::quit(); };
    s.autoUpdater = makeStatusBarUpdater(container);
    s.logRawEvent = [c](const QString& name, const std::map<QString, QString>& properties) {
        AnalyticsProperties converted;
        for (const auto& [key, value] : properties)
            converted.emplace(key, AnalyticsValue(value));
        c->resolve(analyticsServiceKey)->logRawEvent(name, converted);
    };
    return s;
}

std::unique_ptr<statusbar::StatusBarController> makeStatusBarController(fdn::ServiceContainer& container)
{
    registerStatusMenuStrings();
    statusbar::StatusBarController::Dependencies deps{makeMenuBarServices(container),
                                                      container.resolve(playerWindowManagerKey)};
    auto controller = std::make_unique<statusbar::StatusBarController>(std::move(deps));
    std::shared_ptr<PlaybackPreferences> prefs = container.resolve(playbackPreferencesKey);
    statusbar::StatusBarController* raw = controller.get();
    for (auto signal :
         {&PlaybackPreferences::menuBarIntegrationEnabledChanged, &PlaybackPreferences::showPlayPauseInMenuBarChanged,
          &PlaybackPreferences::showSpeedInMenuBarChanged, &PlaybackPreferences::showSpeedAsWPMChanged,
          &PlaybackPreferences::speedRateChanged})
        QObject::connect(prefs.get(), signal, raw, [raw] { raw->scheduleButtonRefresh(); });
    return controller;
}

} // namespace vorela
