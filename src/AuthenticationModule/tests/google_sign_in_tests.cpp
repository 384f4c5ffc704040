// Google sign-in over the Google sign-in client's double: the window check, the 60-second
// time-out and how each failure of the client is reported.

#include "AuthenticationModule/google_auth_integration.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"

#include "OnlineServices/OAuth/fake_google_sign_in.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using Case = GoogleAuthIntegrationError::Case;
using Platform::GoogleSignInError;
namespace Code = Platform::GoogleSignInErrorCode;

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    co_return co_await handle.value();
}

AuthTelemetryData failureTags(const char* code)
{
    return {{QStringLiteral("auth_provider"), QStringLiteral("google")},
            {QStringLiteral("auth_stage"), QStringLiteral("external_auth_google")},
            {QStringLiteral("auth_error_code"), QString::fromLatin1(code)},
            {QStringLiteral("auth_error_type"), QStringLiteral("GoogleAuthIntegrationError")},
            {QStringLiteral("is_cancellation"), QStringLiteral("false")}};
}

class GoogleSignInTest : public fdn::testing::FakeClockTest
{
protected:
    GoogleSignInTest()
    {
        client->result.idToken = QStringLiteral("google-id-token");
        client->result.accessToken = QStringLiteral("google-access-token");
        client->result.profile = Platform::GoogleProfile{
            QStringLiteral("Ada Lovelace"), QUrl(QStringLiteral("https://lh3.googleusercontent.com/a/ada=s96-c"))};
    }

    ~GoogleSignInTest() override { fdn::testing::runUntilIdle(clock); }

    std::shared_ptr<GoogleAuthIntegration> integration(QObject* presenting)
    {
        return std::make_shared<GoogleAuthIntegration>(QStringLiteral("client-id.apps"), presenting, client, telemetry,
                                                       GoogleAuthIntegrationLimits{}, clock);
    }
    fdn::TaskHandle<GoogleAuthenticationInfo> start(QObject* presenting)
    {
        return fdn::spawn([i = integration(presenting)]() { return i->authenticate(); });
    }
    GoogleAuthenticationInfo authenticate() { return fdn::testing::runTask(valueOf(start(&window)), clock); }
    Case failureOf(fdn::TaskHandle<GoogleAuthenticationInfo> handle)
    {
        try {
            fdn::testing::runTask(valueOf(std::move(handle)), clock);
            ADD_FAILURE() << "the sign-in succeeded";
        } catch (const GoogleAuthIntegrationError& error) {
            return error.errorCase();
        }
        return Case::signInFailed;
    }

    QObject window;
    std::shared_ptr<Platform::FakeGoogleSignIn> client = std::make_shared<Platform::FakeGoogleSignIn>();
    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
};

