// The identity-service adapter over a scripted identity client: breadcrumbs of each operation,
// the publication of the user, the mapping of every failure and its report.

#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"

#include "OnlineServices/Identity/fake_identity_auth.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Platform::FakeIdentityAuth;
using Platform::IdentityError;
using Case = FirebaseAuthServiceError::Case;

class FirebaseAuthServiceTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<FakeIdentityAuth> auth = std::make_shared<FakeIdentityAuth>();
    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
    FirebaseAuthServiceIntegration service{auth, telemetry};
};

// An error of another domain carrying a code of the table.
class ForeignError final : public AuthError
{
public:
    explicit ForeignError(qint64 code) : AuthError("ForeignError"), m_code(code) {}
    QString typeName() const override { return QStringLiteral("ForeignError"); }
    QString domain() const override { return QStringLiteral("NSURLErrorDomain"); }
    qint64 code() const override { return m_code; }
    QString telemetryCode() const override { return QStringLiteral("foreign"); }

private:
    qint64 m_code;
};

TEST(FirebaseAuthServiceCreationTest, SeedsTheSubjectWithTheClientsUser)
{
    auto auth = std::make_shared<FakeIdentityAuth>();
    FirebaseAuthServiceIntegration nobody(auth, std::make_shared<RecordingAuthTelemetry>());
    EXPECT_FALSE(nobody.currentUserSubject().value().has_value());

    auth->setCurrentUser(FakeIdentityAuth::makeUser(QStringLiteral("u1")));
    FirebaseAuthServiceIntegration signedIn(auth, std::make_shared<RecordingAuthTelemetry>());
    const auto seeded = signedIn.currentUserSubject().value();
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->user, auth->currentUser());
    EXPECT_FALSE(seeded->isNewUser);
}

struct OperationCase
{
    const char* name;
    std::function<QCoro::Task<FirebaseUserInfo>(FirebaseAuthService&)> run;
    QStringList messages;
    AuthTelemetryData data; // on both breadcrumbs
    AuthTelemetryData calledExtra;
    AuthTelemetryData succeededExtra;
};

TEST_F(FirebaseAuthServiceTest, EachSignInReportsItsStepsAndPublishesTheUserLater)
{
    const auto d = [](const char* provider, const char* stage, const char* method) {
        return AuthTelemetryData{{"auth_provider", provider}, {"auth_stage", stage}, {"auth_method", method}};
    };
    const std::vector<OperationCase> cases{
        {"credential",
         [](FirebaseAuthService& s) {
        return s.signIn(Platform::IdentityCredential{QStringLiteral("google.com"), QStringLiteral("t"), {}, {}});
         },
         {"Firebase signIn(credential) called", "Firebase signIn(credential) succeeded"},
         d("firebase", "sign_in", "external_provider"),
         {{"credential_provider_id", "google.com"}},
         {{"is_new_user", "true"}}},
        {"custom token",
         [](FirebaseAuthService& s) { return s.signIn(CustomToken{QStringLiteral("custom")}); },
         {"Firebase signIn(customToken) called", "Firebase signIn(customToken) succeeded"},
         d("token", "token_sign_in", "token_sign_in"),
         {},
         {{"is_new_user", "true"}}},
        {"e-mail",
         [](FirebaseAuthService& s) { return s.signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")); },
         {"Firebase signIn(email) called", "Firebase signIn(email) succeeded"},
         d("email", "sign_in", "sign_in"),
         {},
         {}},
        {"sign-up",
         [](FirebaseAuthService& s) { return s.signUp(QStringLiteral("a@example.com"), QStringLiteral("pw")); },
         {"Firebase signUp(email) called", "Firebase signUp(email) succeeded"},
         d("email", "sign_up", "sign_up"),
         {},
         {}},
        };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        telemetry->clear();
        const auto user = FakeIdentityAuth::makeUser(QStringLiteral("u-") + QLatin1String(c.name));
        auth->answerNext(Platform::IdentitySignInResult{user, true});

        const FirebaseUserInfo info = runTask(c.run(service), clock);
        EXPECT_EQ(info.user, user);
        EXPECT_TRUE(info.isNewUser);
        // Returned before the subject has it: the publication waits for the main queue.
        const auto before = service.currentUserSubject().value();
        EXPECT_TRUE(!before || before->user != user);
        runUntilIdle(clock);
        EXPECT_EQ(service.currentUserSubject().value()->user, user);

        const auto crumbs = telemetry->breadcrumbs();
        ASSERT_EQ(crumbs.size(), 2u);
        AuthTelemetryData called = c.data;
        called.insert(c.calledExtra);
        AuthTelemetryData succeeded = c.data;
        succeeded.insert(c.succeededExtra);
        EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.firebase"));
        EXPECT_EQ(crumbs[0].message, c.messages[0]);
        EXPECT_EQ(crumbs[0].data, called);
        EXPECT_EQ(crumbs[1].message, c.messages[1]);
        EXPECT_EQ(crumbs[1].data, succeeded);
        EXPECT_TRUE(telemetry->errors().empty());
    }
}

