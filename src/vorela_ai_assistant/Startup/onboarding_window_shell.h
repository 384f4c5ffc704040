#pragma once
// The onboarding window the application coordinator opens for a user who is not signed in or
// has not finished onboarding: one shell a showing, running the flow on the application's
// services in a fixed, always dark window. When the flow completes it stores the user's choices,
// marks onboarding finished and hands over; closing the window ends the showing as cancelled,
// once. Main thread.

#include "Startup/application_coordinator.h"
#include "Startup/first_window_turn.h"

#include "Analytics/analytics_service.h"
#include "Onboarding/Services/app_onboarding_analytics_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/one_time_actions.h"

#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"

#include "AppUI/window_release.h"
#include "VRLDesignKit/appearance.h"

#include "Foundation/container.h"
#include "Foundation/notification_center.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// Stores the e-mail under "lastOnboardedUserIdentifier", or the uid when there is no e-mail.
void recordLastOnboardedUser(const std::optional<QString>& email, const QString& uid, fdn::UserDefaults& defaults);

// 1028 wide; the available height less 48 within 400 to 682, or 682 without a screen.
QSize onboardingWindowSize(std::optional<int> availableHeight);

enum class ReauthOutcomeKind { completeAsSameUser, transitionToFullOnboarding };
struct ReauthOutcome
{
    ReauthOutcomeKind kind = ReauthOutcomeKind::completeAsSameUser;
    bool shouldBackfill = false;
    OnboardingFlow::UserPersonalizationModel seed;
    friend bool operator==(const ReauthOutcome&, const ReauthOutcome&) = default;
};
// After a re-authentication: the same user returns, or another account goes through it all.
ReauthOutcome decideReauthOutcome(const std::optional<OnboardingFlow::UserPersonalizationModel>& atCompletion,
                                  const std::optional<QString>& uid);

// What one shell runs on.
struct OnboardingShellEnvironment
{
    // A new set of the flow's services for each flow; the shell sets its own analytics adapter.
    std::function<OnboardingFlow::OnboardingFlowConfiguration::Services()> makeServices;
    std::function<OnboardingFlow::OnboardingPermissionsServices()> permissionsServices;
    std::function<QStringList()> grantedPermissions;
    std::shared_ptr<AppUI::AccessibilityPermitting> accessibilityPermitting;
    std::shared_ptr<AnalyticsService> analytics;
    // Holds "appObservability" for the analytics adapter.
    fdn::ServiceContainer* services = nullptr;
    // The application quits and starts again (the flow resumes at its checkpoint).
    std::function<void()> relaunch;
    std::shared_ptr<CurrentUserObservingService> currentUserObserver;
    // The dictation pill stays hidden while the onboarding window is the active one.
    std::function<void(bool hidden)> hidePill;
    // Read-aloud requests wait while onboarding runs.
    std::function<void(bool suspended)> suspendReadAloud;
    // While the flow's dictation demo is active the pill is hosted and corrections are learned.
    std::function<void(bool active)> hostDictationDemo;
    // Each voice chosen in the flow becomes playback's voice at once.
    std::function<void(const QString& voiceId)> applyVoice;
    // What the listening sessions of the demos are marked with; an empty provider clears it.
    std::function<void(std::function<std::optional<OnboardingDemoContext>()>)> setDemoContextProvider;
    // Required: the application's own settings, where the finished onboarding is kept.
    fdn::UserDefaults* standardDefaults = nullptr;
    QString flowGraphName;
    // Where the player is told to go as the flow ends.
    std::shared_ptr<fdn::NotificationCenter> center;
    // Required: the appearance the window's views follow, dark while the window is open.
    VRLDesignKit::Appearance* appearance = nullptr;
    // Required: the process's one QML engine, which the window's views are made in (an engine of
    // their own would wait for its loader thread, which may never start).
    QQmlEngine* engine = nullptr;
};

class OnboardingShell
{
public:
    OnboardingShell(OnboardingShellEnvironment environment, bool reauthMode);
    ~OnboardingShell();
    OnboardingShell(const OnboardingShell&) = delete;
    OnboardingShell& operator=(const OnboardingShell&) = delete;

    // Once per shell: shows the window (a new one when none is given) and returns how the showing
    // ended. A flow that cannot be made ends it at once as cancelled, with no window.
    QCoro::Task<OnboardingOutput> start(QQuickWindow* window = nullptr);

    QQuickWindow* onboardingWindow() const { return m_window.data(); }
    OnboardingFlow::OnboardingFlowCoordinator* flowCoordinator() const { return m_coordinator.get(); }
    bool didRunFullOnboarding() const { return m_didRunFullOnboarding; }
    const std::optional<OnboardingFlow::UserPersonalizationModel>& personalizationAtCompletion() const
    {
        return m_personalizationAtCompletion;
    }

private:
    std::unique_ptr<OnboardingFlow::OnboardingFlowCoordinator> makeCoordinator(bool reauthMode);
    bool installFlowContent();
    void followCompletion(bool reauthMode);
    void followDictationDemo();
    void followVoiceSelection();
    void stopDemoPillHosting();
    void windowWillClose();
    QCoro::Task<void> handleFlowCompletion();
    void handleReauthCompletion();
    bool beginFullOnboarding(const OnboardingFlow::UserPersonalizationModel& seed);
    void closeOnboardingWindow();
    void invalidateShortcuts();
    void finish(OnboardingOutput output);
    void track(OnboardingFlow::OnboardingAnalyticEvent event, OnboardingFlow::AnalyticsProperties properties);
    std::optional<QString> onboardingPath() const;

    OnboardingShellEnvironment m_environment;
    const bool m_reauthMode;
    fdn::Logger m_logger{QStringLiteral("OnboardingShellCoordinator")};
    std::shared_ptr<AppOnboardingAnalyticsService> m_analytics;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<OnboardingFlow::OnboardingFlowCoordinator> m_coordinator;
    std::shared_ptr<OnboardingFlow::OnboardingShortcutService> m_shortcutService;
    std::optional<fdn::OneShot<OnboardingOutput>> m_pending;
    fdn::TaskSlot m_completion;
    fdn::TaskSlot m_dictationDemo;
    fdn::TaskSlot m_voiceSelection;
    // The demo context provider holds this weakly.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_isDemoHostingPill = false;
    std::optional<bool> m_appearanceBefore;
    bool m_appearanceForced = false;
    std::optional<OnboardingFlow::UserPersonalizationModel> m_personalizationAtCompletion;
    bool m_didRunFullOnboarding = false;
    QPointer<QObject> m_closeWatcher;
    QMetaObject::Connection m_active;
    // The flow's scenes, images and demos leave tens of MB of freed heap under blocks still in
    // use, in the main arena and in those of worker threads that stay; glibc hands back only an
    // arena's top, so without it the process keeps them for the signed-in shell's whole run; the
    // shared engine keeps the flow's compiled components and script objects until told.
    AppUI::WindowRelease m_windowRelease;
};

// The coordinator's onboarding: one shell a showing, brought forward when asked again while it
// runs; `finished` hears each showing's end once.
// Each showing's window is built when `scheduleWindow` runs it (none: at once).
std::shared_ptr<OnboardingShellCoordinator> makeOnboardingWindowShell(
    std::function<OnboardingShellEnvironment()> environment, WindowSchedule scheduleWindow = {});

} // namespace vorela
