#include "Onboarding/Services/authentication_error_processor.h"
#include "Onboarding/Services/tests/onboarding_services_test_support.h"

#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "OnlineServices/Identity/identity_error.h"

#include "Foundation/errors.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AuthenticationModule::AppleAuthIntegrationError;
using AuthenticationModule::AutoSignInTokenProviderError;
using AuthenticationModule::FirebaseAuthServiceError;
using AuthenticationModule::GoogleAuthIntegrationError;
using Case = AuthenticationError::Case;
namespace Code = Platform::IdentityErrorCode;
namespace Name = Platform::IdentityErrorName;

// The identity client's failure as the sign-in receives it: mapped by the module.
std::exception_ptr identityFailure(int code, const QString& name, int status)
{
    try {
        throw Platform::IdentityError(code, name, status);
    } catch (const std::exception& error) {
        return std::make_exception_ptr(FirebaseAuthServiceError::mapError(error));
    }
}

struct ClassificationCase
{
    const char* name;
    std::function<std::exception_ptr()> error;
    Case expected;
    const char* key; // nullptr: no text
    const char* provider;
    const char* crashMessage; // nullptr: no crash report
};

class AuthenticationErrorProcessorTest : public onboarding_testing::OnboardingServicesTest,
                                         public ::testing::WithParamInterface<ClassificationCase>
{
protected:
    AuthenticationError classify(const std::exception_ptr& error)
    {
        AuthenticationFlowErrorProcessor processor(sentry);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            return processor.process(thrown);
        }
    }
};