TEST_F(FirebaseAuthServiceTest, AResultWithoutNewUserInformationIsNoNewUser)
{
    auth->answerNext(Platform::IdentitySignInResult{FakeIdentityAuth::makeUser(QStringLiteral("u1")), std::nullopt});
    const FirebaseUserInfo info = runTask(service.signIn(CustomToken{QStringLiteral("t")}), clock);
    EXPECT_FALSE(info.isNewUser);
    EXPECT_EQ(telemetry->breadcrumbs().back().data.value(QStringLiteral("is_new_user")), QStringLiteral("false"));
}

TEST_F(FirebaseAuthServiceTest, PasswordResetAndTokensReportTheirSteps)
{
    runTask(service.resetPassword(QStringLiteral("a@example.com")), clock);
    const auto user = FakeIdentityAuth::makeUser(QStringLiteral("u1"));
    EXPECT_EQ(runTask(service.getIdToken(user), clock), QStringLiteral("u1-token"));
    EXPECT_EQ(runTask(service.refreshIdToken(user), clock), QStringLiteral("u1-token-refreshed"));

    const auto crumbs = telemetry->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 5u);
    const AuthTelemetryData reset{
        {"auth_provider", "email"}, {"auth_stage", "reset_password"}, {"auth_method", "reset_password"}};
    EXPECT_EQ(crumbs[0].message, QStringLiteral("Firebase resetPassword called"));
    EXPECT_EQ(crumbs[0].data, reset);
    EXPECT_EQ(crumbs[1].message, QStringLiteral("Firebase resetPassword succeeded"));
    // No breadcrumb before a token fetch.
    EXPECT_EQ(crumbs[2].category, QStringLiteral("auth.token"));
    EXPECT_EQ(crumbs[2].message, QStringLiteral("Firebase getIdToken succeeded"));
    EXPECT_EQ(crumbs[2].data, (AuthTelemetryData{{"auth_stage", "token_fetch"}}));
    EXPECT_EQ(crumbs[3].message, QStringLiteral("Firebase token refresh started"));
    EXPECT_EQ(crumbs[4].message, QStringLiteral("Firebase token refresh succeeded"));
    EXPECT_EQ(crumbs[4].data, (AuthTelemetryData{{"auth_stage", "token_refresh"}}));
    // Neither changes the signed-in user.
    runUntilIdle(clock);
    EXPECT_FALSE(service.currentUserSubject().value().has_value());
}

TEST(FirebaseAuthServiceErrorTest, MapsEveryCodeOfTheTable)
{
    const std::vector<std::pair<int, const char*>> table{
        {17000, "invalid_custom_token"},
        {17002, "custom_token_mismatch"},
        {17004, "invalid_credential"},
        {17005, "user_disabled"},
        {17006, "operation_not_allowed"},
        {17007, "email_already_in_use"},
        {17008, "invalid_email"},
        {17009, "wrong_password"},
        {17010, "too_many_requests"},
        {17011, "user_not_found"},
        {17012, "account_exists_with_different_credential"},
        {17014, "requires_recent_login"},
        {17015, "provider_already_linked"},
        {17016, "no_such_provider"},
        {17017, "invalid_user_token"},
        {17020, "network_error"},
        {17021, "user_token_expired"},
        {17023, "invalid_api_key"},
        {17024, "user_mismatch"},
        {17025, "credential_already_in_use"},
        {17026, "weak_password"},
        {17028, "app_not_authorized"},
        {17029, "expired_action_code"},
        {17030, "invalid_action_code"},
        {17031, "invalid_message_payload"},
        {17032, "invalid_sender"},
        {17033, "invalid_recipient_email"},
        {17034, "missing_email"},
        {17067, "null_user"},
        {17999, "internal_error"},
        {17995, "keychain_error"},
        // Outside the table.
        {17001, "firebase_unmapped"},
        {17052, "firebase_unmapped"},
        {0, "firebase_unmapped"},
    };
    int plainCase = 1;
    for (const auto& [code, expected] : table) {
        SCOPED_TRACE(code);
        const auto mapped = FirebaseAuthServiceError::mapError(IdentityError(code, QStringLiteral("X_Y")));
        EXPECT_EQ(mapped.telemetryCode(), QLatin1String(expected));
        if (mapped.errorCase() != Case::firebaseAuthServiceError) {
            EXPECT_EQ(static_cast<int>(mapped.errorCase()), plainCase++); // declaration order
        }
    }
    EXPECT_EQ(plainCase, 32);
    // The domain is not read.
    EXPECT_EQ(FirebaseAuthServiceError::mapError(ForeignError(17020)).errorCase(), Case::networkError);
}

