#pragma once

// Reports what the product depends on: the system permissions (accessibility, microphone,
// screen capture, the browsers' automation), the network quality and sign-outs. The delayed
// start starts the network monitor, sends one snapshot of each and then only the changes; the
// emission gate drops a state equal to the one last sent for the same kind.

#include "Startup/app_integration.h"

#include "ReadAloud/browser_permission_service.h"
#include "Network/network_monitoring.h"

#include "AudioRecordingKit/recording_events.h"
#include "AuthenticationModule/user.h"

#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AppObservability;

// What was last sent, for this run only.
struct OperationalTelemetryEmissionGate
{
    QHash<QString, QString> permissionStatusByType;
    std::optional<QString> lastNetworkStatus;
};

// "granted", "denied", "restricted", "not_determined".
QString operationalTelemetryText(AudioRecordingKit::MicrophonePermissionStatus status);
// "not_installed", "needs_setup", "enabling", "enabled".
QString operationalTelemetryText(readaloud::BrowserPermissionState state);
// "stable", "low", "offline".
QString operationalTelemetryText(speech::NetworkStatus status);

// Main thread.
class OperationalTelemetryIntegration final : public AppIntegration,
                                              public std::enable_shared_from_this<OperationalTelemetryIntegration>
{
public:
    struct Services
    {
        std::shared_ptr<AppObservability> observability;
        std::function<bool()> accessibilityGranted;
        std::function<fdn::AsyncStream<bool>()> accessibilityUpdates;
        std::function<QCoro::Task<AudioRecordingKit::MicrophonePermissionStatus>()> microphoneStatus;
        std::function<fdn::AsyncStream<AudioRecordingKit::MicrophonePermissionStatus>()> microphoneUpdates;
        // Never prompts.
        std::function<bool()> screenCaptureAllowed;
        std::function<QCoro::Task<void>()> refreshBrowserPermissions;
        // Chrome, Edge, Safari.
        std::function<std::array<readaloud::BrowserPermissionState, 3>()> browserPermissions;
        std::shared_ptr<speech::NetworkMonitoring> networkMonitor;
        std::function<std::optional<QString>()> currentUserId;
        std::function<fdn::AsyncStream<AuthenticationModule::UserPtr>()> currentUserStream;
        // Where the browsers' permission changes are announced.
        std::shared_ptr<fdn::NotificationCenter> center;
    };

    explicit OperationalTelemetryIntegration(Services services);
    ~OperationalTelemetryIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    void emitPermission(const QString& type, const QString& status);
    void emitNetworkStatus(speech::NetworkStatus status, const QString& source);

    const OperationalTelemetryEmissionGate& emissionGate() const { return m_emissionGate; }

private:
    QCoro::Task<void> start();
    void emitInitialSnapshot();
    void emitBrowserPermissions();
    void startAccessibilityObserver();
    void startMicrophoneObserver();
    void startBrowserPermissionObserver();
    void startNetworkObserver();
    void startAuthObserver();

    Services m_services;
    fdn::TaskHandle<void> m_startTask;
    fdn::TaskHandle<void> m_authObserverTask;
    fdn::TaskHandle<void> m_accessibilityObserverTask;
    fdn::TaskHandle<void> m_microphoneObserverTask;
    fdn::TaskHandle<void> m_browserPermissionTask;
    fdn::TaskHandle<void> m_networkObserverTask;
    OperationalTelemetryEmissionGate m_emissionGate;
};

} // namespace vorela
