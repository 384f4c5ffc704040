// The module's value types, the provider errors' telemetry codes, and the sign-in nonce.

#include "AuthenticationModule/authentication_data_model.h"
#include "AuthenticationModule/nonce.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

TEST(AuthenticationTypeTest, EqualExactlyWhenTheSameCase)
{
    QObject window;
    EXPECT_EQ(AuthenticationType::signIn("a@example.com", "one"), AuthenticationType::signIn("b@example.com", "two"));
    EXPECT_NE(AuthenticationType::signIn("a@example.com", "one"), AuthenticationType::signUp("a@example.com", "one"));
    EXPECT_EQ(AuthenticationType::external(ExternalAuthProviderType::apple, &window),
              AuthenticationType::external(ExternalAuthProviderType::google, nullptr));
    EXPECT_NE(AuthenticationType::tokenSignin("t"), AuthenticationType::reAuthenticate("a@example.com", "one"));

    const AuthenticationType type = AuthenticationType::external(ExternalAuthProviderType::google, &window);
    ASSERT_TRUE(type.as<AuthenticationType::External>());
    EXPECT_EQ(type.as<AuthenticationType::External>()->provider, ExternalAuthProviderType::google);
    EXPECT_EQ(type.as<AuthenticationType::External>()->entity, &window);
}

TEST(ProviderErrorTest, TelemetryCodesAndCancellation)
{
    using Apple = AppleAuthIntegrationError::Case;
    const auto wrapped = std::make_exception_ptr(std::runtime_error("sheet failed"));
    const std::vector<std::tuple<AppleAuthIntegrationError, const char*, bool>> apple{
        {AppleAuthIntegrationError(Apple::failedToAuthenticate, wrapped), "failed_to_authenticate", false},
        {AppleAuthIntegrationError(Apple::cancelled), "cancelled", true},
        {AppleAuthIntegrationError(Apple::idTokenRetrievingFailed), "id_token_retrieving_failed", false},
        {AppleAuthIntegrationError(Apple::alreadyAuthenticating), "already_authenticating", false},
        {AppleAuthIntegrationError(Apple::timedOut), "timed_out", false},
    };
    for (const auto& [error, code, cancellation] : apple) {
        EXPECT_EQ(error.telemetryCode(), QLatin1String(code));
        EXPECT_EQ(error.isCancellation(), cancellation);
    }
    using Google = GoogleAuthIntegrationError::Case;
    const std::vector<std::pair<GoogleAuthIntegrationError, const char*>> google{
        {GoogleAuthIntegrationError(Google::signInFailed, wrapped), "sign_in_failed"},
        {GoogleAuthIntegrationError(Google::cancelled), "cancelled"},
        {GoogleAuthIntegrationError(Google::idTokenRetrievingFailed), "id_token_retrieving_failed"},
        {GoogleAuthIntegrationError(Google::timedOut), "timed_out"},
    };
    for (const auto& [error, code] : google)
        EXPECT_EQ(error.telemetryCode(), QLatin1String(code));
    EXPECT_EQ(describeError(GoogleAuthIntegrationError(Google::timedOut)).typeName,
              QStringLiteral("GoogleAuthIntegrationError"));
}

TEST(NonceTest, ThirtyTwoCharactersOfTheAlphabetAndNeverTheSame)
{
    const QString first = randomNonceString(32);
    const QString second = randomNonceString(32);
    EXPECT_EQ(first.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Za-z_-]{32}$")).match(first).hasMatch())
        << first.toStdString();
    EXPECT_NE(first, second);
    EXPECT_EQ(randomNonceString(1).size(), 1);
}

TEST(NonceTest, Sha256IsTheStandardDigestInLowerCaseHex)
{
    EXPECT_EQ(sha256(QString()), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

} // namespace
} // namespace AuthenticationModule
