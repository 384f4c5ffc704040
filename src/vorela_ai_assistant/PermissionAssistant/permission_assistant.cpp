#include "PermissionAssistant/permission_assistant.h"

#include <utility>

namespace vorela {

QString permissionTypeName(PermissionType permission)
{
    switch (permission) {
    case PermissionType::accessibility:
        return QStringLiteral("accessibility");
    }
    return QStringLiteral("unknown");
}

const std::shared_ptr<PermissionAssistant>& PermissionAssistant::shared()
{
    static const auto assistant = std::make_shared<PermissionAssistant>();
    return assistant;
}

PermissionAssistant::PermissionAssistant(fdn::NotificationCenter& center) : m_center(center) {}

void PermissionAssistant::present(PermissionType permission, const QString& source)
{
    if (m_currentPermission == permission)
        return;
    m_currentPermission = permission;
    if (analyticsHandler)
        analyticsHandler(
            QString::fromLatin1(overlayPresentedEvent),
            {{QStringLiteral("permission"), permissionTypeName(permission)}, {QStringLiteral("source"), source}});
    m_center.post(QString::fromLatin1(stateDidChangeNotification), this);
}

void PermissionAssistant::end()
{
    if (!std::exchange(m_currentPermission, std::nullopt))
        return;
    m_center.post(QString::fromLatin1(stateDidChangeNotification), this);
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
    const bool wasPresented = std::exchange(m_isPresented, false);
    m_shouldOfferRelaunch = false;
    m_backgroundCycleCount = 0;
    // The stream's first value at every launch is no grant the user just made.
    if (wasPresented)
        m_observe(AccessibilityPermissionEvent::granted);
}

void AccessibilityPermissionGate::reevaluate()
{
    m_refresh();
    if (m_currentlyGranted())
        return;
    if (!m_isPresented) {
        m_isPresented = true;
        m_backgroundCycleCount = 0;
        m_observe(AccessibilityPermissionEvent::shown);
    } else if (m_backgroundCycleCount > 1) {
        m_shouldOfferRelaunch = true;
    }
}

void AccessibilityPermissionGate::dismiss()
{
    m_isPresented = false;
    m_shouldOfferRelaunch = false;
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

} // namespace vorela
