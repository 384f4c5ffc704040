#pragma once
// The signed-in shell: owns the main window controller, the dictation module, the navigation
// model, the content model, the overlay manager and the pages other modules make; answers the
// application's page requests by showing the window and moving the navigation. Tells the
// application of itself, and so of its dictation module, first thing when it starts. Main thread.

#include "MainShell/app_overlay_manager.h"
#include "MainShell/main_content_slots.h"
#include "MainShell/main_content_view_model.h"
#include "MainShell/main_window_controller.h"

#include "MainShellContracts/dictation_flow_integrating.h"
#include "MainShellContracts/main_shell_coordinator.h"

#include "DictationFlow/dictation_flow.h"

#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;
class MainContentViewModel;

// Whether Home is on screen, for the Home flow; the designed absent state while there is none.
using HomeVisibilitySink = std::function<void(bool visible)>;

// The Home page's integration: made when the signed-in shell starts, kept for the shell's life.
class HomePageIntegrating
{
public:
    virtual ~HomePageIntegrating() = default;
    virtual QQuickItem* makePage(const MainContentContext& context) = 0;
    // The header's search field while Home shows; null for none.
    virtual QQuickItem* makeHeaderAccessory(const MainContentContext& context) = 0;
    virtual void setVisible(bool visible) = 0;
};
using HomeIntegrationMaker = std::function<std::shared_ptr<HomePageIntegrating>()>;

// The "mainShellCoordinator" entry: the shell started last while it lives. Its users may keep
// what they resolved for the process's life, so a later sign-in's shell reaches them through it;
// with no shell the requests do nothing.
class CurrentMainShell final : public MainShellCoordinator
{
public:
    void setCurrent(std::weak_ptr<MainShellCoordinator> shell) { m_current = std::move(shell); }
    std::shared_ptr<MainShellCoordinator> current() const { return m_current.lock(); }

    std::shared_ptr<MainWindowController> mainWindowController() const override;
    AppNavigationModel& navigation() override;
    void trackSettingsOpened() override;
    void openSettings() override;
    void show(const AppRoute& route) override;
    void openVoicePicker() override;
    void openDictationPage(bool revealMicrophonePicker) override;

private:
    std::weak_ptr<MainShellCoordinator> m_current;
    // What navigation() answers while no shell lives.
    AppNavigationModel m_idle;
};

class MainShell final : public MainShellCoordinator,
                        public MainShellCoordinating,
                        public std::enable_shared_from_this<MainShell>
{
public:
    struct Dependencies
    {
        std::shared_ptr<AnalyticsService> analytics;
        // The dictation module and what connects it (new for each shell); none: no dictation pages.
        DictationFlowIntegrationMaker dictationIntegration;
        std::function<std::shared_ptr<ReportProblemStarting>()> reportProblem;
        // The grammar polish remote gate: its value now and its availability updates; none: the
        // page is not offered.
        std::function<bool()> isGrammarPolishAvailable;
        std::function<fdn::AsyncStream<bool>()> grammarPolishAvailability;
        // The signed-in user's keyring while it cannot be read, and the desktop's unlock prompt;
        // none: no notice.
        std::function<fdn::AsyncStream<KeyringNotice>()> keyringNotices;
        std::function<void()> unlockKeyring;
        MainContentSlots slots;
        // Called first as the shell starts: it becomes the application's current shell (the one
        // the page requests reach) and its dictation module the active one.
        std::function<void(const std::shared_ptr<MainShell>& shell)> publish;
        // The pill now belongs to the signed-in shell.
        std::function<void()> onStarted;
        HomeVisibilitySink homeVisibility;
        // None: Home shows its empty state.
        HomeIntegrationMaker homeIntegration;
        // The listening page's voice picker request (its counter raised).
        std::function<void()> openListeningVoicePicker;
        std::function<void()> requestListeningHistoryScroll;
        // The accessibility gate and the announcement trigger on a reveal, the gate on resign,
        // the announcement on teardown.
        std::function<void()> windowRevealed;
        std::function<void()> applicationResigned;
        std::function<void()> contentTearingDown;
        // The window's frame store (required) and reveal (the default one when empty).
        std::function<ShellMainWindowController::Dependencies()> window;
        // When the first window is built and shown: `show` is run later (after launch's ready, so
        // the shortcuts do not wait for the window). None: at once.
        std::function<void(std::function<void()> show)> scheduleFirstWindow;
        // Whether the window shown then may take the focus, asked once it is built, as it maps:
        // not while another application is in front. None: it may.
        std::function<bool()> firstWindowMayTakeFocus;
        fdn::Clock* clock = nullptr;
        // Where other parts of the application post their requests for the main window.
        std::shared_ptr<fdn::NotificationCenter> center;
    };

    static std::shared_ptr<MainShell> make(Dependencies dependencies);
    ~MainShell() override;

    // Tells of the shell, makes the window controller and shows the window.
    void start(bool didRunFullOnboarding);
    // Sign-out: the window and its content go; the models stay until the shell is dropped.
    void end();

    // MainShellCoordinator
    std::shared_ptr<MainWindowController> mainWindowController() const override;
    AppNavigationModel& navigation() override { return *m_navigation; }
    void trackSettingsOpened() override;
    void openSettings() override;
    void show(const AppRoute& route) override;
    void openVoicePicker() override;
    void openDictationPage(bool revealMicrophonePicker) override;

    // MainShellCoordinating
    QQuickItem* makeRootView(QQmlEngine& engine, QQuickItem* parent) override;
    AppOverlayManager& overlayManager() override { return m_overlayManager; }
    void scheduleHomeVisibilitySync() override;
    void windowRevealed() override;
    void applicationResigned() override;
    void contentTearingDown() override;

    MainContentViewModel& viewModel() const { return *m_viewModel; }
    const std::shared_ptr<DictationFlow::DictationFlow>& dictationFlow() const { return m_dictationFlow; }
    const MainContentSlots& slots() const { return m_dependencies.slots; }
    ShellMainWindowController* windowController() const { return m_windowController.get(); }
    // Whether Home is on screen: the window visible and Home current.
    bool isHomeVisible() const;

private:
    explicit MainShell(Dependencies dependencies);
    void build();
    void syncHomeVisibility();

    fdn::Logger m_logger{QStringLiteral("MainShellCoordinator")};
    Dependencies m_dependencies;
    fdn::Clock& m_clock;
    std::unique_ptr<AppNavigationModel> m_navigation;
    std::shared_ptr<ReportProblemStarting> m_reportProblem;
    std::unique_ptr<MainContentViewModel> m_viewModel;
    AppOverlayManager m_overlayManager;
    std::shared_ptr<DictationFlowIntegrating> m_dictationIntegration;
    std::shared_ptr<HomePageIntegrating> m_homeIntegration;
    std::shared_ptr<DictationFlow::DictationFlow> m_dictationFlow;
    std::shared_ptr<ShellMainWindowController> m_windowController;
    bool m_isHomeVisibilitySyncScheduled = false;
    fdn::TaskHandle<void> m_homeVisibilitySync;
    std::unique_ptr<QObject> m_connections;
    std::vector<fdn::NotificationToken> m_observations;
};

} // namespace vorela
