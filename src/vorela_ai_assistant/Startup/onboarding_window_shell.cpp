#include "Startup/onboarding_window_shell.h"

#include "Dictation/Pill/dictation_pill_service.h"
#include "Settings/one_time_actions.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/Service/observability.h"

#include "AppUI/service_contracts.h"
#include "AppUI/floating_panel.h"
#include "AppUI/termination_policy.h"
#include "AppUI/window_fade_in.h"
#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "VRLDesignKit/appearance.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>

namespace vorela {

using namespace OnboardingFlow;
using namespace std::chrono_literals;

namespace {

// Hears the window's close, whoever asks for it (the title bar, the desktop, a test).
class CloseWatcher final : public QObject
{
public:
    CloseWatcher(QObject* window, std::function<void()> closed) : QObject(window), m_closed(std::move(closed))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && m_closed)
            m_closed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_closed;
};

} // namespace

void recordLastOnboardedUser(const std::optional<QString>& email, const QString& uid, fdn::UserDefaults& defaults)
{
    const QString value = email && !email->isEmpty() ? *email : uid;
    defaults.set(QStringLiteral("lastOnboardedUserIdentifier"), value);
}

QSize onboardingWindowSize(std::optional<int> availableHeight)
{
    const int height = availableHeight ? std::clamp(*availableHeight - 48, 400, 682) : 682;
    return QSize(1028, height);
}

ReauthOutcome decideReauthOutcome(const std::optional<UserPersonalizationModel>& atCompletion,
                                  const std::optional<QString>& uid)
{
    const bool signedUp = atCompletion && atCompletion->authStatus == OnboardingAuthStatus::newUser;
    const bool completedBefore = atCompletion && atCompletion->hasCompletedFullOnboarding.value_or(false);
    if (!uid)
        return {ReauthOutcomeKind::completeAsSameUser, false, {}};
    if (completedBefore)
        return {ReauthOutcomeKind::completeAsSameUser, true, {}};
    UserPersonalizationModel seed;
    seed.authStatus = signedUp ? OnboardingAuthStatus::newUser : OnboardingAuthStatus::authenticated;
    seed.hasCompletedFullOnboarding = false;
    seed.lastCheckpointNodeID = QStringLiteral("welcome");
    return {ReauthOutcomeKind::transitionToFullOnboarding, false, seed};
}

OnboardingShell::OnboardingShell(OnboardingShellEnvironment environment, bool reauthMode)
    : m_environment(std::move(environment))
    , m_reauthMode(reauthMode)
    , m_windowRelease({.engine = m_environment.engine})
{
    if (m_environment.flowGraphName.isEmpty())
        m_environment.flowGraphName = onboardingFlowGraphName;
}

OnboardingShell::~OnboardingShell()
{
    m_completion.cancel();
    finish(OnboardingOutput::cancelled);
    closeOnboardingWindow();
    m_alive.reset();
}

std::unique_ptr<OnboardingFlowCoordinator> OnboardingShell::makeCoordinator(bool reauthMode)
{
    OnboardingFlowConfiguration::Services flow = m_environment.makeServices();
    flow.analyticsService = m_analytics;
    invalidateShortcuts();
    m_shortcutService = flow.shortcutService;
    OnboardingFlowConfiguration configuration = OnboardingFlowConfiguration::make(
        std::move(flow), m_window.data(), m_environment.relaunch, std::nullopt, m_environment.flowGraphName, reauthMode,
        m_environment.grantedPermissions, m_environment.accessibilityPermitting);
    if (m_environment.permissionsServices)
        configuration.permissionsServices = m_environment.permissionsServices();
    auto coordinator = std::make_unique<OnboardingFlowCoordinator>(std::move(configuration));
    QObject::connect(coordinator.get(), &OnboardingFlowCoordinator::checkpointStored, coordinator.get(),
                     [logger = m_logger](const QString& node) {
        logger.info(QStringLiteral("Onboarding: checkpoint %1 stored").arg(node));
    });
    return coordinator;
}

