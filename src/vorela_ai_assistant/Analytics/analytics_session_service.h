#pragma once

// Reports the application's own life as product-analytics events: launches and re-entries (App
// Opened with an entry point), focus changes, backgrounding and termination. Keeps an application
// session id that changes on every re-entry after the first launch. Repeats within 2 seconds
// (a wake announced by both the system and the screens, a second deactivation) are sent once.

#include "Analytics/analytics_service.h"
#include "Analytics/analytics_session_values.h"

#include "Foundation/clock.h"
#include "Foundation/container.h"
#include "Foundation/value.h"
#include "Platform/Workspace/workspace_notifications.h"
#include "Telemetry/Service/app_environment.h"

#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela {

class AnalyticsSessionService : public std::enable_shared_from_this<AnalyticsSessionService>
{
public:
    static constexpr fdn::Duration repeatWindow = std::chrono::seconds(2);

    // `bundleInfo` holds the build number under "CFBundleVersion".
    AnalyticsSessionService(std::shared_ptr<AnalyticsService> analyticsService,
                            std::shared_ptr<Platform::WorkspaceNotifications> workspace,
                            fdn::Clock& clock = fdn::defaultClock(),
                            std::optional<QVariantMap> bundleInfo = AppBundleInfo::main().infoDictionary);

    // Entry points in use: "cold_launch", "wake", "reopen".
    void trackAppLaunch(const QString& entryPoint);
    void trackAppBackgrounded();
    void trackAppEvent(AppAnalyticsEvent event);

    // Main thread: sleep, wake, screen and focus notices start reporting.
    void startObservingWorkspace();
    bool hasWorkspaceObservers() const;

    QString appSessionID() const;

private:
    void send(AppAnalyticsEvent event, AnalyticsProperties parameters);

    const std::shared_ptr<AnalyticsService> m_analyticsService;
    const std::shared_ptr<Platform::WorkspaceNotifications> m_workspace;
    fdn::Clock& m_clock;
    const QString m_buildNumber;

    mutable std::mutex m_lock;
    QString m_appSessionID;
    bool m_isFirstLaunchTracking = true;
    std::optional<fdn::ContinuousInstant> m_lastAppLaunchEmit;
    std::optional<QString> m_lastAppLaunchEntryPoint;
    std::optional<fdn::ContinuousInstant> m_lastAppBackgroundEmit;
    // Written once, on the main thread.
    std::vector<fdn::Subscription> m_workspaceObservers;
};

// Given its recipe by the composition root's analytics step.
inline const fdn::Key<AnalyticsSessionService> analyticsSessionServiceKey{
    QStringLiteral("analyticsSessionService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
