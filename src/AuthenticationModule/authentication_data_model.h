#pragma once

// The values the module's components hand each other and the rest of the application: sign-in
// results, the operations a strategy runs, what external providers return, and the errors of
// the external providers with their telemetry codes.

#include "AuthenticationModule/auth_telemetry.h"

#include "OnlineServices/Identity/identity_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <variant>

namespace AuthenticationModule {

// The result of a sign-in, sign-up, token sign-in or re-authentication.
struct AuthenticationResultData
{
    QString userId;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QUrl> photoURL;
    bool isNewUser = false;
};

enum class ExternalAuthProviderType { apple, google };

// An operation a strategy runs. Two values are equal exactly when they are the same case: the
// payloads are not compared.
class AuthenticationType
{
public:
    struct SignIn
    {
        QString email;
        QString password;
    };
    struct SignUp
    {
        QString email;
        QString password;
    };
    struct TokenSignin
    {
        QString token;
    };
    struct ReAuthenticate
    {
        QString email;
        QString password;
    };
    struct External
    {
        ExternalAuthProviderType provider;
        // The window over which the provider's interface is presented.
        QPointer<QObject> entity;
    };
    using Value = std::variant<SignIn, SignUp, TokenSignin, ReAuthenticate, External>;

    static AuthenticationType signIn(QString email, QString password);
    static AuthenticationType signUp(QString email, QString password);
    static AuthenticationType tokenSignin(QString token);
    static AuthenticationType reAuthenticate(QString email, QString password);
    static AuthenticationType external(ExternalAuthProviderType provider, QObject* entity);

    const Value& value() const { return m_value; }
    template<typename T>
    const T* as() const
    {
        return std::get_if<T>(&m_value);
    }

    friend bool operator==(const AuthenticationType& a, const AuthenticationType& b)
    {
        return a.m_value.index() == b.m_value.index();
    }

private:
    explicit AuthenticationType(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

// What an external provider returns to the strategies. Holds the provider's tokens: never log it.
class ExternalAuthUserInfo
{
public:
    explicit ExternalAuthUserInfo(Platform::IdentityCredential credentials,
                                  std::optional<QString> userName = std::nullopt,
                                  std::optional<QUrl> photoUrl = std::nullopt)
        : userName(std::move(userName))
        , photoUrl(std::move(photoUrl))
        , m_credentials(std::move(credentials))
    {
    }

    const Platform::IdentityCredential& credentials() const { return m_credentials; }
    std::optional<QString> userName;
    std::optional<QUrl> photoUrl;

private:
    Platform::IdentityCredential m_credentials;
};

class ExternalAuthCredentialsProvider
{
public:
    virtual ~ExternalAuthCredentialsProvider() = default;
    // Runs the provider's whole sign-in.
    virtual QCoro::Task<ExternalAuthUserInfo> externalAuthCredentials() = 0;
};

class CancellableAuthProvider
{
public:
    virtual ~CancellableAuthProvider() = default;
    // Ends the pending sign-in with a cancellation error.
    virtual QCoro::Task<void> cancel() = 0;
};

class AppleAuthIntegrationError final : public AuthError
{
public:
    enum class Case { failedToAuthenticate, cancelled, idTokenRetrievingFailed, alreadyAuthenticating, timedOut };

    explicit AppleAuthIntegrationError(Case errorCase, std::exception_ptr appleError = nullptr);

    Case errorCase() const { return m_case; }
    // What the authorization failed with; set for failedToAuthenticate.
    const std::exception_ptr& appleError() const { return m_appleError; }
    bool isCancellation() const { return m_case == Case::cancelled; }

    QString typeName() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override;

private:
    Case m_case;
    std::exception_ptr m_appleError;
};

class GoogleAuthIntegrationError final : public AuthError
{
public:
    enum class Case { signInFailed, cancelled, idTokenRetrievingFailed, timedOut };

    explicit GoogleAuthIntegrationError(Case errorCase, std::exception_ptr googleError = nullptr);

    Case errorCase() const { return m_case; }
    // What the sign-in failed with; set for signInFailed.
    const std::exception_ptr& googleError() const { return m_googleError; }

    QString typeName() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override;

private:
    Case m_case;
    std::exception_ptr m_googleError;
};

} // namespace AuthenticationModule
