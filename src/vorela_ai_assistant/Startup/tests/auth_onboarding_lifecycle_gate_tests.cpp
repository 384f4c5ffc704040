#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::FakeCurrentUserInteractor;
using AuthenticationModule::User;
using fdn::testing::runUntilIdle;

namespace {

AuthenticationModule::UserPtr makeUser(bool anonymous)
{
    return std::make_shared<User>(QStringLiteral("uid-1"), std::nullopt, std::nullopt, std::nullopt, anonymous, false,
                                  nullptr);
}

using fdn::testing::collect;

class LifecycleGateTest : public ::testing::Test
{
protected:
    void SetUp() override { defaults->remove(flagKey); }

    void setOnboarded(std::optional<QJsonValue> value)
    {
        if (value)
            defaults->set(flagKey, *value);
        else
            defaults->remove(flagKey);
        center.post(QString::fromLatin1(AuthOnboardingLifecycleGate::onboardingChangedNotification));
    }

    const QString flagKey = QStringLiteral("didFinishWithOnboarding");
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("gate-tests-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    fdn::NotificationCenter center;
    std::shared_ptr<FakeCurrentUserInteractor> users = std::make_shared<FakeCurrentUserInteractor>();
    std::shared_ptr<AuthOnboardingLifecycleGate> gate = std::make_shared<AuthOnboardingLifecycleGate>(
        [this] { return users; }, *defaults, center);
};

} // namespace

TEST_F(LifecycleGateTest, OpenCondition)
{
    struct Case
    {
        const char* name;
        std::optional<QJsonValue> flag;
        std::optional<bool> anonymous; // none: nobody signed in
        bool open;
    };
    const std::vector<Case> cases{
        {"onboarded user", QJsonValue(true), false, true},
        {"anonymous user", QJsonValue(true), true, false},
        {"nobody signed in", QJsonValue(true), std::nullopt, false},
        {"flag absent", std::nullopt, false, false},
        {"flag false", QJsonValue(false), false, false},
        {"flag stored as text", QJsonValue(QStringLiteral("yes")), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.flag)
            defaults->set(flagKey, *c.flag);
        else
            defaults->remove(flagKey);
        users->signIn(c.anonymous ? makeUser(*c.anonymous) : nullptr);
        EXPECT_EQ(gate->computeIsEnabled(), c.open);
    }
}

TEST_F(LifecycleGateTest, StreamsBeginWithTheCurrentValueAndFollowSignInAndOnboarding)
{
    auto early = collect(gate->isEnabledStream());
    runUntilIdle();
    defaults->set(flagKey, true);
    users->signIn(makeUser(false));
    gate->start();
    gate->start(); // once only
    runUntilIdle();
    EXPECT_TRUE(gate->isEnabled());
    EXPECT_EQ(early.values(), std::vector<bool>{false}); // start itself tells nobody

    auto late = collect(gate->isEnabledStream());
    runUntilIdle();
    users->signOut();
    runUntilIdle();
    setOnboarded(false);
    runUntilIdle();
    users->signIn(makeUser(false)); // still closed: onboarding was reset
    runUntilIdle();
    setOnboarded(true);
    runUntilIdle();

    const std::vector<bool> expectedEarly{false, false, true};
    const std::vector<bool> expectedLate{true, false, true};
    EXPECT_EQ(early.values(), expectedEarly);
    EXPECT_EQ(late.values(), expectedLate);
}

TEST_F(LifecycleGateTest, StopEndsEveryStreamKeepsTheValueAndIgnoresLaterChanges)
{
    defaults->set(flagKey, true);
    users->signIn(makeUser(false));
    gate->start();
    auto stream = collect(gate->isEnabledStream());
    runUntilIdle();
    gate->stop();
    runUntilIdle();
    EXPECT_TRUE(stream.ended());
    EXPECT_TRUE(gate->isEnabled());

    users->signOut();
    runUntilIdle();
    EXPECT_TRUE(gate->isEnabled());

    // A later start observes again, with fresh streams.
    gate->start();
    EXPECT_FALSE(gate->isEnabled());
    auto again = collect(gate->isEnabledStream());
    runUntilIdle();
    users->signIn(makeUser(false));
    runUntilIdle();
    const std::vector<bool> expected{false, true};
    EXPECT_EQ(again.values(), expected);
    EXPECT_FALSE(again.ended());
}

TEST_F(LifecycleGateTest, ASlowSubscriberSeesOnlyTheNewestState)
{
    defaults->set(flagKey, true);
    gate->start();
    auto stream = gate->isEnabledStream(); // holds false
    users->signIn(makeUser(false));
    runUntilIdle();
    users->signOut();
    runUntilIdle();
    users->signIn(makeUser(false));
    runUntilIdle();
    auto collected = collect(std::move(stream));
    runUntilIdle();
    EXPECT_EQ(collected.values(), std::vector<bool>{true});
}
