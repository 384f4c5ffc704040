#include "app_delegate.h"
#include "command_action.h"

#include "Analytics/growth_book_service.h"
#include "Analytics/user_attributes_provider.h"
#include "Settings/current_user_observing_service.h"
#include "Composition/accessibility_gate_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Composition/status_menu_registrations.h"
#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"
#include "Dictation/Learning/Learning/dictionary_learning_service.h"
#include "Composition/telemetry_registrations.h"
#include "Composition/update_registrations.h"
#include "Settings/legacy_app_migration.h"
#include "Startup/app_integration.h"
#include "Startup/app_integration_manager.h"
#include "Startup/application_coordinator.h"
#include "Startup/app_reopen.h"
#include "Startup/first_window_turn.h"
#include "Analytics/analytics_session_service.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Startup/application_di_container.h"
#include "Startup/one_time_settings_migration.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/sentry_log_forwarding.h"
#include "Telemetry/Service/telemetry_sinks.h"
#include "Analytics/analytics_service.h"
#include "MainShell/main_shell.h"
#include "Onboarding/Services/external_actions.h"
#include "PermissionAssistant/permission_assistant.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/DeepLinks/single_instance.h"
#include "Platform/Workspace/window_reveal.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/shutdown.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>
#include <QWindow>

namespace vorela {

// The tray's menu once the tray is made; nothing to dismiss before. It holds the tray itself, as
// the container held the tray before, so a late caller never reaches a gone delegate.
class LateTrayMenuDismisser final : public screenshot::MenuBarMenuDismissing
{
public:
    void attach(std::shared_ptr<statusbar::StatusBarController> tray) { m_tray = std::move(tray); }
    void dismissMenu() override
    {
        if (m_tray)
            m_tray->dismissMenu();
    }

private:
    std::shared_ptr<statusbar::StatusBarController> m_tray;
};

namespace {

// Each output, in order, to the router on the main thread.
QCoro::Task<void> routeExternalActions(std::shared_ptr<fdn::AsyncStream<ExternalActionOutput>> stream,
                                       std::shared_ptr<ExternalActionsRouter> router, std::stop_token token)
{
    while (auto output = co_await stream->next(token)) {
        if (token.stop_requested())
            co_return;
        router->route(*output);
    }
}

} // namespace

AppDelegate::AppDelegate(fdn::ServiceContainer& services, Authentication authentication,
                         Platform::SingleInstance* instance)
    : m_services(services)
    , m_authentication(std::move(authentication))
    , m_applicationContainer(QStringLiteral("application"))
    , m_instance(instance)
    , m_integrationManager(services.resolve(appIntegrationManagerKey))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.AppDelegate"))
    , m_externalActionsProcessor(std::make_shared<ExternalActionsProcessor>(
          std::make_shared<DeepLinkProcessor>(std::make_shared<DeepLinkHandlersChainFactory>())))
    , m_externalActionsRouter(std::make_shared<ExternalActionsRouter>(m_authentication.tokens))
{
    auto stream = std::make_shared<fdn::AsyncStream<ExternalActionOutput>>(
        m_externalActionsProcessor->takeOutputStream());
    m_externalActionsTask = fdn::spawn(fdn::mainExecutor(),
                                       [stream, router = m_externalActionsRouter](std::stop_token token) {
        return routeExternalActions(stream, router, token);
    });
}

AppDelegate::~AppDelegate()
{
    m_externalActionsTask.cancel();
    // The shell's window and engine go while the application object still exists.
    if (m_applicationCoordinator) {
        m_applicationCoordinator->shutDown();
        m_applicationContainer.replace<ApplicationCoordinator>(applicationCoordinatorKey, [](fdn::ServiceContainer&) {
            return std::shared_ptr<ApplicationCoordinator>();
        });
    }
}

void AppDelegate::applicationWillFinishLaunching()
{
    fdn::MainActor::assertIsolated();
    auto sentry = m_services.resolve(sentryServiceKey);
    const QString bundleIdentifier = fdn::Bundle::identifier().isEmpty() ? QStringLiteral("unknown")
                                                                         : fdn::Bundle::identifier();
    LoggingSupport::LoggingBootstrap::bootstrap(
        LoggingSupport::makeLogsDirectoryURL(),
        LoggingSupport::LoggingBootstrap::requestedSystemLogLevel(fdn::LogLevel::info), fdn::LogLevel::debug,
        bundleIdentifier,
        [sentry](const QString& label, const fdn::LogMetadataProvider& provider) -> std::unique_ptr<fdn::LogHandler> {
            return std::make_unique<SentryLogHandler>(label, provider, sentry);
        },
        nullptr, m_services.resolve(currentUserHolderKey), &LoggingTelemetrySink::isRecordLabel);

    fdn::UserDefaults& defaults = *m_services.resolve(fdn::standardDefaultsKey);
    const QString cleanupFlag = QStringLiteral("oneTime.cleanup.oslogMirrorCursor.v1");
    if (!defaults.boolValue(cleanupFlag)) {
        defaults.remove(QStringLiteral("telemetry.oslog_mirror.cursor"));
        defaults.set(cleanupFlag, true);
    }

    m_integrationManager->setAlertPresenter([](const AppIntegrationAlert& alert) {
        QMessageBox box;
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        box.exec();
    });
    m_integrationManager->configure(allAppIntegrationPlugins());

    if (m_instance) {
        m_instanceSubscription = m_instance->handedOver().subscribe(
            [this](const QStringList& arguments) { openHandedOverArguments(arguments); });
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    fdn::MainActor::assertIsolated();

    LegacyAppMigration::skipOnboardingForMigratedUserIfNeeded(
        *m_services.resolve(fdn::standardDefaultsKey),
        [&services = m_services] { return services.resolve(currentUserObserverKey); },
        *m_services.resolve(fdn::notificationCenterKey));

    auto flags = m_services.resolve(growthBookServiceKey);
    flags->setUserAttributesProvider(std::make_shared<AuthUserAttributesProvider>(m_authentication.interactor));
    flags->startRefreshSubscription();
    flags->markSynced();

    // Dictation dismisses the tray's menu through this from the start; before the tray exists
    // there is no menu to dismiss.
    m_trayMenuDismisser = std::make_shared<LateTrayMenuDismisser>();
    m_services.replaceInstance<screenshot::MenuBarMenuDismissing>(screenshot::menuBarMenuDismisserKey,
                                                                  m_trayMenuDismisser);

    installPermissionAssistantHooks();
    m_firstWindowTurn = std::make_shared<FirstWindowTurn>();
    m_applicationCoordinator = makeApplicationCoordinator(m_services, m_firstWindowTurn->schedule());
    m_applicationContainer.replaceInstance<ApplicationCoordinator>(applicationCoordinatorKey, m_applicationCoordinator);
    m_applicationCoordinator->start();
    // The tray (its menu resolves the keyboard's layout for its key labels) and the updater wait
    // behind ready and the first window's first frame: neither is needed before them.
    m_firstWindowTurn->whenDue([this] {
        afterPendingFirstFrame([this] {
            if (!m_termination.isValid())
                startStatusBar();
        });
    });

    auto manager = m_integrationManager;
    auto delayedStarts = [manager, turn = m_firstWindowTurn]() -> QCoro::Task<void> {
        co_await manager->onDelayedInit();
        turn->comeWhenIdle();
    };
    m_delayedInit = fdn::spawn(fdn::mainExecutor(), std::move(delayedStarts));

    // The only drain of the whole capture-row backlog at start-up; launch does not wait for it, and
    // its first steps come after ready.
    auto drainCaptureRows = [&services = m_services]() -> QCoro::Task<void> {
        const std::shared_ptr<CaptureRowOutbox> outbox = services.resolve(captureRowOutboxKey);
        QCoro::Task<void> draining = outbox->drainBacklog(std::nullopt, true);
        co_await std::move(draining);
    };
    fdn::spawn(fdn::mainExecutor(), std::move(drainCaptureRows));

    // The edit jobs an earlier run left: the learning and auto-learn services are made first, so
    // delivered answers and their words have somewhere to go, then the outbox starts up for the
    // signed-in account.
    auto startEditAnalysis = [&services = m_services]() -> QCoro::Task<void> {
        services.resolve(dictionaryLearningServiceKey);
        services.resolve(dictionaryAutoLearnServiceKey);
        const std::shared_ptr<DurableEditAnalysisOutbox> outbox = services.resolve(editAnalysisOutboxKey);
        QCoro::Task<void> starting = outbox->drain();
        co_await std::move(starting);
    };
    fdn::spawn(fdn::mainExecutor(), std::move(startEditAnalysis));

    auto migrateSettings = [logger = m_logger, &services = m_services]() -> QCoro::Task<void> {
        auto observer = services.resolve(currentUserObserverKey);
        co_await runOneTimeSettingsMigration(observer->preferencesInteractor(),
                                             services.resolve(fdn::standardDefaultsKey), logger);
    };
    fdn::spawn(fdn::mainExecutor(), std::move(migrateSettings));
}

void AppDelegate::startStatusBar()
{
    auto& services = m_services;
    m_statusBar = makeStatusBarController(services);
    m_trayMenuDismisser->attach(m_statusBar);
    // The updater and its surfaces, unless "--disable-auto-update" was given.
    startAutoUpdates(services, QCoreApplication::arguments());
}

void AppDelegate::openLaunchArguments(const QStringList& arguments)
{
    fdn::MainActor::assertIsolated();
    const qsizetype count = arguments.size();
    m_logger.info([&]() -> QString {
        return QStringLiteral("Launched with ") + QString::number(count) + QStringLiteral(" arguments");
    });
    openLinks(arguments);
}

void AppDelegate::openLinks(const QStringList& arguments)
{
    // Only the first link counts; one that is too long is dropped unread, and neither the link
    // nor its token is ever logged.
    for (const QString& argument : arguments) {
        if (argument.contains(QLatin1String("://"))) {
            if (!m_externalActionsProcessor->handleArgument(argument))
                m_logger.warning("A link was dropped: longer than a link may be");
            return;
        }
    }
}

void AppDelegate::handleReopen()
{
    bool anyVisible = false;
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        anyVisible = anyVisible || window->isVisible();
    m_logger.info(QStringLiteral("Reopen: received (hasVisibleWindows: %1)")
                      .arg(anyVisible ? QStringLiteral("true") : QStringLiteral("false")));
    if (!m_applicationCoordinator)
        return;
    auto& services = m_services;
    QWindow* promotable = promotableWindow();
    ReopenFacts facts;
    facts.dictationActiveOrSettling = services.resolve(appDictationOrchestratorKey)->isDictationActiveOrSettling();
    facts.state = m_applicationCoordinator->currentState();
    const std::shared_ptr<MainWindowController> window = m_applicationCoordinator->mainWindowController();
    facts.hasMainWindowController = window != nullptr;
    facts.hasPromotableWindow = promotable != nullptr;
    const ReopenRoute route = decideReopen(facts);
    if (route == ReopenRoute::none)
        m_logger.warning(reopenLogLine(route));
    else
        m_logger.info(reopenLogLine(route));
    if (route != ReopenRoute::suppressed)
        services.resolve(analyticsSessionServiceKey)->trackAppLaunch(QStringLiteral("reopen"));
    switch (route) {
    case ReopenRoute::onboarding:
        m_applicationCoordinator->handleReopenRequest();
        break;
    case ReopenRoute::mainWindow:
        window->showWindow();
        break;
    case ReopenRoute::promoteWindow:
        Platform::revealOnCurrentWorkspace(*promotable);
        break;
    case ReopenRoute::suppressed:
    case ReopenRoute::none:
        break;
    }
}

void AppDelegate::openPage(const AppRoute& route)
{
    if (!m_applicationCoordinator || !m_applicationCoordinator->mainShellCoordinator())
        return;
    m_applicationCoordinator->mainShellCoordinator()->show(route);
}

void AppDelegate::openSettings()
{
    if (!m_applicationCoordinator || !m_applicationCoordinator->mainShellCoordinator())
        return;
    m_applicationCoordinator->mainShellCoordinator()->openSettings();
}

void AppDelegate::openVoicePicker()
{
    if (!m_applicationCoordinator || !m_applicationCoordinator->mainShellCoordinator())
        return;
    const std::shared_ptr<MainShell>& shell = m_applicationCoordinator->mainShellCoordinator();
    if (const std::shared_ptr<MainWindowController> window = shell->mainWindowController())
        window->showWindow();
    shell->openVoicePicker();
}

void AppDelegate::installPermissionAssistantHooks()
{
    auto& services = m_services;
    services.resolve(permissionAssistantKey)->analyticsHandler =
        [analytics = services.resolve(analyticsServiceKey), observability = services.resolve(appObservabilityKey)](
            const QString& name, const std::map<QString, QString>& properties) {
        AnalyticsProperties values;
        for (const auto& [key, value] : properties)
            values.emplace(key, AnalyticsValue(value));
        analytics->logRawEvent(name, values);
        if (name != QLatin1String("permission_overlay_presented"))
            return;
        const auto property = [&properties](const char* key) -> std::optional<QString> {
            const auto found = properties.find(QString::fromLatin1(key));
            return found == properties.end() ? std::nullopt : std::optional<QString>(found->second);
        };
        TelemetryAttributes attributes;
        attributes.emplace(TelemetryAttributeKey(QStringLiteral("permission.type")),
                           TelemetryValue(property("permission").value_or(QStringLiteral("unknown"))));
        attributes.emplace(TelemetryAttributeKey(QStringLiteral("permission.prompt_surface")),
                           TelemetryValue(QStringLiteral("permission_assistant_overlay")));
        if (const std::optional<QString> source = property("source"))
            attributes.emplace(TelemetryAttributeKey(QStringLiteral("permission.source")), TelemetryValue(*source));
        observability->makeScope(TelemetryFeatureArea::permissions)
            .emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("permission.prompt.shown")),
                                         TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                         TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                  attributes);
    };
}

