#include "Startup/operational_telemetry_integration.h"

#include "Telemetry/Service/observability.h"

#include "Foundation/actor.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/notification_center.h"

namespace vorela {

namespace {

using AudioRecordingKit::MicrophonePermissionStatus;

const QString accessibilityType = QStringLiteral("accessibility");
const QString microphoneType = QStringLiteral("microphone");

QString grantedText(bool granted)
{
    return granted ? QStringLiteral("granted") : QStringLiteral("denied");
}

} // namespace

QString operationalTelemetryText(MicrophonePermissionStatus status)
{
    switch (status) {
    case MicrophonePermissionStatus::granted:
        return QStringLiteral("granted");
    case MicrophonePermissionStatus::denied:
        return QStringLiteral("denied");
    case MicrophonePermissionStatus::restricted:
        return QStringLiteral("restricted");
    case MicrophonePermissionStatus::notDetermined:
        break;
    }
    return QStringLiteral("not_determined");
}

QString operationalTelemetryText(readaloud::BrowserPermissionState state)
{
    switch (state) {
    case readaloud::BrowserPermissionState::notInstalled:
        return QStringLiteral("not_installed");
    case readaloud::BrowserPermissionState::needsSetup:
        return QStringLiteral("needs_setup");
    case readaloud::BrowserPermissionState::enabling:
        return QStringLiteral("enabling");
    case readaloud::BrowserPermissionState::enabled:
        break;
    }
    return QStringLiteral("enabled");
}

QString operationalTelemetryText(speech::NetworkStatus status)
{
    switch (status) {
    case speech::NetworkStatus::stable:
        return QStringLiteral("stable");
    case speech::NetworkStatus::low:
        return QStringLiteral("low");
    case speech::NetworkStatus::offline:
        break;
    }
    return QStringLiteral("offline");
}

OperationalTelemetryIntegration::OperationalTelemetryIntegration(Services services) : m_services(std::move(services)) {}

OperationalTelemetryIntegration::~OperationalTelemetryIntegration()
{
    willTerminate();
}

// What it waits for (the network monitor's first answer, the browsers' state) keeps no later
// delayed start waiting, the shortcuts' among them: it runs beside them.
QCoro::Task<void> OperationalTelemetryIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<OperationalTelemetryIntegration> weak = weak_from_this();
    m_startTask.cancel();
    m_startTask = fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        if (const auto plugin = weak.lock())
            co_await plugin->start();
    });
    co_return;
}

QCoro::Task<void> OperationalTelemetryIntegration::start()
{
    auto self = shared_from_this();
    QCoro::Task<void> start = m_services.networkMonitor->start();
    co_await std::move(start);
    QCoro::Task<void> refresh = m_services.refreshBrowserPermissions();
    co_await std::move(refresh);
    emitInitialSnapshot();

    std::weak_ptr<OperationalTelemetryIntegration> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        const auto plugin = weak.lock();
        if (!plugin)
            co_return;
        const speech::NetworkStatus status = co_await plugin->m_services.networkMonitor->currentNetworkStatus();
        plugin->emitNetworkStatus(status, QStringLiteral("snapshot"));
    });
    startAccessibilityObserver();
    startMicrophoneObserver();
    startBrowserPermissionObserver();
    startNetworkObserver();
    startAuthObserver();
}

void OperationalTelemetryIntegration::willTerminate()
{
    m_startTask.cancel();
    m_authObserverTask.cancel();
    m_accessibilityObserverTask.cancel();
    m_microphoneObserverTask.cancel();
    m_browserPermissionTask.cancel();
    m_networkObserverTask.cancel();
}

void OperationalTelemetryIntegration::emitInitialSnapshot()
{
    emitPermission(accessibilityType, grantedText(m_services.accessibilityGranted()));
    std::weak_ptr<OperationalTelemetryIntegration> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        const auto plugin = weak.lock();
        if (!plugin)
            co_return;
        const MicrophonePermissionStatus status = co_await plugin->m_services.microphoneStatus();
        plugin->emitPermission(microphoneType, operationalTelemetryText(status));
    });
    emitPermission(QStringLiteral("screen_recording"), grantedText(m_services.screenCaptureAllowed()));
    emitBrowserPermissions();
}

void OperationalTelemetryIntegration::emitBrowserPermissions()
{
    const std::array<readaloud::BrowserPermissionState, 3> states = m_services.browserPermissions();
    emitPermission(QStringLiteral("browser.chrome"), operationalTelemetryText(states[0]));
    emitPermission(QStringLiteral("browser.edge"), operationalTelemetryText(states[1]));
    emitPermission(QStringLiteral("browser.safari"), operationalTelemetryText(states[2]));
}