QCoro::Task<OnboardingOutput> OnboardingShell::start(QQuickWindow* given)
{
    const bool madeWindow = given == nullptr;
    QQuickWindow* window = given;
    if (!window) {
        window = new QQuickWindow();
        window->setObjectName(QStringLiteral("onboardingWindow"));
        window->setTitle(QCoreApplication::translate("Vorela", "Welcome to Vorela"));
        AppUI::setPanelOpacity(*window, 0.0);
        AppUI::allowAppTermination(window);
    }
    m_window = window;
    m_analytics = std::make_shared<AppOnboardingAnalyticsService>(m_environment.analytics,
                                                                  [services = m_environment.services] {
        return services->resolve(appObservabilityKey);
    });
    try {
        m_coordinator = makeCoordinator(m_reauthMode);
    } catch (const std::exception& error) {
        m_logger.error(
            QStringLiteral("Onboarding: the flow graph cannot be used: %1").arg(QString::fromUtf8(error.what())));
        track(OnboardingAnalyticEvent::onboarding_graph_load_failed,
              {{QStringLiteral("failure_reason"), QString::fromUtf8(error.what())}});
        m_window.clear();
        if (madeWindow)
            delete window;
        co_return OnboardingOutput::cancelled;
    }
    if (m_environment.setDemoContextProvider) {
        m_environment.setDemoContextProvider(
            [alive = std::weak_ptr<bool>(m_alive), this]() -> std::optional<OnboardingDemoContext> {
                if (alive.expired() || !m_coordinator)
                    return std::nullopt;
                return OnboardingDemoContext{onboardingPath(), std::nullopt};
            });
    }
    if (!installFlowContent()) {
        closeOnboardingWindow();
        co_return OnboardingOutput::cancelled;
    }
    // The window is dark whatever the desktop says, for as long as it is open.
    VRLDesignKit::Appearance& appearance = *m_environment.appearance;
    m_appearanceBefore = appearance.forcedDark();
    m_appearanceForced = true;
    appearance.setForcedDark(true);
    window->setColor(QColor(QStringLiteral("#161616")));

    m_closeWatcher = new CloseWatcher(window, [this] { windowWillClose(); });
    m_active = QObject::connect(window, &QWindow::activeChanged, window, [this, window] {
        if (m_environment.hidePill)
            m_environment.hidePill(window->isActive());
    });
    window->show();
    window->raise();
    window->requestActivate();
    if (madeWindow)
        AppUI::fadeInWindow(window);
    m_logger.info(QStringLiteral("Onboarding: window shown"));
    // What the user waits for after a launch; the launch benchmark times this line.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [logger = m_logger] { logger.info(QStringLiteral("Onboarding: first frame shown")); },
        Qt::SingleShotConnection);

    if (m_environment.suspendReadAloud)
        m_environment.suspendReadAloud(true);
    m_pending.emplace();
    const fdn::OneShot<OnboardingOutput> pending = *m_pending;
    followCompletion(m_reauthMode);
    followDictationDemo();
    followVoiceSelection();
    const std::optional<OnboardingOutput> output = co_await pending.wait();
    co_return output.value_or(OnboardingOutput::cancelled);
}

bool OnboardingShell::installFlowContent()
{
    QQuickWindow* window = m_window.data();
    QQmlComponent component(
        m_environment.engine,
        QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/OnboardingFlow/OnboardingFlowView.qml")));
    // Qt 6.4 crashes creating a component that failed to load: ask first.
    if (component.status() != QQmlComponent::Ready) {
        m_logger.error(QStringLiteral("Onboarding: the root view cannot be made: %1").arg(component.errorString()));
        return false;
    }
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("coordinator"), QVariant::fromValue(static_cast<QObject*>(m_coordinator.get()))}});
    auto* root = qobject_cast<QQuickItem*>(made);
    if (!root) {
        m_logger.error(QStringLiteral("Onboarding: the root view cannot be made: %1").arg(component.errorString()));
        delete made;
        return false;
    }
    for (QQuickItem* previous : window->contentItem()->childItems())
        previous->deleteLater();
    root->setParent(window);
    root->setParentItem(window->contentItem());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = onboardingWindowSize(screen ? std::optional(screen->availableGeometry().height())
                                                   : std::nullopt);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
    root->setSize(size);
    if (screen) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(screen->availableGeometry().center());
        window->setPosition(frame.topLeft());
    }
    return true;
}

