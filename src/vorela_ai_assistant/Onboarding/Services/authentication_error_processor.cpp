#include "Onboarding/Services/authentication_error_processor.h"

#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"
#include "Telemetry/Service/observability.h"

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_data_model.h"
#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/firebase_auth_service.h"

#include "Foundation/errors.h"
#include "Foundation/l10n.h"

#include <mutex>

namespace vorela {
namespace {

using AuthenticationModule::AppleAuthIntegrationError;
using AuthenticationModule::AutoSignInTokenProviderError;
using AuthenticationModule::FirebaseAuthServiceError;
using AuthenticationModule::GoogleAuthIntegrationError;

const QString kTable = QStringLiteral("vorela");
const QString kCategory = QStringLiteral("auth.error_processor");

void ensureStrings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Entries another part of the application registered first stay.
        const QHash<QString, QString> texts{
            {QStringLiteral("auth.error.invalidEmail"), QStringLiteral("That e-mail address is not valid.")},
            {QStringLiteral("auth.error.userDisabled"), QStringLiteral("This account has been disabled.")},
            {QStringLiteral("auth.error.wrongPassword"), QStringLiteral("The e-mail or password is not right.")},
            {QStringLiteral("auth.error.weakPassword"),
             QStringLiteral("Choose a stronger password of at least 6 characters.")},
            {QStringLiteral("auth.error.emailAlreadyInUse"),
             QStringLiteral("An account with this e-mail already exists. Sign in instead.")},
            {QStringLiteral("auth.error.userNotFound"),
             QStringLiteral("There is no account with this e-mail. Sign up instead.")},
            {QStringLiteral("auth.error.tooManyRequests"),
             QStringLiteral("Too many attempts. Wait a moment and try again.")},
            {QStringLiteral("auth.error.accountExistsWithDifferentCredential"),
             QStringLiteral("This e-mail belongs to an account that signs in another way.")},
            {QStringLiteral("auth.error.network"),
             QStringLiteral("The sign-in service cannot be reached. Check the connection and try again.")},
            {QStringLiteral("auth.error.timeout"), QStringLiteral("Signing in took too long. Please try again.")},
            {QStringLiteral("auth.error.generic"), QStringLiteral("Sign-in failed. Please try again.")},
            {QStringLiteral("auth.error.keyringLocked"),
             QStringLiteral("Your keyring is locked or not answering, so the sign-in cannot be kept. Unlock it and "
                            "sign in again.")},
            {QStringLiteral("auth.error.googleSignInFailed"),
             QStringLiteral("Google sign-in failed. Please try again.")},
            {QStringLiteral("auth.error.googleIdTokenFailed"),
             QStringLiteral("Google did not confirm the account. Please try again.")},
            {QStringLiteral("auth.error.appleAuthFailed"), QStringLiteral("Apple sign-in failed. Please try again.")},
            {QStringLiteral("auth.error.appleIdTokenFailed"),
             QStringLiteral("The account was not confirmed. Please try again.")},
            {QStringLiteral("auth.error.appleAlreadyAuthenticating"),
             QStringLiteral("A sign-in is already in progress.")},
            {QStringLiteral("auth.error.webAppleSignInTimeout"),
             QStringLiteral("The browser sign-in was not finished in time. Please try again.")},
            {QStringLiteral("auth.error.webAppleSignInInvalidURL"),
             QStringLiteral("The browser sign-in page cannot be opened.")},
            {QStringLiteral("auth.error.webAppleSignInFailed"),
             QStringLiteral("The browser sign-in failed. Please try again.")},
        };
        QHash<QString, QString> missing;
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (fdn::l10n::string(kTable, it.key()) == it.key())
                missing.insert(it.key(), it.value());
        }
        fdn::l10n::registerStrings(kTable, missing);
    });
}

QString errorTypeNameOf(const std::exception& error)
{
    if (const auto* auth = dynamic_cast<const AuthenticationModule::AuthError*>(&error))
        return auth->typeName();
    return errorTypeName(error);
}

} // namespace

AuthenticationError::AuthenticationError(Case errorCase, QString description)
    : m_case(errorCase)
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

AuthenticationError AuthenticationError::authenticationFailed(QString description)
{
    return AuthenticationError(Case::authenticationFailed, std::move(description));
}
AuthenticationError AuthenticationError::authenticationTimedOut(QString description)
{
    return AuthenticationError(Case::authenticationTimedOut, std::move(description));
}
AuthenticationError AuthenticationError::unexpectedError(QString description)
{
    return AuthenticationError(Case::unexpectedError, std::move(description));
}
AuthenticationError AuthenticationError::externalAuthProviderCancelled()
{
    return AuthenticationError(Case::externalAuthProviderCancelled, QString());
}
AuthenticationError AuthenticationError::authenticationTaskCancelled()
{
    return AuthenticationError(Case::authenticationTaskCancelled, QString());
}

