#include "Startup/sentry_integration.h"

#include "Telemetry/CrashReporting/sentry_service.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "OnlineServices/CrashReporting/sentry_client.h"
#include "OnlineServices/CrashReporting/sentry_scope.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::FakeCurrentUserInteractor;
using fdn::testing::runUntilIdle;

namespace {

std::optional<Platform::SentryUser> reportedUser(SentryServicing& service)
{
    std::optional<Platform::SentryUser> user;
    service.client().configureScope([&](Platform::SentryScope& scope) { user = scope.user(); });
    return user;
}

} // namespace

TEST(SentryIntegrationTest, TheCrashReporterFollowsTheSignedInUserFromTheDelayedStartUntilTermination)
{
    auto service = std::make_shared<SentryService>(AppEnvironmentContext{}, SentryRuntimeConfiguration{},
                                                   Platform::SentryClient::create());
    auto users = std::make_shared<FakeCurrentUserInteractor>(
        std::make_shared<AuthenticationModule::User>(QStringLiteral("u1"), QStringLiteral("a@example.com"),
                                                     QStringLiteral("Ada"), std::nullopt, false, false, nullptr));
    auto integration = std::make_shared<SentryIntegration>(service, [users] { return users; });

    integration->onInit();
    EXPECT_FALSE(reportedUser(*service).has_value()); // no user before the delayed start

    fdn::testing::runTask(integration->onDelayedInit());
    runUntilIdle();
    auto user = reportedUser(*service);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->userId.toStdString(), "u1");
    EXPECT_EQ(user->email, QStringLiteral("a@example.com"));
    EXPECT_EQ(user->username, QStringLiteral("Ada"));

    users->signIn(std::make_shared<AuthenticationModule::User>(QStringLiteral("u2"), std::nullopt, std::nullopt,
                                                               std::nullopt, false, false, nullptr));
    runUntilIdle();
    user = reportedUser(*service);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->userId.toStdString(), "u2");
    EXPECT_FALSE(user->email.has_value());

    users->signOut();
    runUntilIdle();
    EXPECT_FALSE(reportedUser(*service).has_value());

    integration->willTerminate();
    runUntilIdle();
    users->signIn(std::make_shared<AuthenticationModule::User>(QStringLiteral("u3"), std::nullopt, std::nullopt,
                                                               std::nullopt, false, false, nullptr));
    runUntilIdle();
    EXPECT_FALSE(reportedUser(*service).has_value());
    fdn::testing::runTask(service->shutdown());
}
