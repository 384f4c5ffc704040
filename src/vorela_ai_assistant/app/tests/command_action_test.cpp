// What the running instance does with an action handed over by a later launch: what that
// action's shortcut does to the reading, once the user is signed in and set up.
#include "app/command_action.h"

#include "Composition/read_aloud_registrations.h"
#include "Shortcuts/tests/fake_playback.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/container.h"
#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace vorela {
namespace {

class CommandActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults->set(QStringLiteral("didFinishWithOnboarding"), true);
        users->signIn(std::make_shared<AuthenticationModule::User>(QStringLiteral("uid-1"), std::nullopt, std::nullopt,
                                                                   std::nullopt, false, false, nullptr));
        gate->start();
        fdn::testing::runUntilIdle();
        ASSERT_TRUE(gate->isEnabled());
        services.replaceInstance(lifecycleGateKey, gate);
        services.replaceInstance<readaloud::HeadlessInteracting>(playbackInteractorKey, interactor);
    }

    void TearDown() override
    {
        gate->stop();
        fdn::testing::runUntilIdle();
    }

    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("command-action-tests-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    fdn::NotificationCenter center;
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    std::shared_ptr<AuthOnboardingLifecycleGate> gate = std::make_shared<AuthOnboardingLifecycleGate>(
        [this] { return users; }, *defaults, center);
    std::shared_ptr<shortcuts_testing::FakeInteractor> interactor =
        std::make_shared<shortcuts_testing::FakeInteractor>();
    fdn::ServiceContainer services{QStringLiteral("command-action-tests")};
};

// pause-toggle is the pause shortcut's toggle: it pauses a reading, resumes a paused one and
// reads the selection when nothing plays, as the interactor decides from the playback state.
TEST_F(CommandActionTest, EachReadingActionCallsWhatItsShortcutCalls)
{
    struct Case
    {
        CommandAction action;
        QStringList calls;
    };
    const Case cases[] = {
        {CommandAction::read, {QStringLiteral("playSelection")}},
        {CommandAction::screenshot, {QStringLiteral("playScreenshot")}},
        {CommandAction::pauseToggle, {QStringLiteral("togglePlayback")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandActionName(c.action).toStdString());
        interactor->calls.clear();
        performCommandAction(services, c.action);
        fdn::testing::runUntilIdle();
        EXPECT_EQ(interactor->calls, c.calls);
        EXPECT_TRUE(interactor->preparations.isEmpty());
    }
}

} // namespace
} // namespace vorela
