#pragma once

// The process's one permission guide and the gate that decides when the main window asks for
// accessibility. The guide has no overlay window yet: presenting starts the guidance, reports it
// and announces the change; nothing is drawn.

#include "Foundation/container.h"
#include "Foundation/notification_center.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorela {

enum class PermissionType { accessibility };

QString permissionTypeName(PermissionType permission);

// Main thread.
class PermissionPresenting
{
public:
    virtual ~PermissionPresenting() = default;
    virtual void present(PermissionType permission, const QString& source) = 0;
};

// Main thread.
class PermissionAssistant final : public PermissionPresenting
{
public:
    static constexpr const char* stateDidChangeNotification = "PermissionAssistant.stateDidChange";
    static constexpr const char* overlayPresentedEvent = "permission_overlay_presented";

    using AnalyticsHandler = std::function<void(const QString& name, const std::map<QString, QString>& properties)>;

    static const std::shared_ptr<PermissionAssistant>& shared();

    explicit PermissionAssistant(fdn::NotificationCenter& center = fdn::NotificationCenter::defaultCenter());

    // Presenting the permission already being guided changes nothing.
    void present(PermissionType permission, const QString& source) override;
    // Ends the guidance, if any.
    void end();
    std::optional<PermissionType> currentPermission() const { return m_currentPermission; }

    AnalyticsHandler analyticsHandler;

private:
    fdn::NotificationCenter& m_center;
    std::optional<PermissionType> m_currentPermission;
};

inline const fdn::Key<PermissionPresenting> permissionPresenterKey{
    QStringLiteral("permissionPresenter"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) -> std::shared_ptr<PermissionPresenting> { return PermissionAssistant::shared(); }};

enum class AccessibilityPermissionEvent { shown, grantClicked, granted };

// Whether the accessibility request is on show, and whether a relaunch should be offered because
// a grant made while the request stayed up through background cycles did not take. Main thread.
class AccessibilityPermissionGate
{
public:
    AccessibilityPermissionGate(std::function<bool()> currentlyGranted, std::function<void()> refresh,
                                std::function<void()> onGrantRequested,
                                std::function<void(AccessibilityPermissionEvent)> observe);

    bool isPresented() const { return m_isPresented; }
    bool shouldOfferRelaunch() const { return m_shouldOfferRelaunch; }
    int backgroundCycleCount() const { return m_backgroundCycleCount; }

    // `granted` only counts when the current answer confirms it; closing reports the grant.
    void handleEvent(bool granted);
    void reevaluate();
    void dismiss();
    // The user asked to grant from the request.
    void requestGrant();
    // The application went to the background and came back while the request was up.
    void noteBackgroundCycle();

    // `onChange` runs after each change of isPresented or shouldOfferRelaunch, until the
    // returned token is dropped.
    [[nodiscard]] std::shared_ptr<void> watch(std::function<void()> onChange);

private:
    struct Watchers
    {
        std::map<int, std::function<void()>> calls;
        int next = 0;
    };
    void noteChangeFrom(bool wasPresented, bool offeredRelaunch);

    std::function<bool()> m_currentlyGranted;
    std::function<void()> m_refresh;
    std::function<void()> m_onGrantRequested;
    std::function<void(AccessibilityPermissionEvent)> m_observe;
    bool m_isPresented = false;
    bool m_shouldOfferRelaunch = false;
    int m_backgroundCycleCount = 0;
    std::shared_ptr<Watchers> m_watchers = std::make_shared<Watchers>();
};

} // namespace vorela