TEST_P(AuthenticationErrorProcessorTest, ClassifiesIntoTheScreensMessageWithOneBreadcrumb)
{
    const ClassificationCase& c = GetParam();
    const AuthenticationError result = classify(c.error());

    EXPECT_EQ(result.errorCase(), c.expected);
    if (c.key) {
        EXPECT_EQ(result.errorDescription(), signInErrorText(QLatin1String(c.key)));
        EXPECT_NE(result.errorDescription(), QLatin1String(c.key)) << "the table has a text for every key";
        EXPECT_EQ(QString::fromUtf8(result.what()), result.errorDescription());
    } else {
        EXPECT_TRUE(result.errorDescription().isEmpty());
    }

    const auto crumbs = sentry->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.error_processor"));
    EXPECT_EQ(crumbs[0].data.at(QStringLiteral("auth_provider")), QLatin1String(c.provider));
    EXPECT_EQ(crumbs[0].data.at(QStringLiteral("auth_error_classification")), result.classification());

    if (c.crashMessage) {
        ASSERT_EQ(sentry->captures.size(), 1u);
        EXPECT_EQ(sentry->captures[0].message, QLatin1String(c.crashMessage));
    } else {
        EXPECT_TRUE(sentry->captures.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, AuthenticationErrorProcessorTest,
    ::testing::Values(
        // What the identity service answers, through its client and the module's mapping.
        ClassificationCase{"wrong_password",
                           [] {
    return identityFailure(Code::wrongPassword, QStringLiteral("INVALID_PASSWORD"), 400);
                           },
                           Case::authenticationFailed, "auth.error.wrongPassword", "firebase", nullptr},
        ClassificationCase{"invalid_credential",
                           [] {
    return identityFailure(Code::invalidCredential, QStringLiteral("INVALID_LOGIN_CREDENTIALS"), 400);
                           },
                           Case::authenticationFailed, "auth.error.wrongPassword", "firebase", nullptr},
    ClassificationCase{"unknown_user",
                       [] { return identityFailure(Code::userNotFound, QStringLiteral("EMAIL_NOT_FOUND"), 400); },
                       Case::authenticationFailed, "auth.error.userNotFound", "firebase", nullptr},
    ClassificationCase{"throttled", [] { return identityFailure(Code::tooManyRequests, Name::tooManyRequests, 429); },
                       Case::authenticationFailed, "auth.error.tooManyRequests", "firebase", nullptr},
    ClassificationCase{"server_error", [] { return identityFailure(Code::internalError, Name::serverError, 500); },
                       Case::authenticationFailed, "auth.error.generic", "firebase",
                       "Unmapped FirebaseAuthServiceError variant"},
    ClassificationCase{"html_answer", [] { return identityFailure(Code::internalError, Name::malformedResponse, 200); },
                       Case::authenticationFailed, "auth.error.generic", "firebase",
                       "Unmapped FirebaseAuthServiceError variant"},
    ClassificationCase{"time_out", [] { return identityFailure(Code::networkError, Name::timedOut, 0); },
                       Case::authenticationFailed, "auth.error.network", "firebase", nullptr},
    // The account is signed in at the service, but the keyring to keep it in stayed locked (or
    // none answered): the person is told what to do about it.
    ClassificationCase{"keyring_locked",
                       [] { return identityFailure(Code::keychainError, Name::secretStoreUnavailable, 0); },
                       Case::authenticationFailed, "auth.error.keyringLocked", "firebase", nullptr},
    ClassificationCase{"unmapped_code",
                       [] { return identityFailure(Code::quotaExceeded, QStringLiteral("QUOTA_EXCEEDED"), 400); },
                       Case::authenticationFailed, "auth.error.generic", "firebase", "Unmapped Firebase auth error"},
    ClassificationCase{"requires_recent_login",
                       [] {
    return std::make_exception_ptr(FirebaseAuthServiceError(FirebaseAuthServiceError::Case::requiresRecentLogin));
                       },
                       Case::authenticationFailed, "auth.error.generic", "firebase",
                       "Unmapped FirebaseAuthServiceError variant"},
    ClassificationCase{
        "weak_password",
        [] { return std::make_exception_ptr(FirebaseAuthServiceError(FirebaseAuthServiceError::Case::weakPassword)); },
        Case::authenticationFailed, "auth.error.weakPassword", "firebase", nullptr},
    // The browser sign-in.
    ClassificationCase{"browser_cancelled",
                       [] {
    return std::make_exception_ptr(AutoSignInTokenProviderError(AutoSignInTokenProviderError::Case::cancelled));
                       },
                       Case::externalAuthProviderCancelled, nullptr, "web_apple", nullptr},
    ClassificationCase{"browser_time_out",
                       [] {
    return std::make_exception_ptr(AutoSignInTokenProviderError(AutoSignInTokenProviderError::Case::timeout));
                       },
                       Case::authenticationFailed, "auth.error.webAppleSignInTimeout", "web_apple", nullptr},
    ClassificationCase{"browser_network",
                       [] {
    return std::make_exception_ptr(AutoSignInTokenProviderError(AutoSignInTokenProviderError::Case::networkError));
                       },
                       Case::authenticationFailed, "auth.error.network", "web_apple", nullptr},
    ClassificationCase{"browser_invalid_url",
                       [] {
    return std::make_exception_ptr(AutoSignInTokenProviderError(AutoSignInTokenProviderError::Case::invalidURL));
                       },
                       Case::authenticationFailed, "auth.error.webAppleSignInInvalidURL", "web_apple", nullptr},
    // Google and the other provider.
    ClassificationCase{
        "google_cancelled",
        [] { return std::make_exception_ptr(GoogleAuthIntegrationError(GoogleAuthIntegrationError::Case::cancelled)); },
        Case::externalAuthProviderCancelled, nullptr, "google", nullptr},
    ClassificationCase{
        "google_time_out",
        [] { return std::make_exception_ptr(GoogleAuthIntegrationError(GoogleAuthIntegrationError::Case::timedOut)); },
        Case::authenticationTimedOut, "auth.error.timeout", "google", nullptr},
    ClassificationCase{"google_failed",
                       [] {
    return std::make_exception_ptr(GoogleAuthIntegrationError(GoogleAuthIntegrationError::Case::signInFailed));
                       },
                       Case::authenticationFailed, "auth.error.googleSignInFailed", "google", nullptr},
    ClassificationCase{
        "apple_time_out",
        [] { return std::make_exception_ptr(AppleAuthIntegrationError(AppleAuthIntegrationError::Case::timedOut)); },
        Case::authenticationTimedOut, "auth.error.timeout", "apple", nullptr},
    ClassificationCase{"apple_wrapped_cancel_is_a_failure",
                       [] {
    return std::make_exception_ptr(AppleAuthIntegrationError(AppleAuthIntegrationError::Case::failedToAuthenticate,
                                                             std::make_exception_ptr(fdn::CancellationError())));
                       },
                       Case::authenticationFailed, "auth.error.appleAuthFailed", "apple", nullptr},
    // Anything else.
    ClassificationCase{"task_cancelled", [] { return std::make_exception_ptr(fdn::CancellationError()); },
                       Case::authenticationTaskCancelled, nullptr, "unknown", nullptr},
    ClassificationCase{"unrelated_error",
                       [] { return std::make_exception_ptr(std::runtime_error("connection timed out")); },
                       Case::unexpectedError, "auth.error.generic", "unknown",
                       "Unmapped authentication error reached default branch"}),
    [](const ::testing::TestParamInfo<ClassificationCase>& row) { return std::string(row.param.name); });

using CrashReportingOffTest = onboarding_testing::OnboardingServicesTest;

TEST_F(CrashReportingOffTest, ClassifiesTheSameButReportsNothing)
{
    sentry->started = false;
    AuthenticationFlowErrorProcessor processor(sentry);
    const AuthenticationError result = processor.process(std::runtime_error("boom"));
    EXPECT_EQ(result.errorCase(), AuthenticationError::Case::unexpectedError);
    EXPECT_EQ(result.classification(), QStringLiteral("unexpected_error"));
    EXPECT_TRUE(sentry->breadcrumbs().empty());
    EXPECT_TRUE(sentry->captures.empty());
}

} // namespace
} // namespace vorela