QString AuthenticationError::classification() const
{
    switch (m_case) {
    case Case::authenticationFailed:
        return QStringLiteral("authentication_failed");
    case Case::authenticationTimedOut:
        return QStringLiteral("authentication_timed_out");
    case Case::unexpectedError:
        return QStringLiteral("unexpected_error");
    case Case::externalAuthProviderCancelled:
        return QStringLiteral("external_auth_provider_cancelled");
    case Case::authenticationTaskCancelled:
        return QStringLiteral("authentication_task_cancelled");
    }
    return QStringLiteral("unexpected_error");
}

QString signInErrorText(const QString& key)
{
    ensureStrings();
    return fdn::l10n::string(kTable, key);
}

AuthenticationFlowErrorProcessor::AuthenticationFlowErrorProcessor(std::shared_ptr<SentryServicing> sentryService)
    : m_sentryService(std::move(sentryService))
{
}

void AuthenticationFlowErrorProcessor::breadcrumb(const QString& message, const SentryTags& data)
{
    if (m_sentryService)
        addCrashReporterBreadcrumb(*m_sentryService, kCategory, message, data);
}

AuthenticationError AuthenticationFlowErrorProcessor::classified(const QString& provider, const QString& typeName,
                                                                 AuthenticationError result)
{
    breadcrumb(QStringLiteral("Authentication error classified"),
               {{QStringLiteral("auth_provider"), provider},
                {QStringLiteral("auth_stage"), QStringLiteral("error_classification")},
                {QStringLiteral("auth_error_type"), typeName},
                {QStringLiteral("auth_error_classification"), result.classification()}});
    return result;
}

