#include "Startup/application_coordinator.h"

#include "MainShell/main_shell.h"
#include "MainShell/tests/shell_fixture.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::User;
using AuthenticationModule::UserPtr;

namespace {

UserPtr user(const char* uid, bool anonymous = false)
{
    return std::make_shared<const User>(QString::fromLatin1(uid), std::nullopt, std::nullopt, std::nullopt, anonymous,
                                        false, nullptr);
}

// The onboarding window as the coordinator sees it: what it was asked to do, in order.
class RecordingOnboarding final : public OnboardingShellCoordinator
{
public:
    explicit RecordingOnboarding(QStringList& journal) : m_journal(journal) {}
    void start(bool reauthMode) override
    {
        m_journal.push_back(reauthMode ? QStringLiteral("onboarding (reauth)") : QStringLiteral("onboarding"));
    }
    void dismiss() override { m_journal.push_back(QStringLiteral("onboarding closed")); }

private:
    QStringList& m_journal;
};

class ApplicationCoordinatorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (coordinator)
            coordinator->shutDown();
        coordinator.reset();
        fdn::testing::runUntilIdle();
    }

    void make(UserPtr signedIn, bool onboarded = true, bool withOnboarding = false)
    {
        currentUser.send(std::move(signedIn));
        finished = onboarded;
        ApplicationCoordinatorIntegration::Dependencies dependencies;
        dependencies.currentUser = &currentUser;
        dependencies.didFinishOnboarding = [this] { return finished; };
        dependencies.container = &container;
        dependencies.makeShell = [this] {
            journal.push_back(QStringLiteral("make shell"));
            MainShell::Dependencies shell;
            shell.window = shell_testing::windowInMemory();
            shell.center = std::make_shared<fdn::NotificationCenter>();
            return MainShell::make(std::move(shell));
        };
        dependencies.signOutTeardown = [this] { journal.push_back(QStringLiteral("dismiss gate, stop playback")); };
        dependencies.accountTextCleanup = [this](const QString& previous) {
            journal.push_back(QStringLiteral("purge ") + previous);
        };
        if (withOnboarding)
            dependencies.onboarding = std::make_shared<RecordingOnboarding>(journal);
        coordinator = std::make_shared<ApplicationCoordinatorIntegration>(std::move(dependencies));
        subscription = coordinator->observeState([this](ApplicationUserState state) { states.push_back(state); });
    }

    fdn::CurrentValueSubject<UserPtr> currentUser{UserPtr()};
    bool finished = true;
    fdn::ServiceContainer container{QStringLiteral("application-coordinator-tests")};
    QStringList journal;
    std::vector<ApplicationUserState> states;
    std::shared_ptr<ApplicationCoordinatorIntegration> coordinator;
    fdn::Subscription subscription;
};

TEST_F(ApplicationCoordinatorTest, ASignedInOnboardedUserGetsTheShellAndItsWindowAtStart)
{
    make(user("a"));
    EXPECT_EQ(coordinator->currentState(), ApplicationUserState::loggedIn);
    coordinator->start();
    ASSERT_TRUE(coordinator->mainShellCoordinator());
    ASSERT_TRUE(coordinator->mainWindowController());
    EXPECT_TRUE(coordinator->mainWindowController()->isWindowVisible());
    EXPECT_EQ(journal, QStringList{"make shell"});
}

TEST_F(ApplicationCoordinatorTest, WithoutAUsableAccountOrOnboardingNoShellIsMade)
{
    struct Case
    {
        UserPtr user;
        bool onboarded;
    };
    for (const Case& c : std::vector<Case>{{UserPtr(), true}, {user("anon", true), true}, {user("a"), false}}) {
        make(c.user, c.onboarded);
        coordinator->start();
        EXPECT_EQ(coordinator->currentState(), ApplicationUserState::onboarding);
        EXPECT_FALSE(coordinator->mainShellCoordinator());
        EXPECT_FALSE(coordinator->mainWindowController());
        coordinator->shutDown();
    }
    EXPECT_TRUE(journal.isEmpty());
}

// The onboarding window has no sign-in yet: a sign-in from the tray or a link still opens the
// shell, and the window goes.
TEST_F(ApplicationCoordinatorTest, OnboardingShowsUntilASignInFromElsewhereOpensTheShell)
{
    make(UserPtr(), false, true);
    coordinator->start();
    EXPECT_EQ(journal, QStringList{"onboarding"});
    finished = true;
    currentUser.send(user("a"));
    EXPECT_EQ(coordinator->currentState(), ApplicationUserState::loggedIn);
    EXPECT_TRUE(coordinator->mainShellCoordinator());
    EXPECT_EQ(journal, (QStringList{"onboarding", "onboarding closed", "make shell"}));
}

TEST_F(ApplicationCoordinatorTest, SignOutTearsTheShellDownAndPurgesTheAccountsText)
{
    make(user("a"));
    coordinator->start();
    const std::weak_ptr<MainShell> shell = coordinator->mainShellCoordinator();
    currentUser.send(UserPtr());
    EXPECT_EQ(coordinator->currentState(), ApplicationUserState::onboarding);
    EXPECT_FALSE(coordinator->mainShellCoordinator());
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(shell.expired());
    EXPECT_EQ(journal, (QStringList{"make shell", "purge a", "dismiss gate, stop playback"}));
    EXPECT_EQ(states, (std::vector{ApplicationUserState::loggedIn, ApplicationUserState::onboarding}));

    // The next sign-in opens a new shell.
    currentUser.send(user("b"));
    EXPECT_EQ(coordinator->currentState(), ApplicationUserState::loggedIn);
    EXPECT_TRUE(coordinator->mainShellCoordinator());
    EXPECT_EQ(journal.back(), QStringLiteral("make shell"));
}

TEST_F(ApplicationCoordinatorTest, AnotherAccountKeepsTheShellAndPurgesOnlyThePreviousText)
{
    make(user("a"));
    coordinator->start();
    const MainShell* shell = coordinator->mainShellCoordinator().get();
    currentUser.send(user("a"));
    currentUser.send(user("b"));
    EXPECT_EQ(coordinator->mainShellCoordinator().get(), shell);
    EXPECT_EQ(journal, (QStringList{"make shell", "purge a"}));
    EXPECT_EQ(states, std::vector{ApplicationUserState::loggedIn});
}

} // namespace
