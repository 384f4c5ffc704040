#include "Dictation/Results/Observers/dictation_orchestrator_observers.h"

#include "Foundation/testing/run.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/tests/fake_current_user_observer.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

AuthenticationModule::UserPtr user(const char* uid)
{
    return std::make_shared<AuthenticationModule::User>(QString::fromLatin1(uid), std::nullopt, std::nullopt,
                                                        std::nullopt, false, false, nullptr);
}

class DictationOrchestratorObserversTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    std::unique_ptr<DictationOrchestratorObservers> make()
    {
        DictationOrchestratorObserverInputs inputs;
        inputs.authIntegration = integration;
        inputs.onAuthUserChanged = [this] { ++userChanges; };
        inputs.isIdleForRewarm = [this] { return idle; };
        return std::make_unique<DictationOrchestratorObservers>(std::move(inputs), [this] { ++rewarms; });
    }
    // Started loops outlive their object; each test's are stopped when it ends.
    void start(DictationOrchestratorObservers& observers)
    {
        observers.start();
        loops.push_back(observers.authObserverTask());
        loops.push_back(observers.micPrefObserverTask());
    }
    void TearDown() override
    {
        for (const fdn::TaskHandle<void>& loop : loops)
            loop.cancel();
        runUntilIdle(clock);
    }
    void chooseMicrophone(const QString& uid)
    {
        runTask(integration->interactor->dictation()->microphoneDeviceUID->set(uid));
        runUntilIdle(clock);
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> integration =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    int userChanges = 0;
    int rewarms = 0;
    bool idle = true;
    std::vector<fdn::TaskHandle<void>> loops;
};

TEST_F(DictationOrchestratorObserversTest, EveryChangeOfTheSignedInUsersIdCallsBackOnce)
{
    struct Case
    {
        const char* name;
        AuthenticationModule::UserPtr atStart;
        std::vector<AuthenticationModule::UserPtr> published;
        int expected;
    };
    const std::vector<Case> cases = {
        {"the user at start", user("ada"), {}, 0},
        {"the same account again", user("ada"), {user("ada"), user("ada")}, 0},
        {"sign-out, then the same account", user("ada"), {nullptr, user("ada")}, 2},
        {"a sign-in after nobody", nullptr, {user("bo")}, 1},
        {"a switch of accounts", user("ada"), {user("bo")}, 1},
        {"signed out twice", user("ada"), {nullptr, nullptr}, 1},
    };
    for (const Case& c : cases) {
        integration = std::make_shared<settings_testing::FakeCurrentUserObserver>();
        integration->signedIn = c.atStart;
        userChanges = 0;
        auto observers = make();
        start(*observers);
        runUntilIdle(clock);
        for (const auto& next : c.published)
            integration->publish(next);
        runUntilIdle(clock);
        EXPECT_EQ(userChanges, c.expected) << c.name;
        EXPECT_FALSE(observers->authObserverTask().isFinished()) << c.name;
    }
}

TEST_F(DictationOrchestratorObserversTest, AnotherMicrophoneWarmsTheRecorderOnlyWhileIdle)
{
    chooseMicrophone(QStringLiteral("alsa_input.usb-desk-mic"));
    auto observers = make();
    start(*observers);
    runUntilIdle(clock);
    EXPECT_EQ(rewarms, 0) << "the stored choice is no change";

    chooseMicrophone(QStringLiteral("alsa_input.usb-desk-mic"));
    EXPECT_EQ(rewarms, 0) << "the chosen microphone again";

    chooseMicrophone(QStringLiteral("bluez_input.headset"));
    EXPECT_EQ(rewarms, 1);

    // Chosen during a dictation: left alone, then and once it is over.
    idle = false;
    chooseMicrophone(QStringLiteral("alsa_input.webcam"));
    idle = true;
    runUntilIdle(clock);
    EXPECT_EQ(rewarms, 1);
    chooseMicrophone(QStringLiteral("alsa_input.webcam"));
    EXPECT_EQ(rewarms, 1);

    chooseMicrophone(QString());
    EXPECT_EQ(rewarms, 2);
}

TEST_F(DictationOrchestratorObserversTest, ReleasedBeforeTheyRunTheLoopsReadNothing)
{
    auto observers = make();
    start(*observers);
    const fdn::TaskHandle<void> users = observers->authObserverTask();
    const fdn::TaskHandle<void> microphone = observers->micPrefObserverTask();
    observers.reset();
    runUntilIdle(clock);
    EXPECT_TRUE(users.isFinished());
    EXPECT_TRUE(microphone.isFinished());
    EXPECT_TRUE(integration->userStreams.empty());
}

TEST_F(DictationOrchestratorObserversTest, RunningLoopsOutliveTheObject)
{
    auto observers = make();
    start(*observers);
    runUntilIdle(clock);
    observers.reset();
    integration->publish(user("ada"));
    chooseMicrophone(QStringLiteral("bluez_input.headset"));
    EXPECT_EQ(userChanges, 1);
    EXPECT_EQ(rewarms, 1);
}

TEST_F(DictationOrchestratorObserversTest, TheMakerHandsOutTheseObservers)
{
    DictationOrchestratorObserverInputs inputs;
    inputs.authIntegration = integration;
    const std::unique_ptr<DictationOrchestratorObserving> made = DictationOrchestratorObservers::maker()(inputs);
    EXPECT_NE(dynamic_cast<DictationOrchestratorObservers*>(made.get()), nullptr);
}

} // namespace
} // namespace vorela