TEST_F(FirebaseAuthServiceTest, AFailureIsMappedReportedAndThrown)
{
    auth->failNext(IdentityError(Platform::IdentityErrorCode::wrongPassword, QStringLiteral("INVALID_PASSWORD"), 400));
    try {
        runTask(service.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw")), clock);
        ADD_FAILURE() << "signed in";
    } catch (const FirebaseAuthServiceError& error) {
        EXPECT_EQ(error.errorCase(), Case::wrongPassword);
    }
    const auto errors = telemetry->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error.typeName, QStringLiteral("FirebaseAuthServiceError"));
    EXPECT_EQ(errors[0].tags,
              (AuthTelemetryData{{"auth_provider", "email"},
                                 {"auth_stage", "sign_in"},
                                 {"auth_method", "sign_in"},
                                 {"auth_error_type", "FirebaseAuthServiceError"},
                                 {"auth_error_code", "wrong_password"},
                                 {"is_cancellation", "false"}}));
    // Domain, code and the reason's name; nothing of the address or a message.
    EXPECT_EQ(errors[0].extras,
              (AuthTelemetryData{{"firebase_error_domain", "IdentityServiceErrorDomain"},
                                 {"firebase_error_code", "17009"},
                                 {"userInfo.error_name", "INVALID_PASSWORD"}}));
    EXPECT_EQ(telemetry->messages(), (std::vector<QString>{"Firebase signIn(email) called"}));
    runUntilIdle(clock);
    EXPECT_FALSE(service.currentUserSubject().value().has_value());
}

TEST_F(FirebaseAuthServiceTest, AnUnmappedCodeCapturesTheErrorAsThrown)
{
    auth->failNext(IdentityError(17001, QStringLiteral("SOMETHING_ELSE")));
    try {
        runTask(service.signUp(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock);
        ADD_FAILURE() << "signed up";
    } catch (const FirebaseAuthServiceError& error) {
        EXPECT_EQ(error.errorCase(), Case::firebaseAuthServiceError);
        EXPECT_EQ(error.telemetryCode(), QStringLiteral("firebase_unmapped"));
        ASSERT_TRUE(error.firebaseError());
        EXPECT_THROW(std::rethrow_exception(error.firebaseError()), IdentityError);
    }
    const auto errors = telemetry->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error.typeName, QStringLiteral("IdentityError"));
    EXPECT_EQ(errors[0].error.code, 17001);
    EXPECT_EQ(errors[0].tags.value(QStringLiteral("auth_error_code")), QStringLiteral("firebase_unmapped"));
}

TEST_F(FirebaseAuthServiceTest, TokenFailuresCarryTheirFailureClass)
{
    const auto user = FakeIdentityAuth::makeUser(QStringLiteral("u1"));
    struct TokenCase
    {
        int code;
        bool forced;
        const char* failureClass;
        const char* stage;
    };
    const std::vector<TokenCase> cases{
        {17021, true, "expired_credential", "token_refresh"},
        {17017, false, "expired_credential", "token_fetch"},
        {17005, true, "backend_revoked", "token_refresh"},
        {17011, false, "backend_revoked", "token_fetch"},
        {17024, true, "backend_revoked", "token_refresh"},
        {17014, false, "requires_recent_login", "token_fetch"},
        {17020, true, "network", "token_refresh"},
        {17999, false, "other", "token_fetch"},
        {17001, false, "other", "token_fetch"},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.code);
        telemetry->clear();
        auth->setIdTokenError(std::make_exception_ptr(IdentityError(c.code, QStringLiteral("X_Y"))));
        EXPECT_THROW(runTask(c.forced ? service.refreshIdToken(user) : service.getIdToken(user), clock),
                     FirebaseAuthServiceError);
        const auto errors = telemetry->errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].tags.value(QStringLiteral("token_failure_class")), QLatin1String(c.failureClass));
        EXPECT_EQ(errors[0].tags.value(QStringLiteral("auth_stage")), QLatin1String(c.stage));
        EXPECT_EQ(errors[0].tags.value(QStringLiteral("auth_method")), QStringLiteral("token_sign_in"));
        EXPECT_EQ(errors[0].tags.value(QStringLiteral("auth_provider")), QStringLiteral("firebase"));
    }
}

