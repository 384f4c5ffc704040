#include "Analytics/analytics_session_service.h"

#include "Foundation/actor.h"

#include <QUuid>

namespace vorela {
namespace {

QString newSessionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString buildNumberOf(const std::optional<QVariantMap>& info)
{
    if (info) {
        const auto found = info->constFind(QStringLiteral("CFBundleVersion"));
        if (found != info->constEnd() && found->typeId() == QMetaType::QString)
            return found->toString();
    }
    return QStringLiteral("undefined");
}

// The analytics service knows the client by this value: it stays as the service expects.
const QString kMacPlatform = QStringLiteral("mac_os");

} // namespace

AnalyticsSessionService::AnalyticsSessionService(std::shared_ptr<AnalyticsService> analyticsService,
                                                 std::shared_ptr<Platform::WorkspaceNotifications> workspace,
                                                 fdn::Clock& clock, std::optional<QVariantMap> bundleInfo)
    : m_analyticsService(std::move(analyticsService))
    , m_workspace(std::move(workspace))
    , m_clock(clock)
    , m_buildNumber(buildNumberOf(bundleInfo))
    , m_appSessionID(newSessionID())
{
}

void AnalyticsSessionService::trackAppLaunch(const QString& entryPoint)
{
    QString sessionID;
    {
        std::lock_guard lock(m_lock);
        const fdn::ContinuousInstant now = m_clock.continuousNow();
        if (m_lastAppLaunchEmit && now - *m_lastAppLaunchEmit < repeatWindow && m_lastAppLaunchEntryPoint == entryPoint)
            return;
        m_lastAppLaunchEmit = now;
        m_lastAppLaunchEntryPoint = entryPoint;
        if (m_isFirstLaunchTracking)
            m_isFirstLaunchTracking = false;
        else
            m_appSessionID = newSessionID();
        sessionID = m_appSessionID;
    }
    send(AppAnalyticsEvent::appOpened,
         {{QStringLiteral("app_session_id"), sessionID},
          {QStringLiteral("app_platform"), kMacPlatform},
          {QStringLiteral("entry_point"), entryPoint},
          {QStringLiteral("build_number"), m_buildNumber}});
}

void AnalyticsSessionService::trackAppBackgrounded()
{
    {
        std::lock_guard lock(m_lock);
        const fdn::ContinuousInstant now = m_clock.continuousNow();
        if (m_lastAppBackgroundEmit && now - *m_lastAppBackgroundEmit < repeatWindow)
            return;
        m_lastAppBackgroundEmit = now;
    }
    trackAppEvent(AppAnalyticsEvent::appBackgrounded);
}

void AnalyticsSessionService::trackAppEvent(AppAnalyticsEvent event)
{
    send(event, {{QStringLiteral("app_session_id"), appSessionID()}, {QStringLiteral("app_platform"), kMacPlatform}});
}

void AnalyticsSessionService::send(AppAnalyticsEvent event, AnalyticsProperties parameters)
{
    m_analyticsService->logRawEvent(analyticsEventName(event), parameters);
}

QString AnalyticsSessionService::appSessionID() const
{
    std::lock_guard lock(m_lock);
    return m_appSessionID;
}

bool AnalyticsSessionService::hasWorkspaceObservers() const
{
    return !m_workspaceObservers.empty();
}

void AnalyticsSessionService::startObservingWorkspace()
{
    fdn::MainActor::assertIsolated();
    using Platform::WorkspaceNotification;
    const std::weak_ptr<AnalyticsSessionService> weak = weak_from_this();
    const auto observe = [&](WorkspaceNotification notification, void (*action)(AnalyticsSessionService&)) {
        m_workspaceObservers.push_back(m_workspace->observe(notification, [weak, action] {
            if (const auto service = weak.lock())
                action(*service);
        }));
    };
    observe(WorkspaceNotification::willSleep, [](AnalyticsSessionService& s) { s.trackAppBackgrounded(); });
    observe(WorkspaceNotification::didWake,
            [](AnalyticsSessionService& s) { s.trackAppLaunch(QStringLiteral("wake")); });
    observe(WorkspaceNotification::screensDidSleep, [](AnalyticsSessionService& s) { s.trackAppBackgrounded(); });
    observe(WorkspaceNotification::screensDidWake,
            [](AnalyticsSessionService& s) { s.trackAppLaunch(QStringLiteral("wake")); });
    observe(WorkspaceNotification::applicationDidBecomeActive,
            [](AnalyticsSessionService& s) { s.trackAppEvent(AppAnalyticsEvent::appFocused); });
    observe(WorkspaceNotification::applicationDidResignActive, [](AnalyticsSessionService& s) {
        s.trackAppEvent(AppAnalyticsEvent::appUnfocused);
        s.trackAppBackgrounded();
    });
}

} // namespace vorela