AuthenticationError AuthenticationFlowErrorProcessor::process(const std::exception& error)
{
    const auto failed = [](const char* key) {
        return AuthenticationError::authenticationFailed(signInErrorText(QLatin1String(key)));
    };
    const auto timedOut = [] {
        return AuthenticationError::authenticationTimedOut(signInErrorText(QStringLiteral("auth.error.timeout")));
    };
    const bool started = m_sentryService && m_sentryService->isStarted();

    if (dynamic_cast<const fdn::CancellationError*>(&error)) {
        const AuthenticationError result = AuthenticationError::authenticationTaskCancelled();
        breadcrumb(QStringLiteral("Authentication task cancelled"),
                   {{QStringLiteral("auth_provider"), QStringLiteral("unknown")},
                    {QStringLiteral("auth_stage"), QStringLiteral("error_classification")},
                    {QStringLiteral("auth_error_classification"), result.classification()}});
        return result;
    }

    if (const auto* firebase = dynamic_cast<const FirebaseAuthServiceError*>(&error)) {
        using Case = FirebaseAuthServiceError::Case;
        const QString type = firebase->typeName();
        const QString provider = QStringLiteral("firebase");
        switch (firebase->errorCase()) {
        case Case::invalidCredential:
        case Case::wrongPassword:
            return classified(provider, type, failed("auth.error.wrongPassword"));
        case Case::userDisabled:
            return classified(provider, type, failed("auth.error.userDisabled"));
        case Case::emailAlreadyInUse:
            return classified(provider, type, failed("auth.error.emailAlreadyInUse"));
        case Case::invalidEmail:
            return classified(provider, type, failed("auth.error.invalidEmail"));
        case Case::tooManyRequests:
            return classified(provider, type, failed("auth.error.tooManyRequests"));
        case Case::userNotFound:
            return classified(provider, type, failed("auth.error.userNotFound"));
        case Case::accountExistsWithDifferentCredential:
            return classified(provider, type, failed("auth.error.accountExistsWithDifferentCredential"));
        case Case::networkError:
            return classified(provider, type, failed("auth.error.network"));
        case Case::weakPassword:
            return classified(provider, type, failed("auth.error.weakPassword"));
        case Case::keychainError:
            return classified(provider, type, failed("auth.error.keyringLocked"));
        case Case::firebaseAuthServiceError: {
            if (started) {
                std::exception_ptr carried = firebase->firebaseError();
                try {
                    if (carried)
                        std::rethrow_exception(carried);
                    throw std::runtime_error("identity service error");
                } catch (const std::exception& inner) {
                    const AuthenticationModule::ErrorDescription described = AuthenticationModule::describeError(inner);
                    m_sentryService->captureError(
                        inner, QStringLiteral("Unmapped Firebase auth error"),
                        {{QStringLiteral("auth_provider"), provider},
                         {QStringLiteral("auth_stage"), QStringLiteral("firebase_error_mapping")},
                         {QStringLiteral("firebase_error_domain"), described.domain},
                         {QStringLiteral("firebase_error_code"), QString::number(described.code)}},
                        {});
                }
            }
            return classified(provider, type, failed("auth.error.generic"));
        }
        default:
            if (started) {
                m_sentryService->captureError(*firebase, QStringLiteral("Unmapped FirebaseAuthServiceError variant"),
                                              {{QStringLiteral("auth_provider"), provider},
                                               {QStringLiteral("auth_stage"), QStringLiteral("firebase_error_mapping")},
                                               {QStringLiteral("auth_error_type"), type}},
                                              {});
            }
            return classified(provider, type, failed("auth.error.generic"));
        }
    }

    if (const auto* google = dynamic_cast<const GoogleAuthIntegrationError*>(&error)) {
        using Case = GoogleAuthIntegrationError::Case;
        const QString provider = QStringLiteral("google");
        switch (google->errorCase()) {
        case Case::cancelled:
            return classified(provider, google->typeName(), AuthenticationError::externalAuthProviderCancelled());
        case Case::idTokenRetrievingFailed:
            return classified(provider, google->typeName(), failed("auth.error.googleIdTokenFailed"));
        case Case::timedOut:
            return classified(provider, google->typeName(), timedOut());
        case Case::signInFailed:
            break;
        }
        return classified(provider, google->typeName(), failed("auth.error.googleSignInFailed"));
    }

    if (const auto* apple = dynamic_cast<const AppleAuthIntegrationError*>(&error)) {
        using Case = AppleAuthIntegrationError::Case;
        const QString provider = QStringLiteral("apple");
        switch (apple->errorCase()) {
        case Case::cancelled:
            return classified(provider, apple->typeName(), AuthenticationError::externalAuthProviderCancelled());
        case Case::idTokenRetrievingFailed:
            return classified(provider, apple->typeName(), failed("auth.error.appleIdTokenFailed"));
        case Case::alreadyAuthenticating:
            return classified(provider, apple->typeName(), failed("auth.error.appleAlreadyAuthenticating"));
        case Case::timedOut:
            return classified(provider, apple->typeName(), timedOut());
        case Case::failedToAuthenticate:
            break;
        }
        // What the authorization failed with is not looked at: a failure, even a wrapped cancel.
        return classified(provider, apple->typeName(), failed("auth.error.appleAuthFailed"));
    }

    if (const auto* browser = dynamic_cast<const AutoSignInTokenProviderError*>(&error)) {
        using Case = AutoSignInTokenProviderError::Case;
        const QString provider = QStringLiteral("web_apple");
        switch (browser->errorCase()) {
        case Case::cancelled:
            return classified(provider, browser->typeName(), AuthenticationError::externalAuthProviderCancelled());
        case Case::timeout:
            return classified(provider, browser->typeName(), failed("auth.error.webAppleSignInTimeout"));
        case Case::idTokenRetrievingFailed:
            return classified(provider, browser->typeName(), failed("auth.error.appleIdTokenFailed"));
        case Case::invalidURL:
            return classified(provider, browser->typeName(), failed("auth.error.webAppleSignInInvalidURL"));
        case Case::invalidResponse:
            return classified(provider, browser->typeName(), failed("auth.error.webAppleSignInFailed"));
        case Case::networkError:
            break;
        }
        return classified(provider, browser->typeName(), failed("auth.error.network"));
    }

    const QString type = errorTypeNameOf(error);
    if (started) {
        const AuthenticationModule::ErrorDescription described = AuthenticationModule::describeError(error);
        m_sentryService->captureError(error, QStringLiteral("Unmapped authentication error reached default branch"),
                                      {{QStringLiteral("auth_provider"), QStringLiteral("unknown")},
                                       {QStringLiteral("auth_stage"), QStringLiteral("unmapped_error")},
                                       {QStringLiteral("auth_error_type"), type}},
                                      {{QStringLiteral("error_domain"), described.domain},
                                       {QStringLiteral("error_code"), QString::number(described.code)}});
    }
    return classified(QStringLiteral("unknown"), type,
                      AuthenticationError::unexpectedError(signInErrorText(QStringLiteral("auth.error.generic"))));
}

} // namespace vorela