void OnboardingShell::followCompletion(bool reauthMode)
{
    auto stream = std::make_shared<fdn::AsyncStream<bool>>(std::move(m_coordinator->flowCompleted()));
    m_completion.replace(fdn::mainExecutor(), [this, stream, reauthMode](std::stop_token token) -> QCoro::Task<void> {
        bool completed = false;
        while (auto value = co_await stream->next()) {
            if (token.stop_requested())
                co_return;
            if (*value) {
                completed = true;
                break;
            }
        }
        if (!completed || token.stop_requested())
            co_return;
        m_logger.info(QStringLiteral("Onboarding: flow ended"));
        m_personalizationAtCompletion = m_coordinator->personalization();
        if (reauthMode)
            handleReauthCompletion();
        else
            co_await handleFlowCompletion();
    });
}

void OnboardingShell::followDictationDemo()
{
    auto stream = std::make_shared<fdn::AsyncStream<bool>>(std::move(m_coordinator->dictationDemoActiveStream()));
    m_dictationDemo.replace(fdn::mainExecutor(), [this, stream](std::stop_token token) -> QCoro::Task<void> {
        while (auto active = co_await stream->next()) {
            if (token.stop_requested())
                co_return;
            m_isDemoHostingPill = *active;
            if (m_environment.hostDictationDemo)
                m_environment.hostDictationDemo(*active);
        }
    });
}

void OnboardingShell::followVoiceSelection()
{
    auto stream = std::make_shared<fdn::AsyncStream<QString>>(std::move(m_coordinator->voiceSelectionStream()));
    m_voiceSelection.replace(fdn::mainExecutor(), [this, stream](std::stop_token token) -> QCoro::Task<void> {
        while (auto voiceId = co_await stream->next()) {
            if (token.stop_requested())
                co_return;
            if (m_environment.applyVoice)
                m_environment.applyVoice(*voiceId);
        }
    });
}

void OnboardingShell::stopDemoPillHosting()
{
    if (!m_isDemoHostingPill)
        return;
    m_isDemoHostingPill = false;
    if (m_environment.hostDictationDemo)
        m_environment.hostDictationDemo(false);
}

QCoro::Task<void> OnboardingShell::handleFlowCompletion()
{
    m_didRunFullOnboarding = m_coordinator->didPresentWizardScreen();
    const UserPersonalizationModel personalization = m_coordinator->personalization();
    const auto observer = m_environment.currentUserObserver;
    // The choices are stored before onboarding counts as finished: a process killed in between
    // runs the flow's end again instead of finishing without them.
    if (const auto preferences = observer->preferencesInteractor()) {
        if (!personalization.selectedUseCases.isEmpty() && !personalization.includesDictation())
            co_await preferences->dictation()->pillMode->set(DictationFlow::DictationPillMode::showDuringDictation);
        if (personalization.selectedVoiceID)
            co_await preferences->playback()->voiceId->set(*personalization.selectedVoiceID);
        if (personalization.selectedSpeedFactor)
            co_await preferences->playback()->speedRate->set(*personalization.selectedSpeedFactor);
    }
    closeOnboardingWindow();
    m_environment.center->post(AppUI::UINotification::playerShouldDismiss);
    observer->userDefaults().set(QStringLiteral("onboarding.fullFlowCompleted"), true);
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, *m_environment.standardDefaults,
                             *m_environment.center);
    if (const AuthenticationModule::UserPtr user = observer->currentUser())
        recordLastOnboardedUser(user->email(), user->uid(), *m_environment.standardDefaults);
    m_logger.info(QStringLiteral("Onboarding: completed"));
    finish(OnboardingOutput::completed);
}

