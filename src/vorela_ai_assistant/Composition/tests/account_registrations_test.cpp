#include "Composition/account_registrations.h"
#include "Composition/authentication_module_entry.h"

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

TEST(AuthenticationModuleEntryTest, AContainerHandsOutTheModuleGivenItElseOneOfItsOwn)
{
    fdn::ServiceContainer application(QStringLiteral("application"));
    fdn::ServiceContainer other(QStringLiteral("other"));
    const std::shared_ptr<AuthenticationModule::Assembly> own = authenticationModule(application);
    EXPECT_EQ(authenticationModule(application), own);
    EXPECT_NE(authenticationModule(other), own);

    const auto given = std::make_shared<AuthenticationModule::Assembly>();
    application.replaceInstance(authenticationModuleKey, given);
    EXPECT_EQ(authenticationModule(application), given);
}

// `main` makes the module before the root registers the crash reporter: it is asked for at the
// module's first report.
TEST(AuthenticationModuleEntryTest, TheProcessModuleReportsToTheContainersCrashReporter)
{
    fdn::ServiceContainer container;
    AuthenticationModule::Assembly module(authenticationModuleDependencies(container));
    const auto sentry = std::make_shared<vorela::testing::RecordingSentry>();
    container.replaceInstance<SentryServicing>(sentryServiceKey, sentry);

    module.authTelemetry()->breadcrumb(AuthenticationModule::AuthTelemetryCategory::module,
                                       QStringLiteral("Module probe"));
    const auto crumbs = sentry->breadcrumbs(QStringLiteral("Module probe"));
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.module"));
}
