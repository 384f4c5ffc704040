// The current-user interactor over the identity-service adapter, and the token requests of the
// users it hands out.

#include "AuthenticationModule/current_user_interactor_integration.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"

#include "OnlineServices/Identity/fake_identity_auth.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Platform::FakeIdentityAuth;

class CurrentUserInteractorTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<FirebaseAuthServiceIntegration> makeService()
    {
        return std::make_shared<FirebaseAuthServiceIntegration>(auth, serviceTelemetry);
    }

    std::shared_ptr<FakeIdentityAuth> auth = std::make_shared<FakeIdentityAuth>();
    std::shared_ptr<RecordingAuthTelemetry> serviceTelemetry = std::make_shared<RecordingAuthTelemetry>();
    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
};

TEST_F(CurrentUserInteractorTest, ConstructedWhileSignedInHasTheUserAtOnce)
{
    auth->setCurrentUser(FakeIdentityAuth::makeUser(QStringLiteral("u1"), QStringLiteral("ada@example.com"), true));
    CurrentUserInteractorIntegration interactor(makeService(), telemetry);

    const UserPtr user = interactor.currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), QStringLiteral("u1"));
    EXPECT_EQ(user->email(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(user->isAnonymous());
    EXPECT_FALSE(user->isNewUser());
    const auto crumbs = telemetry->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.user"));
    EXPECT_EQ(crumbs[0].message, QStringLiteral("User stream emitted"));
    EXPECT_EQ(
        crumbs[0].data,
        (AuthTelemetryData{
            {"auth_stage", "user_stream"}, {"signed_in", "true"}, {"is_new_user", "false"}, {"is_anonymous", "true"}}));

    std::vector<UserPtr> seen;
    auto subscription = interactor.currentUserSubject().subscribe([&](const UserPtr& u) { seen.push_back(u); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], interactor.currentUser());
}

TEST_F(CurrentUserInteractorTest, ConstructedWhileNobodyIsSignedIn)
{
    CurrentUserInteractorIntegration interactor(makeService(), telemetry);
    EXPECT_EQ(interactor.currentUser(), nullptr);
    const auto crumbs = telemetry->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].data, (AuthTelemetryData{{"auth_stage", "user_stream"}, {"signed_in", "false"}}));
}

TEST_F(CurrentUserInteractorTest, FollowsSignInsAndSignOutWithNewUserObjects)
{
    const auto service = makeService();
    CurrentUserInteractorIntegration interactor(service, telemetry);
    std::vector<UserPtr> seen;
    auto subscription = interactor.currentUserSubject().subscribe([&](const UserPtr& u) { seen.push_back(u); });

    const auto account = FakeIdentityAuth::makeUser(QStringLiteral("u1"));
    auth->answerNext(Platform::IdentitySignInResult{account, true});
    runTask(service->signUp(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock);
    runUntilIdle(clock);
    auth->answerNext(Platform::IdentitySignInResult{account, false});
    runTask(service->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock);
    runUntilIdle(clock);

    ASSERT_EQ(seen.size(), 3u);
    ASSERT_TRUE(seen[1] && seen[2]);
    EXPECT_NE(seen[1], seen[2]); // compare users by uid, never by object
    EXPECT_EQ(seen[1]->uid(), seen[2]->uid());
    EXPECT_TRUE(seen[1]->isNewUser());
    EXPECT_FALSE(seen[2]->isNewUser());

    telemetry->clear();
    interactor.signOut();
    // The client's "no user" comes through the main queue.
    EXPECT_EQ(interactor.currentUser(), seen[2]);
    runUntilIdle(clock);
    EXPECT_EQ(interactor.currentUser(), nullptr);
    EXPECT_EQ(auth->signOutCount(), 1);
    EXPECT_EQ(telemetry->messages(),
              (std::vector<QString>{"CurrentUserInteractor signOut invoked", "User stream emitted"}));
    EXPECT_EQ(telemetry->breadcrumbs()[0].data,
              (AuthTelemetryData{{"auth_stage", "sign_out"}, {"auth_method", "sign_out"}}));
}

TEST_F(CurrentUserInteractorTest, SignOutWithNobodySignedInStillAsksTheClient)
{
    CurrentUserInteractorIntegration interactor(makeService(), telemetry);
    std::vector<UserPtr> seen;
    auto subscription = interactor.currentUserSubject().subscribe([&](const UserPtr& u) { seen.push_back(u); });
    interactor.signOut();
    runUntilIdle(clock);
    EXPECT_EQ(auth->signOutCount(), 1);
    EXPECT_EQ(seen, (std::vector<UserPtr>{nullptr, nullptr}));
    EXPECT_EQ(telemetry->messages().front(), QStringLiteral("User stream emitted"));
    EXPECT_EQ(telemetry->messages()[1], QStringLiteral("CurrentUserInteractor signOut invoked"));
}

TEST_F(CurrentUserInteractorTest, UsersAskTheAdapterForTheirTokens)
{
    auth->setCurrentUser(FakeIdentityAuth::makeUser(QStringLiteral("u1")));
    CurrentUserInteractorIntegration interactor(makeService(), telemetry);
    const UserPtr user = interactor.currentUser();
    EXPECT_EQ(runTask(user->getIdToken(), clock), QStringLiteral("u1-token"));
    EXPECT_EQ(runTask(user->refreshIdToken(), clock), QStringLiteral("u1-token-refreshed"));
    const auto calls = auth->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argument, QStringLiteral("u1 cached"));
    EXPECT_EQ(calls[1].argument, QStringLiteral("u1 forced"));

    // The adapter's errors pass through unchanged.
    auth->setIdTokenError(std::make_exception_ptr(
        Platform::IdentityError(Platform::IdentityErrorCode::networkError, Platform::IdentityErrorName::networkError)));
    try {
        runTask(user->getIdToken(), clock);
        ADD_FAILURE() << "got a token";
    } catch (const FirebaseAuthServiceError& error) {
        EXPECT_EQ(error.errorCase(), FirebaseAuthServiceError::Case::networkError);
    }
}

} // namespace
} // namespace AuthenticationModule
