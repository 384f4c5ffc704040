// The signed-in user grammar polish follows: anonymous users count as nobody, and the stream
// follows the module's users until its reader stops.
#include "GrammarPolish/Controller/grammar_polish_auth_gate.h"

#include "Settings/tests/fake_current_user_observer.h"

#include "AuthenticationModule/user.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

AuthenticationModule::UserPtr user(const QString& uid, bool anonymous)
{
    return std::make_shared<AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, anonymous, false,
                                                        nullptr);
}

TEST(GrammarPolishAuthGate, anAnonymousUserIsNobodyAndTheStreamFollowsEveryPublishedUser)
{
    auto observer = std::make_shared<settings_testing::FakeCurrentUserObserver>();
    GrammarPolishAuthGate gate([observer] { return observer; });
    observer->publish(user(QStringLiteral("anon"), true));
    EXPECT_EQ(gate.currentUserId(), std::nullopt);
    observer->publish(user(QStringLiteral("u-1"), false));
    EXPECT_EQ(gate.currentUserId(), QStringLiteral("u-1"));

    QCoro::Task<std::vector<std::optional<QString>>> reading = fdn::testing::take(gate.userIdStream(), 3);
    fdn::testing::runUntilIdle();
    observer->publish(user(QStringLiteral("anon"), true));
    fdn::testing::runUntilIdle();
    observer->publish(nullptr);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(reading.isReady());
    EXPECT_EQ(fdn::testing::runTask(std::move(reading)),
              (std::vector<std::optional<QString>>{QStringLiteral("u-1"), std::nullopt, std::nullopt}));
}

} // namespace
} // namespace vorela::grammarpolish