void OnboardingShell::handleReauthCompletion()
{
    const auto observer = m_environment.currentUserObserver;
    const AuthenticationModule::UserPtr user = observer->currentUser();
    const std::optional<QString> uid = user ? std::optional(user->uid()) : std::nullopt;
    const ReauthOutcome outcome = decideReauthOutcome(m_personalizationAtCompletion, uid);
    fdn::UserDefaults& defaults = *m_environment.standardDefaults;
    const QString lastOnboarded = QStringLiteral("lastOnboardedUserIdentifier");
    if (outcome.kind == ReauthOutcomeKind::transitionToFullOnboarding) {
        OneTimeActions::reset(OneTimeAction::didFinishWithOnboarding, defaults, *m_environment.center);
        UserDefaultsOnboardingProgressPersistence(defaults).clear();
        defaults.remove(lastOnboarded);
        if (!beginFullOnboarding(outcome.seed)) {
            m_logger.error(QStringLiteral("Failed to transition to full onboarding after different-account reauth: %1")
                               .arg(QStringLiteral("window missing or flow not made")));
            finish(OnboardingOutput::cancelled);
        }
        return;
    }
    if (outcome.shouldBackfill) {
        if (user && !defaults.contains(lastOnboarded))
            recordLastOnboardedUser(user->email(), user->uid(), defaults);
    } else {
        m_logger.error(QStringLiteral(
            "Reauth completed without a uid - treating as same-user; next launch will heal via backfill."));
    }
    closeOnboardingWindow();
    m_environment.center->post(AppUI::UINotification::playerShouldDismiss);
    finish(OnboardingOutput::completed);
}

bool OnboardingShell::beginFullOnboarding(const UserPersonalizationModel& seed)
{
    if (!m_window)
        return false;
    UserDefaultsOnboardingProgressPersistence(*m_environment.standardDefaults).savePersonalization(seed);
    m_dictationDemo.cancel();
    stopDemoPillHosting();
    m_voiceSelection.cancel();
    std::unique_ptr<OnboardingFlowCoordinator> previous = std::move(m_coordinator);
    try {
        m_coordinator = makeCoordinator(false);
    } catch (const std::exception& error) {
        m_logger.error(
            QStringLiteral("Onboarding: the new flow cannot be made: %1").arg(QString::fromUtf8(error.what())));
        m_coordinator = std::move(previous);
        return false;
    }
    if (!installFlowContent())
        return false;
    // The old flow's view goes with its item; the flow itself after the current event.
    previous.release()->deleteLater();
    followCompletion(false);
    followDictationDemo();
    followVoiceSelection();
    return true;
}

std::optional<QString> OnboardingShell::onboardingPath() const
{
    return m_coordinator ? m_coordinator->personalization().primaryUseCase() : std::nullopt;
}

void OnboardingShell::track(OnboardingAnalyticEvent event, OnboardingFlow::AnalyticsProperties properties)
{
    if (m_analytics)
        m_analytics->track(OnboardingAnalyticsEvent{readableName(event), std::move(properties)});
}

void OnboardingShell::windowWillClose()
{
    if (!m_pending)
        return;
    const std::optional<QString> path = onboardingPath();
    if (m_coordinator) {
        if (const std::optional<ScreenNode> screen = m_coordinator->currentScreen()) {
            OnboardingFlow::AnalyticsProperties properties{
                {QStringLiteral("screen_type"), fdn::rawValue(screen->screenType)},
                {QStringLiteral("node_id"), screen->identifier},
                {QStringLiteral("screen_id"), screen->identifier}};
            if (const auto name = analyticsScreenName(screen->screenType))
                properties.insert(QStringLiteral("screen_name"), *name);
            if (path)
                properties.insert(QStringLiteral("onboarding_path"), *path);
            track(OnboardingAnalyticEvent::onboarding_screen_exited, properties);
        }
    }
    OnboardingFlow::AnalyticsProperties ended{{QStringLiteral("end_reason"), QStringLiteral("cancelled")}};
    if (path)
        ended.insert(QStringLiteral("onboarding_path"), *path);
    track(OnboardingAnalyticEvent::onboarding_ended, ended);
    m_logger.info(QStringLiteral("Onboarding: window closed before the end"));
    finish(OnboardingOutput::cancelled);
}

void OnboardingShell::invalidateShortcuts()
{
    // The steps of a dropped flow may still hold the service: they must not keep the keyboard.
    if (const auto service = std::exchange(m_shortcutService, nullptr))
        service->invalidate();
}

void OnboardingShell::closeOnboardingWindow()
{
    invalidateShortcuts();
    delete m_closeWatcher.data();
    QObject::disconnect(m_active);
    QObject* coordinator = m_coordinator.release();
    // After the window, whose views read it.
    auto dropFlow = [coordinator, logger = m_logger] {
        if (!coordinator)
            return;
        delete coordinator;
        logger.info(QStringLiteral("Onboarding: flow released"));
    };
    if (QQuickWindow* window = m_window.data()) {
        m_window.clear();
        QObject::connect(window, &QObject::destroyed, dropFlow);
        m_windowRelease.letGo(window);
    } else if (coordinator) {
        dropFlow();
        m_windowRelease.returnFreedMemoryLater();
    }
}