void OperationalTelemetryIntegration::emitPermission(const QString& type, const QString& status)
{
    const auto last = m_emissionGate.permissionStatusByType.constFind(type);
    if (last != m_emissionGate.permissionStatusByType.cend() && *last == status)
        return;
    m_emissionGate.permissionStatusByType.insert(type, status);
    const ObservabilityScope scope = m_services.observability->makeScope(TelemetryFeatureArea::permissions);
    const bool denied = status == QStringLiteral("denied");
    const ObservabilityEventSpec spec{
        TelemetryEventName(denied ? QStringLiteral("permission.denied") : QStringLiteral("permission.resolved")),
        denied ? TelemetrySeverity::warning : TelemetrySeverity::info, TelemetryRoute::cloudSignal,
        TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    scope.emit(spec, {{QStringLiteral("permission.type"), type}, {QStringLiteral("permission.status"), status}});
}

void OperationalTelemetryIntegration::emitNetworkStatus(speech::NetworkStatus status, const QString& source)
{
    const QString text = operationalTelemetryText(status);
    if (m_emissionGate.lastNetworkStatus == text)
        return;
    m_emissionGate.lastNetworkStatus = text;
    const ObservabilityScope scope = m_services.observability->makeScope(TelemetryFeatureArea::network);
    const ObservabilityEventSpec spec{TelemetryEventName(QStringLiteral("network.status.changed")),
                                      TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    scope.emit(spec, {{QStringLiteral("network.status"), text}, {QStringLiteral("network.source"), source}});
}

void OperationalTelemetryIntegration::startAccessibilityObserver()
{
    auto last = std::make_shared<bool>(m_services.accessibilityGranted());
    m_accessibilityObserverTask.cancel();
    m_accessibilityObserverTask = fdn::followWhileAlive(fdn::mainExecutor(), weak_from_this(),
                                                        m_services.accessibilityUpdates(),
                                                        [last](OperationalTelemetryIntegration& self, bool granted) {
        if (granted == *last)
            return;
        *last = granted;
        self.emitPermission(accessibilityType, grantedText(granted));
    });
}

void OperationalTelemetryIntegration::startMicrophoneObserver()
{
    std::weak_ptr<OperationalTelemetryIntegration> weak = weak_from_this();
    m_microphoneObserverTask.cancel();
    m_microphoneObserverTask = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token token) -> QCoro::Task<void> {
        auto plugin = weak.lock();
        if (!plugin)
            co_return;
        MicrophonePermissionStatus last = co_await plugin->m_services.microphoneStatus();
        fdn::AsyncStream<MicrophonePermissionStatus> updates = plugin->m_services.microphoneUpdates();
        plugin.reset();
        auto emitChange = [last](OperationalTelemetryIntegration& self, MicrophonePermissionStatus status) mutable {
            if (status == last)
                return;
            last = status;
            self.emitPermission(microphoneType, operationalTelemetryText(status));
        };
        co_await fdn::forEachWhileAlive(weak, std::move(updates), token, emitChange);
    });
}

void OperationalTelemetryIntegration::startBrowserPermissionObserver()
{
    m_browserPermissionTask.cancel();
    m_browserPermissionTask = fdn::followWhileAlive(
        fdn::mainExecutor(), weak_from_this(),
        m_services.center->notifications(readaloud::BrowserPermissionService::stateDidChangeNotification),
        [](OperationalTelemetryIntegration& self, const fdn::Notification&) { self.emitBrowserPermissions(); });
}

void OperationalTelemetryIntegration::startNetworkObserver()
{
    m_networkObserverTask.cancel();
    m_networkObserverTask = fdn::followWhileAlive(
        fdn::mainExecutor(), weak_from_this(), m_services.networkMonitor->networkStatusUpdates(),
        [](OperationalTelemetryIntegration& self, speech::NetworkStatus status) {
        self.emitNetworkStatus(status, QStringLiteral("stream"));
        });
}

void OperationalTelemetryIntegration::startAuthObserver()
{
    auto lastId = std::make_shared<std::optional<QString>>(m_services.currentUserId());
    const ObservabilityScope scope = m_services.observability->makeScope(TelemetryFeatureArea::auth);
    m_authObserverTask.cancel();
    m_authObserverTask = fdn::followWhileAlive(
        fdn::mainExecutor(), weak_from_this(), m_services.currentUserStream(),
        [lastId, scope](OperationalTelemetryIntegration&, const AuthenticationModule::UserPtr& user) {
        std::optional<QString> id = user ? std::optional<QString>(user->uid()) : std::nullopt;
        if (*lastId && !id) {
            scope.emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("auth.signed_out")),
                                              TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                              TelemetryPrivacyClass::operational, TelemetryCardinality::low});
        }
        *lastId = std::move(id);
        });
}

} // namespace vorela
