#include "Composition/main_shell_registrations.h"

#include "Composition/listening_page_registrations.h"
#include "Composition/main_window_pages_registrations.h"
#include "Composition/settings_pages_registrations.h"
#include "Composition/shortcut_registrations.h"
#include "Platform/Keyboard/keyboard_layer.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Composition/edit_capture_registrations.h"
#include "Composition/education_registrations.h"
#include "Composition/onboarding_registrations.h"
#include "Startup/application_coordinator.h"
#include "Startup/fresh_start.h"

#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Education/education_flow_integration.h"
#include "PermissionAssistant/permission_assistant.h"
#include "Playback/audio_service.h"
#include "Settings/one_time_actions.h"
#include "Settings/settings_reset_recovery.h"
#include "Composition/stored_data_notices_registrations.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "Composition/authentication_module_entry.h"
#include "Composition/bridged_stream.h"

#include "Composition/announcement_registrations.h"

#include "Composition/dictation_registrations.h"
#include "Composition/home_registrations.h"
#include "Composition/listening_page_registrations.h"

#include "Analytics/analytics_service.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Dictation/Adapters/dictation_dictionary_service_adapter.h"
#include "Dictation/Adapters/dictation_flow_integration.h"
#include "Dictation/Adapters/dictation_settings_service_adapter.h"
#include "Dictation/Results/Statistics/app_dictation_stats_service.h"
#include "MainShell/main_shell.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"

#include "Composition/key_code_transformer_key.h"
#include "Composition/app_ui_bootstrap.h"

#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include "Platform/Workspace/window_stacking.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace vorela {

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Asked as the window is about to map: whoever is in front then, whether they were there at
// launch or came since, keeps the focus. Nothing in front, or our own window: it may take it.
bool nothingElseInFront()
{
    const std::optional<qint64> front = Platform::activeWindowProcess();
    return !front || *front == QCoreApplication::applicationPid();
}

KeyringNotice keyringNotice(Platform::KeyringAccess access)
{
    switch (access) {
    case Platform::KeyringAccess::readable:
        break;
    case Platform::KeyringAccess::locked:
        return KeyringNotice::locked;
    case Platform::KeyringAccess::noKeyring:
        return KeyringNotice::unavailable;
    }
    return KeyringNotice::none;
}

} // namespace

void publishMainShell(fdn::ServiceContainer& container, const std::shared_ptr<MainShell>& shell)
{
    std::shared_ptr<CurrentMainShell> entry;
    if (container.hasSharedInstance(mainShellCoordinatorKey))
        entry = std::dynamic_pointer_cast<CurrentMainShell>(container.resolve(mainShellCoordinatorKey));
    if (!entry) {
        entry = std::make_shared<CurrentMainShell>();
        container.replaceInstance<MainShellCoordinator>(mainShellCoordinatorKey, entry);
        // A replacement is only a recipe until resolved; the tray asks whether the entry exists.
        container.resolve(mainShellCoordinatorKey);
    }
    entry->setCurrent(shell);
    auto active = std::make_shared<ActiveDictationFlow>();
    active->flow = shell->dictationFlow();
    container.replaceInstance(activeDictationFlowKey, std::move(active));
}

std::shared_ptr<MainShell> makeMainShell(fdn::ServiceContainer& container,
                                         std::function<void(std::function<void()>)> scheduleFirstWindow)
{
    const std::shared_ptr<MainShellSlotMakers> makers = container.resolve(mainShellSlotMakersKey);
    MainShell::Dependencies dependencies;
    dependencies.analytics = container.resolve(analyticsServiceKey);
    dependencies.center = container.resolve(fdn::notificationCenterKey);
    dependencies.dictationIntegration = [&container](AppNavigationModel& navigation) {
        DictationFlow::DictationFlow::Services services{
            makeDictationAudioServiceAdapter(container), makeDictationSettingsServiceAdapter(container),
            std::make_shared<DictationDictionaryServiceAdapter>(container.resolve(databaseAccessorKey)),
            makeDictationAnalyticsAdapter(container),
            std::make_shared<AppDictationStatsService>(container.resolve(dictationStatsTrackerKey))};
        auto integration = DictationFlowIntegration::make(
            navigation, std::move(services),
            container.resolve(currentUserObserverKey)->preferencesInteractor()->dictation(),
            container.resolve(ShortcutsKit::keyCodeTransformerKey), container.resolve(keyboardLayerKey));
        // The signed-in shell follows other applications from here on: the frontmost one, its
        // focus and the changes to it. Its shutdown step stops it.
        processAccessibilityComposition().start();
        return integration;
    };
    dependencies.slots = makers->slots;
    dependencies.homeIntegration = [&container] { return makeHomeFlowIntegration(container); };
    dependencies.requestListeningHistoryScroll = requestListeningHistoryScroll;
    dependencies.openListeningVoicePicker = openListeningVoicePicker;
    dependencies.reportProblem = makers->reportProblem;
    dependencies.isGrammarPolishAvailable = makers->isGrammarPolishAvailable;
    dependencies.grammarPolishAvailability = makers->grammarPolishAvailability;
    if (const std::shared_ptr<AuthenticationModule::CurrentUserInteractor> current =
            authenticationModule(container)->currentUserInteractor();
        current && current->keyringAccess()) {
        dependencies.keyringNotices = [current] {
            return bridgedStream<KeyringNotice>(current->keyringAccess()->stream(), keyringNotice);
        };
        dependencies.unlockKeyring = [current] { current->requestKeyringUnlock(); };
    }
    // Only X11 tells who is in front and lets a window map without the focus; elsewhere the
    // compositor gives a new window the focus, so it is built before ready, before the person can
    // have turned to another application.
    if (scheduleFirstWindow && onX11()) {
        dependencies.scheduleFirstWindow = std::move(scheduleFirstWindow);
        dependencies.firstWindowMayTakeFocus = nothingElseInFront;
    }
    dependencies.publish = [&container](const std::shared_ptr<MainShell>& shell) {
        publishMainShell(container, shell);
    };
    MainShellAnnouncementHooks announcements = makeAnnouncementHooks(container);
    dependencies.onStarted = announcements.started;
    dependencies.windowRevealed = announcements.windowRevealed;
    dependencies.contentTearingDown = announcements.contentTearingDown;
    dependencies.window =
        [engine = processPanelForms(container).engine, defaults = container.resolve(fdn::standardDefaultsKey)] {
        ShellMainWindowController::Dependencies window;
        window.frames = makeSettingsFrameStore(*defaults);
        window.engine = engine;
        return window;
    };
    std::shared_ptr<MainShell> shell = MainShell::make(std::move(dependencies));
    announcements.bind(shell);
    return shell;
}