TEST_F(GoogleSignInTest, SignInReturnsTheTokensAndProfileAndStopsTheTimeOut)
{
    const GoogleAuthenticationInfo info = authenticate();
    EXPECT_EQ(client->configuration.clientId, QStringLiteral("client-id.apps"));
    EXPECT_EQ(info.idToken, QStringLiteral("google-id-token"));
    EXPECT_EQ(info.accessToken, QStringLiteral("google-access-token"));
    EXPECT_EQ(info.name, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(info.photoURL, QUrl(QStringLiteral("https://lh3.googleusercontent.com/a/ada=s120-c")));
    EXPECT_EQ(
        telemetry->messages(),
        (std::vector<QString>{QStringLiteral("Google sign-in started"), QStringLiteral("Google sign-in succeeded")}));
    for (const auto& crumb : telemetry->breadcrumbs())
        EXPECT_EQ(crumb.category, QStringLiteral("auth.provider.google"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(client->disconnectCount, 0);
}

TEST_F(GoogleSignInTest, ProfileValuesFollowWhatTheAccountHas)
{
    client->result.profile = Platform::GoogleProfile{QStringLiteral("Bob"), std::nullopt};
    GoogleAuthenticationInfo info = authenticate();
    EXPECT_EQ(info.name, QStringLiteral("Bob"));
    EXPECT_EQ(info.photoURL, std::nullopt);
    client->result.profile.reset();
    info = authenticate();
    EXPECT_EQ(info.name, std::nullopt);
    EXPECT_EQ(info.photoURL, std::nullopt);
}

TEST_F(GoogleSignInTest, WithoutAWindowNothingIsStarted)
{
    EXPECT_EQ(failureOf(start(nullptr)), Case::signInFailed);
    EXPECT_EQ(client->signInCount, 0);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    ASSERT_EQ(telemetry->errors().size(), 1u);
    const auto error = telemetry->errors()[0];
    EXPECT_EQ(error.tags, failureTags("sign_in_failed"));
    EXPECT_EQ(error.extras, (AuthTelemetryData{{QStringLiteral("reason"), QStringLiteral("no_presenting_window")}}));
    EXPECT_EQ(error.error.domain, QStringLiteral("GoogleAuthIntegration"));
    EXPECT_EQ(error.error.code, -1);
    EXPECT_EQ(error.what, QStringLiteral("No window available for presentation"));
}

TEST_F(GoogleSignInTest, AnswerWithoutIdToken)
{
    client->result.idToken.reset();
    EXPECT_EQ(failureOf(start(&window)), Case::idTokenRetrievingFailed);
    ASSERT_EQ(telemetry->errors().size(), 1u);
    EXPECT_EQ(telemetry->errors()[0].tags, failureTags("id_token_retrieving_failed"));
    EXPECT_TRUE(telemetry->errors()[0].extras.isEmpty());
}

TEST_F(GoogleSignInTest, SixtySecondsWithoutAnAnswerDisconnectAndTimeOut)
{
    client->waitForDisconnect = true;
    auto running = start(&window);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(59));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(running.isFinished());
    EXPECT_EQ(client->disconnectCount, 0);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(failureOf(running), Case::timedOut);
    EXPECT_EQ(client->disconnectCount, 1);
    ASSERT_EQ(telemetry->errors().size(), 1u);
    EXPECT_EQ(telemetry->errors()[0].tags, failureTags("timed_out"));
    EXPECT_EQ(telemetry->errors()[0].extras,
              (AuthTelemetryData{{QStringLiteral("timeout_seconds"), QStringLiteral("60")}}));
}

TEST_F(GoogleSignInTest, ClientFailuresAreTold)
{
    struct Failure
    {
        const char* name;
        GoogleSignInError clientError;
        bool afterTimeOut;
        Case expected;
    };
    const std::vector<Failure> failures = {
        {"the user cancels", GoogleSignInError(Code::cancelled, QStringLiteral("access_denied")), false,
         Case::cancelled},
        {"the user cancels after the time-out", GoogleSignInError(Code::cancelled, QStringLiteral("access_denied")),
         true, Case::timedOut},
        {"the client's own time-out", GoogleSignInError(Code::timedOut, QStringLiteral("TIMED_OUT")), false,
         Case::timedOut},
        {"the token endpoint refuses", GoogleSignInError(Code::tokenRequestFailed, QStringLiteral("invalid_grant")),
         false, Case::signInFailed},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        telemetry->clear();
        client->waitForDisconnect = failure.afterTimeOut;
        client->errorOnDisconnect = failure.clientError;
        client->error = failure.clientError;
        auto running = start(&window);
        if (failure.afterTimeOut) {
            fdn::testing::runUntilIdle(clock);
            clock.advance(std::chrono::seconds(60));
        }
        EXPECT_EQ(failureOf(running), failure.expected);
    }
}

TEST_F(GoogleSignInTest, CancellationIsABreadcrumbAndOtherFailuresAreCaptured)
{
    client->error = GoogleSignInError(Code::cancelled, QStringLiteral("access_denied"));
    EXPECT_EQ(failureOf(start(&window)), Case::cancelled);
    EXPECT_TRUE(telemetry->errors().empty());
    const auto cancelled = telemetry->breadcrumbs().back();
    EXPECT_EQ(cancelled.message, QStringLiteral("Google sign-in cancelled by user"));
    EXPECT_EQ(cancelled.data,
              (AuthTelemetryData{{QStringLiteral("auth_provider"), QStringLiteral("google")},
                                 {QStringLiteral("auth_stage"), QStringLiteral("external_auth_google")},
                                 {QStringLiteral("auth_error_code"), QStringLiteral("cancelled")},
                                 {QStringLiteral("is_cancellation"), QStringLiteral("true")}}));

    telemetry->clear();
    client->error = GoogleSignInError(Code::stateMismatch, QStringLiteral("STATE_MISMATCH"));
    auto failed = start(&window);
    try {
        fdn::testing::runTask(valueOf(failed), clock);
        ADD_FAILURE();
    } catch (const GoogleAuthIntegrationError& error) {
        EXPECT_EQ(error.errorCase(), Case::signInFailed);
        ASSERT_TRUE(error.googleError());
        EXPECT_THROW(std::rethrow_exception(error.googleError()), GoogleSignInError);
    }
    ASSERT_EQ(telemetry->errors().size(), 1u);
    EXPECT_EQ(telemetry->errors()[0].tags, failureTags("sign_in_failed"));
    EXPECT_EQ(telemetry->errors()[0].extras,
              (AuthTelemetryData{{QStringLiteral("underlying_error_domain"), QStringLiteral("com.vorela.GoogleSignIn")},
                                 {QStringLiteral("underlying_error_code"), QStringLiteral("-8")}}));
}

TEST_F(GoogleSignInTest, ProviderHandsOnTheIdentityCredentialNameAndPicture)
{
    GoogleAuthProvider provider(integration(&window));
    const ExternalAuthUserInfo info = fdn::testing::runTask(provider.externalAuthCredentials(), clock);
    EXPECT_EQ(info.credentials().providerId, QStringLiteral("google.com"));
    EXPECT_EQ(info.credentials().idToken, QStringLiteral("google-id-token"));
    EXPECT_EQ(info.credentials().accessToken, QStringLiteral("google-access-token"));
    EXPECT_EQ(info.userName, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(info.photoUrl, QUrl(QStringLiteral("https://lh3.googleusercontent.com/a/ada=s120-c")));
}

} // namespace
} // namespace AuthenticationModule
