#include "MainShell/main_shell.h"

#include "MainShell/main_content_host.h"
#include "MainShell/main_content_view_model.h"

#include "Analytics/analytics_service.h"

#include "Foundation/notification_center.h"

#include <QQuickItem>

namespace vorela {

namespace {

const QString sessionIdKey = QStringLiteral("sessionId");

QVariant sessionOf(const fdn::Notification& notification)
{
    return notification.userInfo.value(sessionIdKey);
}

} // namespace

std::shared_ptr<MainWindowController> CurrentMainShell::mainWindowController() const
{
    const auto shell = current();
    return shell ? shell->mainWindowController() : nullptr;
}

AppNavigationModel& CurrentMainShell::navigation()
{
    const auto shell = current();
    return shell ? shell->navigation() : m_idle;
}

void CurrentMainShell::trackSettingsOpened()
{
    if (const auto shell = current())
        shell->trackSettingsOpened();
}

void CurrentMainShell::openSettings()
{
    if (const auto shell = current())
        shell->openSettings();
}

void CurrentMainShell::show(const AppRoute& route)
{
    if (const auto shell = current())
        shell->show(route);
}

void CurrentMainShell::openVoicePicker()
{
    if (const auto shell = current())
        shell->openVoicePicker();
}

void CurrentMainShell::openDictationPage(bool revealMicrophonePicker)
{
    if (const auto shell = current())
        shell->openDictationPage(revealMicrophonePicker);
}

std::shared_ptr<MainShell> MainShell::make(Dependencies dependencies)
{
    std::shared_ptr<MainShell> shell(new MainShell(std::move(dependencies)));
    shell->build();
    return shell;
}

MainShell::MainShell(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_clock(m_dependencies.clock ? *m_dependencies.clock : fdn::defaultClock())
    , m_overlayManager(m_clock)
{
}

MainShell::~MainShell()
{
    m_homeVisibilitySync.cancel();
    // The window's content reads the models: it goes first.
    m_windowController.reset();
}

void MainShell::build()
{
    m_navigation = std::make_unique<AppNavigationModel>();
    if (m_dependencies.reportProblem)
        m_reportProblem = m_dependencies.reportProblem();

    std::weak_ptr<MainShell> weak = weak_from_this();
    MainContentViewModel::Dependencies content;
    content.analytics = m_dependencies.analytics;
    content.reportProblem = m_reportProblem;
    content.isGrammarPolishAvailable = m_dependencies.isGrammarPolishAvailable
        && m_dependencies.isGrammarPolishAvailable();
    content.grammarPolishAvailability = m_dependencies.grammarPolishAvailability;
    content.keyringNotices = m_dependencies.keyringNotices;
    content.unlockKeyring = m_dependencies.unlockKeyring;
    content.openSettings = [weak] {
        if (const auto shell = weak.lock())
            shell->openSettings();
    };
    content.requestDictationHistoryScroll = [weak] {
        if (const auto shell = weak.lock(); shell && shell->m_dictationFlow)
            shell->m_dictationFlow->requestHistoryScroll();
    };
    content.requestListeningHistoryScroll = m_dependencies.requestListeningHistoryScroll;
    content.clock = &m_clock;
    m_viewModel = std::make_unique<MainContentViewModel>(*m_navigation, std::move(content));

    if (m_dependencies.dictationIntegration) {
        m_dictationIntegration = m_dependencies.dictationIntegration(*m_navigation);
        if (m_dictationIntegration)
            m_dictationFlow = m_dictationIntegration->flow();
    }

    m_connections = std::make_unique<QObject>();
    QObject::connect(m_navigation.get(), &AppNavigationModel::currentRouteChanged, m_connections.get(), [weak] {
        if (const auto shell = weak.lock())
            shell->scheduleHomeVisibilitySync();
    });

    // Requests other parts of the application post for the main window.
    fdn::NotificationCenter& center = *m_dependencies.center;
    const auto observe = [&](const char* name, auto handle) {
        m_observations.push_back(center.addObserver(QString::fromLatin1(name), nullptr,
                                                    [weak, handle](const fdn::Notification& notification) {
            if (const auto shell = weak.lock())
                handle(*shell, notification);
        }));
    };
    observe("com.vorela.showReportProblemDialog", [](MainShell& shell, const fdn::Notification& notification) {
        shell.m_viewModel->showReportProblemRequested(sessionOf(notification));
    });
    observe("com.vorela.homeReportDictationIssue", [](MainShell& shell, const fdn::Notification& notification) {
        shell.m_viewModel->homeReportDictationIssue(sessionOf(notification));
    });
    observe("com.vorela.homeOpenDictationSettings",
            [](MainShell& shell, const fdn::Notification&) { shell.m_viewModel->homeOpenDictationSettings(); });
    observe("com.vorela.homeOpenListeningSettings",
            [](MainShell& shell, const fdn::Notification&) { shell.m_viewModel->homeOpenListeningSettings(); });
}

void MainShell::start(bool didRunFullOnboarding)
{
    Q_UNUSED(didRunFullOnboarding);
    if (m_dependencies.publish)
        m_dependencies.publish(shared_from_this());
    if (m_dependencies.onStarted)
        m_dependencies.onStarted();
    if (m_dependencies.homeIntegration && !m_homeIntegration)
        m_homeIntegration = m_dependencies.homeIntegration();
    ShellMainWindowController::Dependencies window;
    if (m_dependencies.window)
        window = m_dependencies.window();
    m_windowController = std::make_shared<ShellMainWindowController>(*this, std::move(window));
    if (!m_dependencies.scheduleFirstWindow) {
        m_windowController->showWindow();
        return;
    }
    // A reveal asked for meanwhile (the tray, a link) has shown it already.
    std::weak_ptr<MainShell> weak = weak_from_this();
    m_dependencies.scheduleFirstWindow([weak] {
        const std::shared_ptr<MainShell> shell = weak.lock();
        if (!shell || shell->m_windowController->isWindowVisible())
            return;
        shell->m_windowController->showWindowTakingFocusIf(shell->m_dependencies.firstWindowMayTakeFocus);
    });
}

void MainShell::end()
{
    if (m_windowController)
        m_windowController->tearDownWindowContent();
}

std::shared_ptr<MainWindowController> MainShell::mainWindowController() const
{
    return m_windowController;
}

void MainShell::trackSettingsOpened()
{
    if (!m_dependencies.analytics)
        return;
    m_dependencies.analytics->logRawEvent(analyticsDisplayName(QStringLiteral("settings_opened")), {});
    m_dependencies.analytics->logRawEvent(analyticsDisplayName(QStringLiteral("settings_tab_opened")),
                                          {{QStringLiteral("tab_name"), AnalyticsValue(QStringLiteral("general"))}});
}

void MainShell::openSettings()
{
    trackSettingsOpened();
    if (m_windowController)
        m_windowController->showWindow();
    m_navigation->navigate(AppRoute::settings);
}

void MainShell::show(const AppRoute& route)
{
    if (m_windowController)
        m_windowController->showWindow();
    m_navigation->navigate(route);
}

void MainShell::openVoicePicker()
{
    m_navigation->navigate(AppRoute::textToSpeech);
    if (m_dependencies.openListeningVoicePicker)
        m_dependencies.openListeningVoicePicker();
}

void MainShell::openDictationPage(bool revealMicrophonePicker)
{
    if (m_windowController)
        m_windowController->showWindow();
    m_navigation->navigate(AppRoute::dictation());
    if (revealMicrophonePicker && m_dictationFlow)
        m_dictationFlow->requestMicrophonePickerReveal();
}

QQuickItem* MainShell::makeRootView(QQmlEngine& engine, QQuickItem* parent)
{
    MainContentSlots slots = m_dependencies.slots;
    if (m_homeIntegration) {
        slots.home = [integration = m_homeIntegration](const MainContentContext& context) {
            return integration->makePage(context);
        };
        slots.homeHeaderAccessory = [integration = m_homeIntegration](const MainContentContext& context) {
            return integration->makeHeaderAccessory(context);
        };
    }
    return MainContentHost::make(engine, parent, *m_viewModel, std::move(slots), m_dictationIntegration);
}

void MainShell::scheduleHomeVisibilitySync()
{
    if (m_isHomeVisibilitySyncScheduled)
        return;
    m_isHomeVisibilitySyncScheduled = true;
    std::weak_ptr<MainShell> weak = weak_from_this();
    m_homeVisibilitySync = m_clock.after(std::chrono::milliseconds(0), [weak] {
        if (const auto shell = weak.lock()) {
            shell->m_isHomeVisibilitySyncScheduled = false;
            shell->syncHomeVisibility();
        }
    });
}

bool MainShell::isHomeVisible() const
{
    return m_windowController && m_windowController->isWindowVisible()
        && m_navigation->currentRoute() == AppRoute::home;
}

void MainShell::syncHomeVisibility()
{
    const bool visible = isHomeVisible();
    if (m_dependencies.homeVisibility)
        m_dependencies.homeVisibility(visible);
    if (m_homeIntegration)
        m_homeIntegration->setVisible(visible);
}

void MainShell::windowRevealed()
{
    if (m_dependencies.windowRevealed)
        m_dependencies.windowRevealed();
}

void MainShell::applicationResigned()
{
    if (m_dependencies.applicationResigned)
        m_dependencies.applicationResigned();
}

void MainShell::contentTearingDown()
{
    m_overlayManager.dismiss();
    if (m_dependencies.contentTearingDown)
        m_dependencies.contentTearingDown();
}

} // namespace vorela