TEST_F(FirebaseAuthServiceTest, ACancelledOperationThrowsTheCancellationAndCapturesNothing)
{
    std::stop_source stop;
    auth->answerNext(FakeIdentityAuth::Hang{});
    auto task = service.signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"), stop.get_token());
    runUntilIdle(clock);
    stop.request_stop();
    EXPECT_THROW(runTask(std::move(task), clock), fdn::CancellationError);
    const auto crumbs = telemetry->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[1].message, QStringLiteral("Firebase auth cancelled (task)"));
    EXPECT_EQ(crumbs[1].data,
              (AuthTelemetryData{{"auth_stage", "sign_in"}, {"auth_method", "sign_in"}, {"is_cancellation", "true"}}));
    EXPECT_TRUE(telemetry->errors().empty());

    telemetry->clear();
    std::stop_source tokenStop;
    auth->hangIdToken(true);
    auto token = service.refreshIdToken(FakeIdentityAuth::makeUser(QStringLiteral("u1")), tokenStop.get_token());
    runUntilIdle(clock);
    tokenStop.request_stop();
    EXPECT_THROW(runTask(std::move(token), clock), fdn::CancellationError);
    EXPECT_EQ(telemetry->breadcrumbs().back().message, QStringLiteral("Firebase token refresh cancelled (task)"));
    EXPECT_EQ(telemetry->breadcrumbs().back().category, QStringLiteral("auth.token"));
    EXPECT_TRUE(telemetry->errors().empty());
}

TEST_F(FirebaseAuthServiceTest, SignOutAlwaysEndsTheSessionHere)
{
    auth->answerNext(Platform::IdentitySignInResult{FakeIdentityAuth::makeUser(QStringLiteral("u1")), false});
    runTask(service.signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock);
    runUntilIdle(clock);
    telemetry->clear();

    auth->setSignOutError(std::make_exception_ptr(IdentityError(Platform::IdentityErrorCode::keychainError,
                                                                Platform::IdentityErrorName::secretStoreUnavailable)));
    EXPECT_NO_THROW(service.signOut());
    // Published later on the main queue, not at once.
    EXPECT_TRUE(service.currentUserSubject().value().has_value());
    runUntilIdle(clock);
    EXPECT_FALSE(service.currentUserSubject().value().has_value());

    EXPECT_EQ(telemetry->messages(), (std::vector<QString>{"Firebase signOut invoked"}));
    EXPECT_EQ(
        telemetry->breadcrumbs()[0].data,
        (AuthTelemetryData{{"auth_provider", "firebase"}, {"auth_stage", "sign_out"}, {"auth_method", "sign_out"}}));
    const auto errors = telemetry->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error.typeName, QStringLiteral("IdentityError"));
    EXPECT_EQ(errors[0].tags,
              (AuthTelemetryData{{"auth_provider", "firebase"},
                                 {"auth_stage", "sign_out"},
                                 {"auth_method", "sign_out"},
                                 {"auth_error_type", "IdentityError"},
                                 {"auth_error_code", "keychain_error"},
                                 {"is_cancellation", "false"},
                                 {"sign_out_state_divergence", "true"}}));
}

TEST_F(FirebaseAuthServiceTest, ASessionTheServiceEndedSignsTheUserOutHere)
{
    const auto user = FakeIdentityAuth::makeUser(QStringLiteral("u1"));
    auth->answerNext(Platform::IdentitySignInResult{user, false});
    runTask(service.signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock);
    runUntilIdle(clock);

    // Another account's end changes nothing.
    auth->sessionEnded().send(
        Platform::IdentitySessionEnd{QStringLiteral("other"), 17017, QStringLiteral("INVALID_REFRESH_TOKEN")});
    runUntilIdle(clock);
    EXPECT_TRUE(service.currentUserSubject().value().has_value());

    auth->sessionEnded().send(
        Platform::IdentitySessionEnd{QStringLiteral("u1"), 17017, QStringLiteral("INVALID_REFRESH_TOKEN")});
    runUntilIdle(clock);
    EXPECT_FALSE(service.currentUserSubject().value().has_value());
}

} // namespace
} // namespace AuthenticationModule