void OnboardingShell::finish(OnboardingOutput output)
{
    if (!m_pending)
        return;
    const fdn::OneShot<OnboardingOutput> pending = *m_pending;
    m_pending.reset();
    if (m_environment.hidePill)
        m_environment.hidePill(false);
    m_dictationDemo.cancel();
    stopDemoPillHosting();
    m_voiceSelection.cancel();
    invalidateShortcuts();
    if (m_environment.setDemoContextProvider)
        m_environment.setDemoContextProvider({});
    if (m_appearanceForced) {
        m_appearanceForced = false;
        m_environment.appearance->setForcedDark(m_appearanceBefore);
    }
    m_analytics.reset();
    if (m_environment.suspendReadAloud)
        m_environment.suspendReadAloud(false);
    pending.resolve(output);
}

namespace {

// One shell a showing; the shell goes once its showing has ended.
class OnboardingShellLauncher final : public OnboardingShellCoordinator
{
public:
    OnboardingShellLauncher(std::function<OnboardingShellEnvironment()> environment, WindowSchedule scheduleWindow)
        : m_environment(std::move(environment))
        , m_scheduleWindow(std::move(scheduleWindow))
    {
    }

    void start(bool reauthMode) override
    {
        if (m_shell) {
            if (QQuickWindow* window = m_shell->onboardingWindow()) {
                window->show();
                window->raise();
                window->requestActivate();
            }
            return;
        }
        auto shell = std::make_shared<OnboardingShell>(m_environment(), reauthMode);
        m_shell = shell;
        m_run = fdn::spawn(fdn::mainExecutor(), [this, shell, reauthMode]() { return run(shell, reauthMode); });
    }

    void dismiss() override
    {
        if (auto shell = std::exchange(m_shell, nullptr))
            dropLater(shell);
    }

    bool isRunning() const override { return m_shell != nullptr; }
    bool didRunFullOnboarding() const override { return m_didRunFullOnboarding; }
    std::optional<bool> answersIncludeDictation() const override { return m_answersIncludeDictation; }

    void setFinishedHandler(std::function<void(OnboardingOutput, bool)> handler) override
    {
        m_finished = std::move(handler);
    }

private:
    QCoro::Task<void> run(std::shared_ptr<OnboardingShell> shell, bool reauthMode)
    {
        if (m_scheduleWindow) {
            const fdn::OneShot<bool> due;
            m_scheduleWindow([due] { due.resolve(true); });
            co_await due.wait();
            // Dismissed while it waited: nothing was built, nothing ends.
            if (m_shell != shell)
                co_return;
        }
        const OnboardingOutput output = co_await shell->start();
        if (shell->didRunFullOnboarding()) {
            m_didRunFullOnboarding = true;
            const auto& answers = shell->personalizationAtCompletion();
            m_answersIncludeDictation = answers && !answers->selectedUseCases.isEmpty()
                ? std::optional<bool>(answers->includesDictation())
                : std::nullopt;
        }
        if (m_shell != shell)
            co_return;
        m_shell.reset();
        dropLater(shell);
        if (m_finished)
            m_finished(output, reauthMode);
    }

    // Not from inside its own coroutines.
    static void dropLater(std::shared_ptr<OnboardingShell> shell)
    {
        fdn::mainExecutor().post([shell = std::move(shell)]() mutable { shell.reset(); });
    }

    std::function<OnboardingShellEnvironment()> m_environment;
    WindowSchedule m_scheduleWindow;
    std::shared_ptr<OnboardingShell> m_shell;
    fdn::TaskHandle<void> m_run;
    std::function<void(OnboardingOutput, bool)> m_finished;
    bool m_didRunFullOnboarding = false;
    std::optional<bool> m_answersIncludeDictation;
};

} // namespace

std::shared_ptr<OnboardingShellCoordinator> makeOnboardingWindowShell(
    std::function<OnboardingShellEnvironment()> environment, WindowSchedule scheduleWindow)
{
    return std::make_shared<OnboardingShellLauncher>(std::move(environment), std::move(scheduleWindow));
}

} // namespace vorela
