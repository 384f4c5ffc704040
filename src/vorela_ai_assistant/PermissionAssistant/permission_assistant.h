#pragma once

// The process's one permission guide and the gate that decides when the main window asks for
// accessibility. Presenting puts the guide's card on screen and polls once a second until the
// permission is granted or the user closes the card.

#include "PermissionAssistant/permission_overlay.h"
#include "PermissionAssistant/system_privacy_settings.h"

#include "Foundation/clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace VRLDesignKit {
class Appearance;
}

namespace vorela {

// Main thread.
class PermissionPresenting
{
public:
    virtual ~PermissionPresenting() = default;
    virtual void present(PermissionType permission, const QString& source) = 0;
};

enum class OverlayDismissReason { granted, settingsClosed, userDismissed, superseded };

QString overlayDismissReasonName(OverlayDismissReason reason);

struct PermissionAssistantDependencies
{
    // The card for a permission, with its "Turn On" and close callbacks.
    std::function<std::unique_ptr<OverlayPresenting>(PermissionType, std::function<void()> turnOn,
                                                     std::function<void()> dismissRequested)>
        makeOverlayController;
    // Whether presentation goes on.
    std::function<bool(PermissionType)> openSettingsPanel;
    std::function<std::optional<QRectF>()> settingsFrameProvider;
    std::function<void()> activateHostApp;
    // Calls the tick on the main thread until the returned task is cancelled.
    std::function<fdn::TaskHandle<void>(std::function<void()> tick)> startPollLoop;
    std::function<bool(PermissionType)> readDefaultGrant;
    // The wait for the settings frame; the default clock when null.
    fdn::Clock* clock = nullptr;
    // Where the state changes are posted; never null.
    fdn::NotificationCenter* center = nullptr;
};

// Main thread.
class PermissionAssistant final : public PermissionPresenting, public std::enable_shared_from_this<PermissionAssistant>
{
public:
    static constexpr const char* stateDidChangeNotification = "PermissionAssistant.stateDidChange";
    static constexpr const char* overlayPresentedEvent = "permission_overlay_presented";
    static constexpr const char* dragCompletedEvent = "permission_overlay_drag_completed";
    static constexpr const char* overlayDismissedEvent = "permission_overlay_dismissed";
    static constexpr std::chrono::seconds settingsWaitLimit{3};
    static constexpr std::chrono::milliseconds settingsWaitStep{50};
    static constexpr std::chrono::seconds pollInterval{1};

    using AnalyticsHandler = std::function<void(const QString& name, const std::map<QString, QString>& properties)>;

    // The kind the program uses: the card on the primary screen, no panel to open, a one-second
    // poll, following the screens, posting on `center`; its grant comes from `grantedProvider` and
    // its switch from `grantRequester`; the card's colours follow `appearance` (none: its engine's own).
    // `forms` cuts the card's window where nothing composes the desktop.
    static std::shared_ptr<PermissionAssistant> makeSystem(fdn::NotificationCenter& center,
                                                           std::shared_ptr<VRLDesignKit::Appearance> appearance = {},
                                                           AppUI::PanelForm::Services forms = {});
    static PermissionAssistantDependencies systemDependencies(fdn::NotificationCenter& center,
                                                              std::shared_ptr<VRLDesignKit::Appearance> appearance = {},
                                                              AppUI::PanelForm::Services forms = {});

    explicit PermissionAssistant(PermissionAssistantDependencies dependencies);
    ~PermissionAssistant() override;

    void present(PermissionType permission, const QString& source) override;
    void present(PermissionType permission, const std::optional<QString>& source,
                 const std::optional<QRectF>& launchFrom);
    void dismiss();

    bool isPresenting() const { return m_currentPermission.has_value(); }
    std::optional<PermissionType> currentPermission() const { return m_currentPermission; }
    std::optional<QString> currentSource() const { return m_currentSource; }
    bool isShowingOverlay() const { return m_controller != nullptr; }
    bool isWaitingForSettings() const { return m_settingsWaitTask.isValid(); }
    int settingsAbsentTicks() const { return m_settingsAbsentTicks; }
    OverlayPresenting* controller() const { return m_controller.get(); }

    void handleTerminate();
    void handleScreenChange();

    AnalyticsHandler analyticsHandler;
    std::function<bool(PermissionType)> grantedProvider;
    // The user's click on "Turn On": the one place the switch is thrown from the card.
    std::function<void(PermissionType)> grantRequester;

private:
    void dismiss(OverlayDismissReason reason, bool immediately);
    void showOverlay(const std::optional<QRectF>& launchFrom);
    void startPolling();
    void pollTick();
    void turnOn();
    void record(const char* event, std::map<QString, QString> properties);
    void postStateChange();

    static constexpr std::chrono::milliseconds fadeOutLifetime{400};

    PermissionAssistantDependencies m_dependencies;
    fdn::NotificationCenter& m_center;
    std::unique_ptr<OverlayPresenting> m_controller;
    fdn::TaskHandle<void> m_pollTask;
    fdn::TaskHandle<void> m_settingsWaitTask;
    std::optional<PermissionType> m_currentPermission;
    std::optional<QString> m_currentSource;
    int m_settingsAbsentTicks = 0;
    std::vector<QMetaObject::Connection> m_connections;
};

// Presents the guide when a request was refused for missing trust, at most once a minute, so a
// held or repeated shortcut does not bring the card back again and again. Main thread.
class RefusedRequestGuidance
{
public:
    static constexpr std::chrono::seconds interval{60};

    RefusedRequestGuidance(std::function<void()> present, fdn::Clock& clock = fdn::defaultClock());
    // Whether the guide was presented.
    bool noteRefusal();

private:
    std::function<void()> m_present;
    fdn::Clock& m_clock;
    std::optional<fdn::UptimeInstant> m_lastPresented;
};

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
