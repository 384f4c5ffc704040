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
    void setFinishedHandler(std::function<void(OnboardingOutput, bool)> handler) override
    {
        finished = std::move(handler);
    }
    bool isRunning() const override { return running; }
    bool didRunFullOnboarding() const override { return ranFullOnboarding; }
    std::optional<bool> answersIncludeDictation() const override { return includesDictation; }

    std::function<void(OnboardingOutput, bool)> finished;
    bool running = false;
    bool ranFullOnboarding = false;
    std::optional<bool> includesDictation;

private:
    QStringList& m_journal;
};

QString describe(const OnboardingHandOver& handOver)
{
    return onboardingHandOverArgument(handOver);
}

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

    void make(UserPtr signedIn, bool onboarded = true, bool withOnboarding = false,
              std::function<void(ApplicationCoordinatorIntegration::Dependencies&)> adjust = {})
    {
        currentUser.send(std::move(signedIn));
        finished = onboarded;
        ApplicationCoordinatorIntegration::Dependencies dependencies;
        dependencies.currentUser = &currentUser;
        dependencies.didFinishOnboarding = [this] { return finished; };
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
        dependencies.startEducation = [this](bool fullOnboarding, std::optional<bool> includesDictation) {
            educations.push_back(
                QStringLiteral("full=%1 dictation=%2")
                    .arg(fullOnboarding)
                    .arg(includesDictation ? QString::number(*includesDictation) : QStringLiteral("-")));
        };
        if (withOnboarding) {
            onboarding = std::make_shared<RecordingOnboarding>(journal);
            dependencies.onboarding = onboarding;
        }
        if (adjust)
            adjust(dependencies);
        coordinator = std::make_shared<ApplicationCoordinatorIntegration>(std::move(dependencies));
        subscription = coordinator->observeState([this](ApplicationUserState state) { states.push_back(state); });
    }

    fdn::CurrentValueSubject<UserPtr> currentUser{UserPtr()};
    bool finished = true;
    QStringList journal;
    // Each guided first dictation started: whether a full onboarding ran, and its answer.
    QStringList educations;
    std::vector<ApplicationUserState> states;
    std::shared_ptr<RecordingOnboarding> onboarding;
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

// A launch whose user is still being taken up again chooses nothing until the module knows: the
// user that came back gets the shell and no onboarding; when none came, onboarding shows then.
TEST_F(ApplicationCoordinatorTest, TheLaunchChoosesOnceTheUserIsKnown)
{
    for (const bool cameBack : {true, false}) {
        SCOPED_TRACE(cameBack ? "the user came back" : "nobody came back");
        journal.clear();
        std::function<void()> known;
        make(UserPtr(), true, true, [&known](ApplicationCoordinatorIntegration::Dependencies& dependencies) {
            dependencies.whenUserKnown = [&known](std::function<void()> then) { known = std::move(then); };
        });
        coordinator->start();
        EXPECT_TRUE(journal.isEmpty());
        coordinator->handleReopenRequest();
        EXPECT_TRUE(journal.isEmpty());
        ASSERT_TRUE(known);
        if (cameBack)
            currentUser.send(user("a"));
        known();
        EXPECT_EQ(coordinator->currentState(),
                  cameBack ? ApplicationUserState::loggedIn : ApplicationUserState::onboarding);
        EXPECT_EQ(journal, cameBack ? QStringList{"make shell"} : QStringList{"onboarding (reauth)"});
        coordinator->shutDown();
        currentUser.send(UserPtr());
    }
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

// The end of a full onboarding is a fresh start of the process with its answers; only a fresh
// start that cannot be made opens the shell in the flow's process, as before.
TEST_F(ApplicationCoordinatorTest, AFullOnboardingHandsOverToAFreshStartOrElseOpensTheShellHere)
{
    struct Case
    {
        bool fullOnboarding;
        bool freshStartMade;
        QStringList expected;
        QStringList educated;
    };
    const std::vector<Case> cases{
        {true, true, {"onboarding", "fresh start --after-onboarding=dictation"}, {}},
        {true, false, {"onboarding", "fresh start --after-onboarding=dictation", "make shell"}, {"full=1 dictation=1"}},
        // An end without a full flow (a sign-in again) keeps its process.
        {false, true, {"onboarding", "make shell"}, {"full=0 dictation=-"}},
    };
    for (const Case& c : cases) {
        journal.clear();
        educations.clear();
        make(UserPtr(), false, true, [&](ApplicationCoordinatorIntegration::Dependencies& dependencies) {
            dependencies.startAfresh = [this, made = c.freshStartMade](const OnboardingHandOver& handOver) {
                journal.push_back(QStringLiteral("fresh start ") + describe(handOver));
                return made;
            };
        });
        coordinator->start();
        onboarding->running = true;
        onboarding->ranFullOnboarding = c.fullOnboarding;
        onboarding->includesDictation = true;
        finished = true;
        currentUser.send(user("a"));
        ASSERT_TRUE(onboarding->finished);
        onboarding->finished(OnboardingOutput::completed, false);
        EXPECT_EQ(coordinator->currentState(), ApplicationUserState::loggedIn);
        EXPECT_EQ(bool(coordinator->mainShellCoordinator()), c.expected.contains(QStringLiteral("make shell")));
        EXPECT_EQ(journal, c.expected);
        EXPECT_EQ(educations, c.educated);
        coordinator->shutDown();
    }
}

// The start an onboarding handed over to opens its shell as that onboarding's end would have:
// the guided first dictation with the flow's answers, once; a later sign-in's shell is a plain one.
TEST_F(ApplicationCoordinatorTest, TheStartAnOnboardingHandedOverToStartsItsFirstShellAsThatOnboardings)
{
    make(user("a"), true, false, [](ApplicationCoordinatorIntegration::Dependencies& dependencies) {
        dependencies.handedOver = OnboardingHandOver{false};
    });
    coordinator->start();
    EXPECT_EQ(journal, QStringList{"make shell"});
    EXPECT_EQ(educations, QStringList{"full=1 dictation=0"});
    currentUser.send(UserPtr());
    currentUser.send(user("b"));
    EXPECT_EQ(journal.last(), QStringLiteral("make shell"));
    EXPECT_EQ(educations, (QStringList{"full=1 dictation=0", "full=0 dictation=-"}));
}

} // namespace
