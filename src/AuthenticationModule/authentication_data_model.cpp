#include "AuthenticationModule/authentication_data_model.h"

namespace AuthenticationModule {

namespace {

const char* appleCode(AppleAuthIntegrationError::Case errorCase)
{
    using Case = AppleAuthIntegrationError::Case;
    switch (errorCase) {
    case Case::failedToAuthenticate:
        return "failed_to_authenticate";
    case Case::cancelled:
        return "cancelled";
    case Case::idTokenRetrievingFailed:
        return "id_token_retrieving_failed";
    case Case::alreadyAuthenticating:
        return "already_authenticating";
    case Case::timedOut:
        return "timed_out";
    }
    return "failed_to_authenticate";
}

const char* googleCode(GoogleAuthIntegrationError::Case errorCase)
{
    using Case = GoogleAuthIntegrationError::Case;
    switch (errorCase) {
    case Case::signInFailed:
        return "sign_in_failed";
    case Case::cancelled:
        return "cancelled";
    case Case::idTokenRetrievingFailed:
        return "id_token_retrieving_failed";
    case Case::timedOut:
        return "timed_out";
    }
    return "sign_in_failed";
}

} // namespace

AuthenticationType AuthenticationType::signIn(QString email, QString password)
{
    return AuthenticationType(SignIn{std::move(email), std::move(password)});
}

AuthenticationType AuthenticationType::signUp(QString email, QString password)
{
    return AuthenticationType(SignUp{std::move(email), std::move(password)});
}

AuthenticationType AuthenticationType::tokenSignin(QString token)
{
    return AuthenticationType(TokenSignin{std::move(token)});
}

AuthenticationType AuthenticationType::reAuthenticate(QString email, QString password)
{
    return AuthenticationType(ReAuthenticate{std::move(email), std::move(password)});
}

AuthenticationType AuthenticationType::external(ExternalAuthProviderType provider, QObject* entity)
{
    return AuthenticationType(External{provider, entity});
}

AppleAuthIntegrationError::AppleAuthIntegrationError(Case errorCase, std::exception_ptr appleError)
    : AuthError(std::string("AppleAuthIntegrationError.") + appleCode(errorCase))
    , m_case(errorCase)
    , m_appleError(std::move(appleError))
{
}

QString AppleAuthIntegrationError::typeName() const
{
    return QStringLiteral("AppleAuthIntegrationError");
}

QString AppleAuthIntegrationError::telemetryCode() const
{
    return QString::fromLatin1(appleCode(m_case));
}

GoogleAuthIntegrationError::GoogleAuthIntegrationError(Case errorCase, std::exception_ptr googleError)
    : AuthError(std::string("GoogleAuthIntegrationError.") + googleCode(errorCase))
    , m_case(errorCase)
    , m_googleError(std::move(googleError))
{
}

QString GoogleAuthIntegrationError::typeName() const
{
    return QStringLiteral("GoogleAuthIntegrationError");
}

QString GoogleAuthIntegrationError::telemetryCode() const
{
    return QString::fromLatin1(googleCode(m_case));
}

} // namespace AuthenticationModule