void AppDelegate::openHandedOverArguments(const QStringList& arguments)
{
    fdn::MainActor::assertIsolated();
    // A command for the running instance, not a reopen: no window comes forward.
    if (const std::optional<CommandAction> action = handedOverAction(arguments)) {
        performCommandAction(m_services, *action);
        return;
    }
    const qsizetype count = arguments.size();
    m_logger.info([&]() -> QString {
        return QStringLiteral("Handed over by a later launch: ") + QString::number(count)
            + QStringLiteral(" arguments");
    });
    // A second launch is the desktop's reopen: the window comes forward, then its links.
    handleReopen();
    openLinks(arguments);
}

QCoro::Task<void> AppDelegate::applicationWillTerminate()
{
    if (!m_termination.isValid()) {
        auto run = [this]() -> QCoro::Task<void> { co_await terminate(); };
        m_termination = fdn::spawn(fdn::mainExecutor(), std::move(run));
    }
    auto termination = m_termination;
    co_await termination.finished();
}

QCoro::Task<void> AppDelegate::terminate()
{
    fdn::MainActor::assertIsolated();
    m_logger.info("Terminating");
    m_externalActionsTask.cancel();
    m_integrationManager->willTerminate();
    // A staged update becomes the current build; the running one stays on disk.
    installStagedUpdateOnQuit(m_services);
    co_await fdn::ShutdownSequence::process().run();
    m_logger.info("Termination completed");
    co_await LoggingSupport::LoggingBootstrap::flushAsync();
    m_terminated = true;
}

} // namespace vorela
