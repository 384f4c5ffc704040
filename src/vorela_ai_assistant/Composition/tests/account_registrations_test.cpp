#include "Composition/account_registrations.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "OnlineServices/Identity/identity_app.h"
#include "Telemetry/testing/recording_sentry.h"

#include <gtest/gtest.h>

using namespace vorela;

// The bridge is made at the first resolve, not at registration, and a second resolve is the same
// bridge: it says once that it was configured.
TEST(AccountRegistrationTest, TheCurrentUserObserverIsOneBridgeMadeAtFirstResolve)
{
    fdn::ServiceContainer container;
    const auto sentry = std::make_shared<vorela::testing::RecordingSentry>();
    container.replaceInstance<SentryServicing>(sentryServiceKey, sentry);
    const auto interactor = std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    registerCurrentUserObserver(container,
                                {[interactor] { return interactor; }, std::make_shared<Platform::IdentityApp>()});
    EXPECT_TRUE(sentry->breadcrumbs(QStringLiteral("auth.module.configured")).empty());

    const auto first = container.resolve(currentUserObserverKey);
    EXPECT_EQ(container.resolve(currentUserObserverKey), first);
    EXPECT_TRUE(std::dynamic_pointer_cast<AuthenticationModuleIntegration>(first));
    EXPECT_EQ(sentry->breadcrumbs(QStringLiteral("auth.module.configured")).size(), 1u);
}
