#pragma once

// Which shell is on screen: the signed-in main window shell for a signed-in user who finished
// onboarding, else onboarding. Follows the signed-in user: a sign-out tears the main shell down
// (accessibility sheet, playback, window) and drops it; a sign-in makes and starts a new one. An
// account that goes or changes has its queued edit analyses purged. Main thread.

#include "Startup/fresh_start.h"

#include "MainShellContracts/main_shell_coordinator.h"

#include "AuthenticationModule/user.h"

#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/value.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class MainShell;

enum class ApplicationUserState { onboarding, loggedIn };

class ApplicationCoordinator
{
public:
    virtual ~ApplicationCoordinator() = default;
    virtual ApplicationUserState currentState() const = 0;
    // Calls `changed` with the current state, then at every change.
    [[nodiscard]] virtual fdn::Subscription observeState(std::function<void(ApplicationUserState)> changed) = 0;
    // The signed-in shell's window controller; none without a signed-in shell.
    virtual std::shared_ptr<MainWindowController> mainWindowController() const = 0;
};

enum class OnboardingOutput { completed, cancelled };

// The onboarding window: none means the application waits for a sign-in from elsewhere (the
// browser's link) with the tray's sign-in entry.
class OnboardingShellCoordinator
{
public:
    virtual ~OnboardingShellCoordinator() = default;
    virtual void start(bool reauthMode) = 0;
    // The signed-in shell takes over: the window closes.
    virtual void dismiss() {}
    // A showing is on screen (its end is reported to the finished handler).
    virtual bool isRunning() const { return false; }
    // Hears how each showing ended, once, with the mode it was started in.
    virtual void setFinishedHandler(std::function<void(OnboardingOutput, bool reauthMode)> handler)
    {
        Q_UNUSED(handler);
    }
    // A full onboarding ran to its end in this process.
    virtual bool didRunFullOnboarding() const { return false; }
    // Whether the answers of that onboarding chose dictation; none without answers or uses.
    virtual std::optional<bool> answersIncludeDictation() const { return std::nullopt; }
};

class ApplicationCoordinatorIntegration final : public ApplicationCoordinator
{
public:
    struct Dependencies
    {
        fdn::CurrentValueSubject<AuthenticationModule::UserPtr>* currentUser = nullptr;
        // Calls back once `currentUser` holds this run's user (a session of the last run may still
        // be taken up again at launch); the shell is chosen then. None: at once.
        std::function<void(std::function<void()>)> whenUserKnown;
        std::function<bool()> didFinishOnboarding;
        std::function<std::shared_ptr<MainShell>()> makeShell;
        // Sign-out: the accessibility sheet dismissed, playback stopped (before the shell goes).
        std::function<void()> signOutTeardown;
        std::function<void(const QString& previousUserId)> accountTextCleanup;
        std::shared_ptr<OnboardingShellCoordinator> onboarding;
        // The guided first dictation of a new shell, after its main window is shown: whether a
        // full onboarding ran in this process, and whether its answers include dictation (none
        // without answers). Stopped when the shell goes.
        std::function<void(bool didRunFullOnboarding, std::optional<bool> includesDictation)> startEducation;
        std::function<void()> stopEducation;
        // The hand-over after a full onboarding as a fresh start of the process (it quits and
        // runs again signed in): false when that cannot be, and the shell then opens here. None:
        // always here.
        std::function<bool(const OnboardingHandOver&)> startAfresh;
        // What the full onboarding of the image before this one handed over: the launch's shell
        // then starts as that onboarding's would have.
        std::optional<OnboardingHandOver> handedOver;
    };

    explicit ApplicationCoordinatorIntegration(Dependencies dependencies);
    ~ApplicationCoordinatorIntegration() override;

    // Once the user is known: the signed-in shell made and started for a signed-in user, else
    // onboarding; then the user is followed.
    void start();

    ApplicationUserState currentState() const override { return m_state.value(); }
    fdn::Subscription observeState(std::function<void(ApplicationUserState)> changed) override;
    std::shared_ptr<MainWindowController> mainWindowController() const override;
    const std::shared_ptr<MainShell>& mainShellCoordinator() const { return m_mainShell; }
    // The process ends: the shell and its window go, the user is no longer followed.
    void shutDown();
    // The desktop reopened the application (a second launch): onboarding again when not signed in.
    void handleReopenRequest();

private:
    static std::optional<QString> signedInId(const AuthenticationModule::UserPtr& user);
    ApplicationUserState stateOfPresentUser();
    void begin();
    void userChanged(const AuthenticationModule::UserPtr& user);
    void startMainShell();
    void tearDownMainShell();
    void startEducation();
    void onboardingFinished(OnboardingOutput output, bool reauthMode);

    fdn::Logger m_logger{QStringLiteral("ApplicationCoordinator")};
    Dependencies m_dependencies;
    fdn::CurrentValueSubject<ApplicationUserState> m_state{ApplicationUserState::onboarding};
    std::shared_ptr<MainShell> m_mainShell;
    std::optional<QString> m_lastAuthenticatedUserId;
    fdn::Subscription m_userSubscription;
    bool m_started = false;
    bool m_begun = false;
    bool m_ended = false;
    // Gone with the coordinator, for what waits to begin it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const fdn::Key<ApplicationCoordinator> applicationCoordinatorKey{
    QStringLiteral("applicationCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
