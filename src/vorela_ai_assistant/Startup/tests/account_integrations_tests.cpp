#include "Startup/account_integrations.h"

#include "AuthenticationModule/authentication_module_parameters.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "LoggingSupport/json_log_record.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::FakeCurrentUserInteractor;
using Transition = CurrentUserLoggingIntegration::LoggedTransition;
using fdn::testing::runUntilIdle;

namespace {

AuthenticationModule::UserPtr user(const char* uid)
{
    return std::make_shared<AuthenticationModule::User>(QString::fromLatin1(uid), std::nullopt, std::nullopt,
                                                        std::nullopt, false, false, nullptr);
}

class CurrentUserLoggingTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeCurrentUserInteractor> users = std::make_shared<FakeCurrentUserInteractor>();
    std::shared_ptr<LoggingSupport::CurrentUserHolder> holder = std::make_shared<LoggingSupport::CurrentUserHolder>();
};

} // namespace

TEST_F(CurrentUserLoggingTest, StartUpWithNobodyLogsAnonymousToAnonymousAndClearsTheHolder)
{
    holder->setUserID(QStringLiteral("stale"));
    auto integration = std::make_shared<CurrentUserLoggingIntegration>(users, holder);
    integration->onInit();
    EXPECT_EQ(integration->lastLoggedTransition(), (Transition{"anonymous", "anonymous"}));
    EXPECT_FALSE(holder->userID().has_value());
}

TEST_F(CurrentUserLoggingTest, FollowsChangesFromTheDelayedStartAndLogsEachOnce)
{
    users->signIn(user("u1"));
    auto integration = std::make_shared<CurrentUserLoggingIntegration>(users, holder);
    integration->onInit();
    EXPECT_EQ(integration->lastLoggedTransition(), (Transition{"anonymous", "u1"}));

    users->signIn(user("u2")); // before the delayed start: caught up by the stream's first value
    fdn::testing::runTask(integration->onDelayedInit());
    runUntilIdle();
    EXPECT_EQ(integration->lastLoggedTransition(), (Transition{"u1", "u2"}));
    EXPECT_EQ(holder->userID(), QStringLiteral("u2"));

    users->signOut();
    runUntilIdle();
    EXPECT_EQ(integration->lastLoggedTransition(), (Transition{"u2", "anonymous"}));
    EXPECT_FALSE(holder->userID().has_value());

    integration->willTerminate();
    runUntilIdle();
    users->signIn(user("u3"));
    runUntilIdle();
    EXPECT_EQ(integration->lastLoggedTransition(), (Transition{"u2", "anonymous"}));
}

TEST(AuthenticationIntegrationTest, ParametersComeFromTheBuildConfiguration)
{
    const auto parameters = AuthenticationIntegration::parameters();
    EXPECT_TRUE(parameters.appleSignInURL.endsWith(QStringLiteral("/authenticate")));
    EXPECT_FALSE(parameters.appleSignInURL.contains(QStringLiteral("//authenticate")));
    EXPECT_FALSE(parameters.authServiceURL.endsWith(QLatin1Char('/')));
}
