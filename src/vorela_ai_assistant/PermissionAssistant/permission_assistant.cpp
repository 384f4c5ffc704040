#include "PermissionAssistant/permission_assistant.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <utility>
#include <vector>

namespace vorela {

QString overlayDismissReasonName(OverlayDismissReason reason)
{
    switch (reason) {
    case OverlayDismissReason::granted:
        return QStringLiteral("granted");
    case OverlayDismissReason::settingsClosed:
        return QStringLiteral("settings_closed");
    case OverlayDismissReason::userDismissed:
        return QStringLiteral("user_dismissed");
    case OverlayDismissReason::superseded:
        return QStringLiteral("superseded");
    }
    return QStringLiteral("unknown");
}

PermissionAssistantDependencies PermissionAssistant::systemDependencies(
    fdn::NotificationCenter& center, std::shared_ptr<VRLDesignKit::Appearance> appearance,
    AppUI::PanelForm::Services forms)
{
    PermissionAssistantDependencies d;
    d.center = &center;
    d.makeOverlayController = [appearance,
                               forms](PermissionType permission, std::function<void()> turnOn,
                                      std::function<void()> dismissRequested) -> std::unique_ptr<OverlayPresenting> {
        return std::make_unique<OverlayWindowController>(permission, HostApp::current(), std::move(turnOn),
                                                         std::move(dismissRequested), appearance.get(), forms);
    };
    // No desktop has a panel for the switch: the card is the switch.
    d.openSettingsPanel = [](PermissionType) { return true; };
    d.settingsFrameProvider = [] { return SettingsWindowLocator::settingsWindowFrame(); };
    d.activateHostApp = [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() == u"mainWindow" && window->isVisible()) {
                window->raise();
                window->requestActivate();
            }
        }
    };
    d.startPollLoop = [](std::function<void()> tick) {
        auto loop = [tick = std::move(tick)](std::stop_token token) -> QCoro::Task<void> {
            while (!token.stop_requested()) {
                co_await fdn::defaultClock().sleepContinuous(pollInterval, token);
                if (token.stop_requested())
                    co_return;
                tick();
            }
        };
        return fdn::spawn(fdn::mainExecutor(), std::move(loop));
    };
    // Without a grant source nothing counts as granted.
    d.readDefaultGrant = [](PermissionType) { return false; };
    return d;
}

std::shared_ptr<PermissionAssistant> PermissionAssistant::makeSystem(
    fdn::NotificationCenter& center, std::shared_ptr<VRLDesignKit::Appearance> appearance,
    AppUI::PanelForm::Services forms)
{
    auto made = std::make_shared<PermissionAssistant>(systemDependencies(center, std::move(appearance), forms));
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return made;
    const std::weak_ptr<PermissionAssistant> weak = made;
    const auto screensChanged = [weak] {
        if (const auto alive = weak.lock())
            alive->handleScreenChange();
    };
    made->m_connections.push_back(QObject::connect(app, &QGuiApplication::screenAdded, app, screensChanged));
    made->m_connections.push_back(QObject::connect(app, &QGuiApplication::screenRemoved, app, screensChanged));
    made->m_connections.push_back(QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, screensChanged));
    made->m_connections.push_back(QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
        if (const auto alive = weak.lock())
            alive->handleTerminate();
    }));
    return made;
}

PermissionAssistant::PermissionAssistant(PermissionAssistantDependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_center(*m_dependencies.center)
{
}

PermissionAssistant::~PermissionAssistant()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_pollTask.cancel();
    m_settingsWaitTask.cancel();
}

void PermissionAssistant::present(PermissionType permission, const QString& source)
{
    present(permission, source.isEmpty() ? std::nullopt : std::optional<QString>(source), std::nullopt);
}