std::shared_ptr<ApplicationCoordinatorIntegration> makeApplicationCoordinator(
    fdn::ServiceContainer& services, std::function<void(std::function<void()>)> scheduleWindow)
{
    ApplicationCoordinatorIntegration::Dependencies dependencies;
    const std::shared_ptr<AuthenticationModule::CurrentUserInteractor> interactor =
        authenticationModule(services)->currentUserInteractor();
    dependencies.currentUser = interactor ? &interactor->currentUserSubject() : nullptr;
    if (interactor)
        dependencies.whenUserKnown = [interactor](std::function<void()> known) {
            interactor->whenUserKnown(std::move(known));
        };
    announceSettingsReset(*services.resolve(storedDataNoticesKey));
    dependencies.didFinishOnboarding = [interactor, defaults = services.resolve(fdn::standardDefaultsKey),
                                        center = services.resolve(fdn::notificationCenterKey)] {
        const AuthenticationModule::UserPtr user = interactor ? interactor->currentUser() : nullptr;
        const std::optional<QString> signedIn = user && !user->isAnonymous() ? std::optional(user->uid())
                                                                             : std::nullopt;
        return didFinishOnboardingOrRecovered(signedIn, *defaults, *center);
    };
    // Only launch's shell waits for the turn: one made later (a sign-in) follows the person's own
    // step and comes forward at once.
    dependencies.makeShell = [&services, launchSchedule = std::make_shared<decltype(scheduleWindow)>(scheduleWindow)] {
        return makeMainShell(services, std::exchange(*launchSchedule, {}));
    };
    dependencies.signOutTeardown = [&services] {
        services.resolve(accessibilityPermissionGateKey)->dismiss();
        services.resolve(playback::audioServiceKey)->stop();
    };
    dependencies.accountTextCleanup = [&services](const QString& previous) {
        services.resolve(editAnalysisOutboxKey)->purge(previous);
    };
    dependencies.onboarding = makeOnboardingWindowShell(services, scheduleWindow);
    auto education = std::make_shared<std::shared_ptr<EducationFlowIntegration>>();
    dependencies.startEducation = [&services, education](bool fullOnboarding, std::optional<bool> includesDictation) {
        // One per shell: a later call while it is armed or running is skipped by it.
        if (!*education)
            *education = makeEducationFlowIntegration(services);
        (*education)->startIfNeeded(fullOnboarding, includesDictation);
    };
    dependencies.stopEducation = [education] {
        if (const std::shared_ptr<EducationFlowIntegration> flow = std::exchange(*education, nullptr))
            flow->stop();
    };
    // The program as this process runs it, asked now: the application object is gone when the
    // fresh start runs.
    dependencies.startAfresh = [program = QCoreApplication::applicationFilePath(),
                                name = QCoreApplication::arguments().value(0)](const OnboardingHandOver& handOver) {
        const QStringList arguments = QStringList{name.isEmpty() ? program : name} + FreshStart::runOptions()
            + QStringList{onboardingHandOverArgument(handOver)};
        if (!FreshStart::request(program, arguments))
            return false;
        QCoreApplication::quit();
        return true;
    };
    dependencies.handedOver = FreshStart::handedOver();
    return std::make_shared<ApplicationCoordinatorIntegration>(std::move(dependencies));
}

void registerMainWindow(fdn::ServiceContainer& container)
{
    registerSettingsPagesServices(container);
    registerShortcutsAndListeningPages(container);
    registerMainWindowPagesServices(container);
}

} // namespace vorela
