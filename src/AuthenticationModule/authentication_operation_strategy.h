#pragma once

// Every sign-in the user starts runs as a strategy: the onboarding sign-in asks the factory for
// one, runs it with one operation and gets the result or the failure; it may cancel a running
// browser sign-in. The strategies sign in only through the identity-service adapter, so the
// current user changes only through what it publishes.

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_data_model.h"
#include "AuthenticationModule/authentication_module_parameters.h"
#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/firebase_auth_service.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Platform {
class GoogleSignIn;
}

namespace AuthenticationModule {

enum class AuthenticationOperationStrategyType { signInOnly, signUpOnly, signInOrSignUp, tokenSignIn, reauthenticate };

// "sign_in_only", ...: the factory's name of the type.
QString strategyTypeName(AuthenticationOperationStrategyType type);
// "sign_in", ...: the "auth_stage" of the type in the sign-in/sign-up strategy.
QString strategyStageName(AuthenticationOperationStrategyType type);

class AuthenticationOperationError final : public AuthError
{
public:
    enum class Case { unsupportedOperationType, userNotFound, tokenSignInRequired };

    explicit AuthenticationOperationError(Case errorCase);
    Case errorCase() const { return m_case; }

    QString typeName() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override;

private:
    Case m_case;
};

AuthenticationResultData resultFrom(const FirebaseUserInfo& info);

class AuthenticationOperationStrategy
{
public:
    virtual ~AuthenticationOperationStrategy() = default;
    // Runs one operation. `stop` is the caller's cancellation: an e-mail sign-in in flight then
    // ends with fdn::CancellationError.
    virtual QCoro::Task<AuthenticationResultData> execute(AuthenticationType operation, std::stop_token stop = {}) = 0;
    // Ends a waiting browser sign-in; does nothing otherwise.
    virtual QCoro::Task<void> cancel() = 0;
};

class AuthenticationOperationStrategyFactory
{
public:
    virtual ~AuthenticationOperationStrategyFactory() = default;
    // A new strategy on every call.
    virtual std::shared_ptr<AuthenticationOperationStrategy> makeStrategy(AuthenticationOperationStrategyType type) = 0;
};

// The provider of the browser sign-in now waiting, if any. Setting, clearing and taking it are
// one step each, so a provider is cancelled at most once and never after it was cleared.
class StrategyCancellationState
{
public:
    void set(std::shared_ptr<CancellableAuthProvider> provider);
    void clear();
    std::shared_ptr<CancellableAuthProvider> take();

private:
    std::mutex m_mutex;
    std::shared_ptr<CancellableAuthProvider> m_current;
};

// Makes the Google provider of one external sign-in (client id, window); replaceable in tests.
using GoogleProviderMaker =
    std::function<std::shared_ptr<ExternalAuthCredentialsProvider>(const QString& clientId, QObject* window)>;

// The Google provider over the shared Google sign-in client, which it configures with `clientId`.
std::shared_ptr<ExternalAuthCredentialsProvider> makeGoogleProvider(
    const QString& clientId, QObject* window, std::shared_ptr<Platform::GoogleSignIn> googleSignIn,
    std::shared_ptr<AuthTelemetry> telemetry);

// What the factory's sign-in strategies take beside the service, each read as a strategy is made.
struct SignInSignUpDependencies
{
    std::function<AuthenticationModuleParameters()> parameters;
    std::function<std::shared_ptr<AutoSignInTokenProvider>()> autoSignInTokenProvider;
    GoogleProviderMaker makeGoogleProvider;
};

class SignInSignUpOperationStrategy final : public AuthenticationOperationStrategy
{
public:
    // `type`: one of the first three.
    SignInSignUpOperationStrategy(std::shared_ptr<FirebaseAuthService> service,
                                  AuthenticationOperationStrategyType type, AuthenticationModuleParameters parameters,
                                  std::shared_ptr<AutoSignInTokenProvider> autoSignInTokenProvider,
                                  std::shared_ptr<AuthTelemetry> telemetry, GoogleProviderMaker makeGoogleProvider);

    QCoro::Task<AuthenticationResultData> execute(AuthenticationType operation, std::stop_token stop = {}) override;
    QCoro::Task<void> cancel() override;

private:
    QCoro::Task<AuthenticationResultData> run(AuthenticationType operation, std::stop_token stop);
    QCoro::Task<AuthenticationResultData> signInOrSignUp(QString email, QString password, std::stop_token stop);
    QCoro::Task<AuthenticationResultData> browserSignIn(std::stop_token stop);

    std::shared_ptr<FirebaseAuthService> m_service;
    AuthenticationOperationStrategyType m_type;
    StrategyCancellationState m_cancellationState;
    AuthenticationModuleParameters m_parameters;
    std::shared_ptr<AutoSignInTokenProvider> m_autoSignInTokenProvider;
    std::shared_ptr<AuthTelemetry> m_telemetry;
    GoogleProviderMaker m_makeGoogleProvider;
};

class TokenSignInOperationStrategy final : public AuthenticationOperationStrategy
{
public:
    TokenSignInOperationStrategy(std::shared_ptr<FirebaseAuthService> service,
                                 std::shared_ptr<AuthTelemetry> telemetry);
    QCoro::Task<AuthenticationResultData> execute(AuthenticationType operation, std::stop_token stop = {}) override;
    QCoro::Task<void> cancel() override;

private:
    std::shared_ptr<FirebaseAuthService> m_service;
    std::shared_ptr<AuthTelemetry> m_telemetry;
};

class ReauthenticateOperationStrategy final : public AuthenticationOperationStrategy
{
public:
    ReauthenticateOperationStrategy(std::shared_ptr<FirebaseAuthService> service,
                                    std::shared_ptr<AuthTelemetry> telemetry);
    QCoro::Task<AuthenticationResultData> execute(AuthenticationType operation, std::stop_token stop = {}) override;
    QCoro::Task<void> cancel() override;

private:
    std::shared_ptr<FirebaseAuthService> m_service;
    std::shared_ptr<AuthTelemetry> m_telemetry;
};

class AuthenticationOperationStrategyFactoryIntegration final : public AuthenticationOperationStrategyFactory
{
public:
    AuthenticationOperationStrategyFactoryIntegration(std::shared_ptr<FirebaseAuthService> service,
                                                      std::shared_ptr<AuthTelemetry> telemetry,
                                                      SignInSignUpDependencies signIn);

    std::shared_ptr<AuthenticationOperationStrategy> makeStrategy(AuthenticationOperationStrategyType type) override;

private:
    std::shared_ptr<FirebaseAuthService> m_service;
    std::shared_ptr<AuthTelemetry> m_telemetry;
    SignInSignUpDependencies m_signIn;
};

} // namespace AuthenticationModule