void PermissionAssistant::present(PermissionType permission, const std::optional<QString>& source,
                                  const std::optional<QRectF>& launchFrom)
{
    if (m_controller) {
        if (m_currentPermission == permission) {
            m_dependencies.openSettingsPanel(permission);
            m_controller->reveal();
            m_settingsAbsentTicks = 0;
            return;
        }
        dismiss(OverlayDismissReason::superseded, true);
    }
    m_settingsWaitTask.cancel();
    m_settingsWaitTask = {};
    const bool wasIdle = !m_currentPermission;
    m_currentPermission = permission;
    if (wasIdle)
        postStateChange();
    m_currentSource = source;
    if (!m_dependencies.openSettingsPanel(permission))
        return;
    if (m_dependencies.settingsFrameProvider()) {
        showOverlay(launchFrom);
        return;
    }
    const std::weak_ptr<PermissionAssistant> weak = weak_from_this();
    fdn::Clock* clock = m_dependencies.clock ? m_dependencies.clock : &fdn::defaultClock();
    auto wait = [weak, clock, launchFrom](std::stop_token token) -> QCoro::Task<void> {
        const fdn::ContinuousInstant deadline = clock->continuousNow() + settingsWaitLimit;
        bool found = false;
        while (clock->continuousNow() < deadline) {
            if (token.stop_requested())
                co_return;
            {
                // Not held across the sleep: the assistant owns this task, and a strong hold here
                // would keep both alive for good.
                const auto alive = weak.lock();
                if (!alive)
                    co_return;
                if (alive->m_dependencies.settingsFrameProvider()) {
                    found = true;
                    break;
                }
            }
            co_await clock->sleep(settingsWaitStep, token);
        }
        if (token.stop_requested())
            co_return;
        const auto self = weak.lock();
        if (!self || !self->m_currentPermission || self->m_controller)
            co_return;
        self->m_settingsWaitTask = {};
        if (found) {
            self->showOverlay(launchFrom);
            co_return;
        }
        // The guidance gives up silently: the user sees only what was opened.
        self->m_currentPermission.reset();
        self->postStateChange();
        self->m_currentSource.reset();
    };
    m_settingsWaitTask = fdn::spawn(fdn::mainExecutor(), std::move(wait));
}

void PermissionAssistant::showOverlay(const std::optional<QRectF>& launchFrom)
{
    if (!m_currentPermission)
        return;
    const std::weak_ptr<PermissionAssistant> weak = weak_from_this();
    m_controller = m_dependencies.makeOverlayController(
        *m_currentPermission,
        [weak] {
        if (const auto alive = weak.lock())
            alive->turnOn();
        },
        [weak] {
        if (const auto alive = weak.lock())
            alive->dismiss(OverlayDismissReason::userDismissed, false);
    });
    m_controller->show(launchFrom);
    std::map<QString, QString> properties{{QStringLiteral("permission"), permissionTypeName(*m_currentPermission)}};
    if (m_currentSource)
        properties.emplace(QStringLiteral("source"), *m_currentSource);
    record(overlayPresentedEvent, std::move(properties));
    startPolling();
}

void PermissionAssistant::startPolling()
{
    m_pollTask.cancel();
    m_pollTask = {};
    m_settingsAbsentTicks = 0;
    const std::weak_ptr<PermissionAssistant> weak = weak_from_this();
    m_pollTask = m_dependencies.startPollLoop([weak] {
        if (const auto alive = weak.lock())
            alive->pollTick();
    });
}

void PermissionAssistant::pollTick()
{
    if (!m_currentPermission)
        return;
    const PermissionType permission = *m_currentPermission;
    const bool granted = grantedProvider ? grantedProvider(permission) : m_dependencies.readDefaultGrant(permission);
    if (granted) {
        dismiss(OverlayDismissReason::granted, false);
        return;
    }
    if (const std::optional<QRectF> frame = m_dependencies.settingsFrameProvider()) {
        m_settingsAbsentTicks = 0;
        if (m_controller)
            m_controller->follow(*frame);
        return;
    }
    if (++m_settingsAbsentTicks >= 2)
        dismiss(OverlayDismissReason::settingsClosed, false);
}

void PermissionAssistant::turnOn()
{
    if (!m_currentPermission)
        return;
    const PermissionType permission = *m_currentPermission;
    record(dragCompletedEvent, {{QStringLiteral("permission"), permissionTypeName(permission)}});
    // A failed switch (no accessibility bus) leaves the card up with its button.
    if (const auto request = grantRequester)
        request(permission);
}

void PermissionAssistant::dismiss()
{
    dismiss(OverlayDismissReason::userDismissed, false);
}

void PermissionAssistant::dismiss(OverlayDismissReason reason, bool immediately)
{
    if (!m_controller || !m_currentPermission)
        return;
    m_pollTask.cancel();
    m_pollTask = {};
    m_settingsWaitTask.cancel();
    m_settingsWaitTask = {};
    const PermissionType permission = *m_currentPermission;
    record(overlayDismissedEvent,
           {{QStringLiteral("permission"), permissionTypeName(permission)},
            {QStringLiteral("reason"), overlayDismissReasonName(reason)}});
    std::unique_ptr<OverlayPresenting> old = std::move(m_controller);
    m_currentPermission.reset();
    postStateChange();
    m_currentSource.reset();
    m_settingsAbsentTicks = 0;
    if (immediately) {
        old->closeNow();
    } else {
        old->fadeOut();
        // Kept until its fade has ended.
        QTimer::singleShot(fadeOutLifetime, [controller = std::shared_ptr<OverlayPresenting>(std::move(old))] {});
    }
    if (reason == OverlayDismissReason::granted || reason == OverlayDismissReason::userDismissed)
        m_dependencies.activateHostApp();
}

