#include "PermissionAssistant/permission_assistant.h"

#include <utility>
#include <vector>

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