void PermissionAssistant::handleTerminate()
{
    if (m_controller)
        m_controller->closeNow();
    m_controller.reset();
    m_pollTask.cancel();
    m_pollTask = {};
    m_settingsWaitTask.cancel();
    m_settingsWaitTask = {};
}

void PermissionAssistant::handleScreenChange()
{
    if (m_controller)
        m_controller->reposition();
}

void PermissionAssistant::record(const char* event, std::map<QString, QString> properties)
{
    if (const AnalyticsHandler handler = analyticsHandler)
        handler(QString::fromLatin1(event), properties);
}

void PermissionAssistant::postStateChange()
{
    m_center.post(QString::fromLatin1(stateDidChangeNotification));
}

RefusedRequestGuidance::RefusedRequestGuidance(std::function<void()> present, fdn::Clock& clock)
    : m_present(std::move(present))
    , m_clock(clock)
{
}

bool RefusedRequestGuidance::noteRefusal()
{
    const fdn::UptimeInstant now = m_clock.uptimeNow();
    if (m_lastPresented && now - *m_lastPresented < interval)
        return false;
    m_lastPresented = now;
    m_present();
    return true;
}

AccessibilityPermissionGate::AccessibilityPermissionGate(std::function<bool()> currentlyGranted,
                                                         std::function<void()> refresh,
                                                         std::function<void()> onGrantRequested,
                                                         std::function<void(AccessibilityPermissionEvent)> observe)
    : m_currentlyGranted(std::move(currentlyGranted))
    , m_refresh(std::move(refresh))
    , m_onGrantRequested(std::move(onGrantRequested))
    , m_observe(std::move(observe))
{
}

void AccessibilityPermissionGate::handleEvent(bool granted)
{
    if (!granted || !m_currentlyGranted())
        return;
    const bool offeredRelaunch = m_shouldOfferRelaunch;
    const bool wasPresented = std::exchange(m_isPresented, false);
    m_shouldOfferRelaunch = false;
    m_backgroundCycleCount = 0;
    // The stream's first value at every launch is no grant the user just made.
    if (wasPresented)
        m_observe(AccessibilityPermissionEvent::granted);
    noteChangeFrom(wasPresented, offeredRelaunch);
}

void AccessibilityPermissionGate::reevaluate()
{
    m_refresh();
    if (m_currentlyGranted())
        return;
    const bool wasPresented = m_isPresented;
    const bool offeredRelaunch = m_shouldOfferRelaunch;
    if (!m_isPresented) {
        m_isPresented = true;
        m_backgroundCycleCount = 0;
        m_observe(AccessibilityPermissionEvent::shown);
    } else if (m_backgroundCycleCount > 1) {
        m_shouldOfferRelaunch = true;
    }
    noteChangeFrom(wasPresented, offeredRelaunch);
}

void AccessibilityPermissionGate::dismiss()
{
    const bool wasPresented = std::exchange(m_isPresented, false);
    const bool offeredRelaunch = std::exchange(m_shouldOfferRelaunch, false);
    noteChangeFrom(wasPresented, offeredRelaunch);
}

void AccessibilityPermissionGate::requestGrant()
{
    m_observe(AccessibilityPermissionEvent::grantClicked);
    m_onGrantRequested();
}

void AccessibilityPermissionGate::noteBackgroundCycle()
{
    if (m_isPresented)
        ++m_backgroundCycleCount;
}

std::shared_ptr<void> AccessibilityPermissionGate::watch(std::function<void()> onChange)
{
    const int id = m_watchers->next++;
    m_watchers->calls.emplace(id, std::move(onChange));
    struct Token
    {
        std::weak_ptr<Watchers> watchers;
        int id;
        ~Token()
        {
            if (const std::shared_ptr<Watchers> alive = watchers.lock())
                alive->calls.erase(id);
        }
    };
    return std::make_shared<Token>(std::weak_ptr<Watchers>(m_watchers), id);
}

void AccessibilityPermissionGate::noteChangeFrom(bool wasPresented, bool offeredRelaunch)
{
    if (wasPresented == m_isPresented && offeredRelaunch == m_shouldOfferRelaunch)
        return;
    // Copied: a call may drop its own token or another's.
    std::vector<int> ids;
    for (const auto& [id, call] : m_watchers->calls)
        ids.push_back(id);
    const std::shared_ptr<Watchers> watchers = m_watchers;
    for (const int id : ids) {
        const auto found = watchers->calls.find(id);
        if (found == watchers->calls.end())
            continue;
        const std::function<void()> call = found->second;
        call();
    }
}

} // namespace vorela
