#include "AuthenticationModule/authentication_operation_strategy.h"

#include "AuthenticationModule/google_auth_integration.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

namespace AuthenticationModule {

namespace {

using Type = AuthenticationOperationStrategyType;
using OperationCase = AuthenticationOperationError::Case;

const QString email = QStringLiteral("email");

void record(AuthTelemetry& telemetry, const QString& message, const AuthTelemetryData& data)
{
    telemetry.breadcrumb(AuthTelemetryCategory::strategy, message, data);
}

AuthTelemetryData unsupportedTags(AuthTelemetryData base)
{
    base.insert(QStringLiteral("auth_error_type"), QStringLiteral("AuthenticationOperationError"));
    base.insert(QStringLiteral("auth_error_code"), QStringLiteral("unsupported_operation_type"));
    base.insert(QStringLiteral("is_cancellation"), QStringLiteral("false"));
    return base;
}

[[noreturn]] void unsupported(AuthTelemetry& telemetry, const AuthTelemetryData& tags)
{
    const AuthenticationOperationError error(OperationCase::unsupportedOperationType);
    telemetry.captureError(error, unsupportedTags(tags));
    throw error;
}

// "auth_method" and "auth_provider" of an operation in the sign-in/sign-up strategy.
std::pair<QString, QString> methodAndProvider(const AuthenticationType& operation, Type type)
{
    if (operation.as<AuthenticationType::SignIn>())
        return {type == Type::signInOrSignUp ? QStringLiteral("sign_in_or_sign_up") : QStringLiteral("sign_in"), email};
    if (operation.as<AuthenticationType::SignUp>())
        return {QStringLiteral("sign_up"), email};
    if (operation.as<AuthenticationType::TokenSignin>())
        return {QStringLiteral("token_sign_in"), QStringLiteral("token")};
    if (operation.as<AuthenticationType::ReAuthenticate>())
        return {QStringLiteral("reauthenticate"), email};
    const auto* external = operation.as<AuthenticationType::External>();
    return {QStringLiteral("external_provider"),
            external->provider == ExternalAuthProviderType::google ? QStringLiteral("google")
                                                                   : QStringLiteral("apple")};
}

void recordExecuted(AuthTelemetry& telemetry, Type type, const AuthenticationType& operation)
{
    const auto [method, provider] = methodAndProvider(operation, type);
    record(telemetry, QStringLiteral("SignInSignUp strategy executed"),
           {{QStringLiteral("auth_stage"), strategyStageName(type)},
            {QStringLiteral("auth_method"), method},
            {QStringLiteral("auth_provider"), provider}});
}

void recordCancelled(AuthTelemetry& telemetry, Type type)
{
    record(telemetry, QStringLiteral("SignInSignUp cancelled (task)"),
           {{QStringLiteral("auth_stage"), strategyStageName(type)},
            {QStringLiteral("is_cancellation"), QStringLiteral("true")}});
}

void recordWebFallback(AuthTelemetry& telemetry)
{
    record(telemetry, QStringLiteral("SignInSignUp falling back to web Apple sign-in"),
           {{QStringLiteral("auth_stage"), QStringLiteral("web_apple_sign_in")},
            {QStringLiteral("auth_method"), QStringLiteral("web_apple")},
            {QStringLiteral("auth_provider"), QStringLiteral("web_apple")}});
}

void recordSignUpFallback(AuthTelemetry& telemetry)
{
    record(telemetry, QStringLiteral("SignIn fallback to signUp (userNotFound)"),
           {{QStringLiteral("auth_stage"), QStringLiteral("sign_in_or_sign_up")},
            {QStringLiteral("auth_method"), QStringLiteral("sign_in_or_sign_up")},
            {QStringLiteral("auth_provider"), email}});
}

// The operations the sign-in/sign-up strategy refuses, reported with its stage.
[[noreturn]] void unsupportedInSignInSignUp(AuthTelemetry& telemetry, Type type, const AuthenticationType& operation)
{
    const QString method = operation.as<AuthenticationType::TokenSignin>() ? QStringLiteral("token_sign_in")
                                                                           : QStringLiteral("reauthenticate");
    unsupported(telemetry,
                {{QStringLiteral("auth_stage"), strategyStageName(type)}, {QStringLiteral("auth_method"), method}});
}

CustomToken customTokenOf(const QString& token)
{
    return CustomToken{token};
}

// The e-mail strategies with one supported operation: their steps and texts.
struct SingleOperation
{
    AuthTelemetryData base;
    QString executed;
    QString succeeded;
    QString cancelled;
};

SingleOperation reauthenticateTexts()
{
    return {{{QStringLiteral("auth_stage"), QStringLiteral("reauthenticate")},
             {QStringLiteral("auth_method"), QStringLiteral("reauthenticate")},
             {QStringLiteral("auth_provider"), email}},
            QStringLiteral("Reauthenticate strategy executed"),
            QStringLiteral("Reauthenticate strategy succeeded"),
            QStringLiteral("Reauthenticate strategy cancelled (task)")};
}

SingleOperation tokenSignInTexts()
{
    return {{{QStringLiteral("auth_stage"), QStringLiteral("token_sign_in")},
             {QStringLiteral("auth_method"), QStringLiteral("token_sign_in")},
             {QStringLiteral("auth_provider"), QStringLiteral("token")}},
            QStringLiteral("Token sign-in strategy executed"),
            QStringLiteral("Token sign-in strategy succeeded"),
            QStringLiteral("Token sign-in strategy cancelled (task)")};
}

AuthTelemetryData withCancellation(AuthTelemetryData data)
{
    data.insert(QStringLiteral("is_cancellation"), QStringLiteral("true"));
    return data;
}

} // namespace

QString strategyTypeName(AuthenticationOperationStrategyType type)
{
    switch (type) {
    case Type::signInOnly:
        return QStringLiteral("sign_in_only");
    case Type::signUpOnly:
        return QStringLiteral("sign_up_only");
    case Type::signInOrSignUp:
        return QStringLiteral("sign_in_or_sign_up");
    case Type::tokenSignIn:
        return QStringLiteral("token_sign_in");
    case Type::reauthenticate:
        return QStringLiteral("reauthenticate");
    }
    return QString();
}

QString strategyStageName(AuthenticationOperationStrategyType type)
{
    switch (type) {
    case Type::signInOnly:
        return QStringLiteral("sign_in");
    case Type::signUpOnly:
        return QStringLiteral("sign_up");
    case Type::signInOrSignUp:
        return QStringLiteral("sign_in_or_sign_up");
    case Type::tokenSignIn:
        return QStringLiteral("token_sign_in");
    case Type::reauthenticate:
        return QStringLiteral("reauthenticate");
    }
    return QString();
}

namespace {
const char* operationCode(OperationCase errorCase)
{
    switch (errorCase) {
    case OperationCase::unsupportedOperationType:
        return "unsupported_operation_type";
    case OperationCase::userNotFound:
        return "user_not_found";
    case OperationCase::tokenSignInRequired:
        return "token_sign_in_required";
    }
    return "unsupported_operation_type";
}
} // namespace

AuthenticationOperationError::AuthenticationOperationError(Case errorCase)
    : AuthError(std::string("AuthenticationOperationError.") + operationCode(errorCase))
    , m_case(errorCase)
{
}

QString AuthenticationOperationError::typeName() const
{
    return QStringLiteral("AuthenticationOperationError");
}

QString AuthenticationOperationError::telemetryCode() const
{
    return QString::fromLatin1(operationCode(m_case));
}

AuthenticationResultData resultFrom(const FirebaseUserInfo& info)
{
    AuthenticationResultData result;
    result.userId = info.user->uid();
    result.email = info.user->email();
    result.displayName = info.user->displayName();
    result.photoURL = info.user->photoURL();
    result.isNewUser = info.isNewUser;
    return result;
}

void StrategyCancellationState::set(std::shared_ptr<CancellableAuthProvider> provider)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(provider);
}

void StrategyCancellationState::clear()
{
    std::lock_guard lock(m_mutex);
    m_current.reset();
}

std::shared_ptr<CancellableAuthProvider> StrategyCancellationState::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_current, nullptr);
}

std::shared_ptr<ExternalAuthCredentialsProvider> makeGoogleProvider(
    const QString& clientId, QObject* window, std::shared_ptr<Platform::GoogleSignIn> googleSignIn,
    std::shared_ptr<AuthTelemetry> telemetry)
{
    return std::make_shared<GoogleAuthProvider>(
        std::make_shared<GoogleAuthIntegration>(clientId, window, std::move(googleSignIn), std::move(telemetry)));
}

// Sign-in / sign-up.

SignInSignUpOperationStrategy::SignInSignUpOperationStrategy(
    std::shared_ptr<FirebaseAuthService> service, Type type, AuthenticationModuleParameters parameters,
    std::shared_ptr<AutoSignInTokenProvider> autoSignInTokenProvider, std::shared_ptr<AuthTelemetry> telemetry,
    GoogleProviderMaker makeGoogleProvider)
    : m_service(std::move(service))
    , m_type(type)
    , m_parameters(std::move(parameters))
    , m_autoSignInTokenProvider(std::move(autoSignInTokenProvider))
    , m_telemetry(std::move(telemetry))
    , m_makeGoogleProvider(std::move(makeGoogleProvider))
{
}

QCoro::Task<AuthenticationResultData> SignInSignUpOperationStrategy::execute(AuthenticationType operation,
                                                                             std::stop_token stop)
{
    recordExecuted(*m_telemetry, m_type, operation);
    AuthenticationResultData result;
    std::exception_ptr failure;
    bool browserRequired = false;
    try {
        result = co_await run(operation, stop);
    } catch (const AuthenticationOperationError& error) {
        if (error.errorCase() == OperationCase::tokenSignInRequired)
            browserRequired = true;
        else
            failure = std::current_exception();
    } catch (const fdn::CancellationError&) {
        recordCancelled(*m_telemetry, m_type);
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (browserRequired) {
        recordWebFallback(*m_telemetry);
        result = co_await browserSignIn(stop);
    }
    co_return result;
}

QCoro::Task<AuthenticationResultData> SignInSignUpOperationStrategy::run(AuthenticationType operation,
                                                                         std::stop_token stop)
{
    if (const auto* signIn = operation.as<AuthenticationType::SignIn>()) {
        if (m_type == Type::signInOrSignUp)
            co_return co_await signInOrSignUp(signIn->email, signIn->password, stop);
        const FirebaseUserInfo info = co_await m_service->signIn(signIn->email, signIn->password, stop);
        co_return resultFrom(info);
    }
    if (const auto* signUp = operation.as<AuthenticationType::SignUp>()) {
        const FirebaseUserInfo info = co_await m_service->signUp(signUp->email, signUp->password, stop);
        co_return resultFrom(info);
    }
    if (const auto* external = operation.as<AuthenticationType::External>()) {
        if (external->provider == ExternalAuthProviderType::apple)
            throw AuthenticationOperationError(OperationCase::tokenSignInRequired);
        const std::shared_ptr<ExternalAuthCredentialsProvider> google = m_makeGoogleProvider(
            m_parameters.googleClientId, external->entity.data());
        const ExternalAuthUserInfo userInfo = co_await google->externalAuthCredentials();
        const FirebaseUserInfo info = co_await m_service->signIn(userInfo.credentials(), stop);
        co_return resultFrom(info);
    }
    unsupportedInSignInSignUp(*m_telemetry, m_type, operation);
}

QCoro::Task<AuthenticationResultData> SignInSignUpOperationStrategy::signInOrSignUp(QString email, QString password,
                                                                                    std::stop_token stop)
{
    // Only the service's "no such user" answer leads to a sign-up: after a wrong password, a
    // network failure or a cancellation a sign-up attempt would act on an answer never given.
    FirebaseUserInfo info;
    bool noSuchUser = false;
    std::exception_ptr failure;
    try {
        info = co_await m_service->signIn(email, password, stop);
    } catch (const FirebaseAuthServiceError& error) {
        if (error.errorCase() == FirebaseAuthServiceError::Case::userNotFound)
            noSuchUser = true;
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (noSuchUser) {
        recordSignUpFallback(*m_telemetry);
        info = co_await m_service->signUp(email, password, stop);
    }
    co_return resultFrom(info);
}

QCoro::Task<AuthenticationResultData> SignInSignUpOperationStrategy::browserSignIn(std::stop_token stop)
{
    const std::shared_ptr<AutoSignInTokenProvider> provider = m_autoSignInTokenProvider;
    m_cancellationState.set(provider);
    QString customToken;
    auto fetchCustomTokenCall = [&] { return provider->fetchCustomToken(); };
    auto fetchCustomTokenAttempt = co_await fdn::attempt(fetchCustomTokenCall);
    std::exception_ptr failure = std::move(fetchCustomTokenAttempt).into(customToken);
    m_cancellationState.clear();
    if (failure)
        std::rethrow_exception(failure);
    const FirebaseUserInfo info = co_await m_service->signIn(customTokenOf(customToken), stop);
    co_return resultFrom(info);
}

QCoro::Task<void> SignInSignUpOperationStrategy::cancel()
{
    const std::shared_ptr<CancellableAuthProvider> waiting = m_cancellationState.take();
    if (waiting)
        co_await waiting->cancel();
}

// Token sign-in and re-authentication: one operation each.

TokenSignInOperationStrategy::TokenSignInOperationStrategy(std::shared_ptr<FirebaseAuthService> service,
                                                           std::shared_ptr<AuthTelemetry> telemetry)
    : m_service(std::move(service))
    , m_telemetry(std::move(telemetry))
{
}

namespace {

// The one sign-in call of a single-operation strategy, with its cancelled or succeeded report.
QCoro::Task<AuthenticationResultData> reportedSingleOperation(std::shared_ptr<AuthTelemetry> telemetry,
                                                              SingleOperation texts, QCoro::Task<FirebaseUserInfo> call)
{
    FirebaseUserInfo info;
    bool cancelled = false;
    try {
        info = co_await std::move(call);
    } catch (const fdn::CancellationError&) {
        cancelled = true;
    }
    if (cancelled) {
        record(*telemetry, texts.cancelled, withCancellation(texts.base));
        throw fdn::CancellationError();
    }
    record(*telemetry, texts.succeeded, texts.base);
    co_return resultFrom(info);
}

} // namespace

QCoro::Task<AuthenticationResultData> TokenSignInOperationStrategy::execute(AuthenticationType operation,
                                                                            std::stop_token stop)
{
    const SingleOperation texts = tokenSignInTexts();
    record(*m_telemetry, texts.executed, texts.base);
    const auto* tokenSignIn = operation.as<AuthenticationType::TokenSignin>();
    if (!tokenSignIn)
        unsupported(*m_telemetry, texts.base);
    QCoro::Task<FirebaseUserInfo> call = m_service->signIn(customTokenOf(tokenSignIn->token), stop);
    co_return co_await reportedSingleOperation(m_telemetry, texts, std::move(call));
}

QCoro::Task<void> TokenSignInOperationStrategy::cancel()
{
    co_return;
}

ReauthenticateOperationStrategy::ReauthenticateOperationStrategy(std::shared_ptr<FirebaseAuthService> service,
                                                                 std::shared_ptr<AuthTelemetry> telemetry)
    : m_service(std::move(service))
    , m_telemetry(std::move(telemetry))
{
}

QCoro::Task<AuthenticationResultData> ReauthenticateOperationStrategy::execute(AuthenticationType operation,
                                                                               std::stop_token stop)
{
    const SingleOperation texts = reauthenticateTexts();
    record(*m_telemetry, texts.executed, texts.base);
    const auto* reauthenticate = operation.as<AuthenticationType::ReAuthenticate>();
    if (!reauthenticate)
        unsupported(*m_telemetry, texts.base);
    // Re-authentication is a new e-mail sign-in.
    QCoro::Task<FirebaseUserInfo> call = m_service->signIn(reauthenticate->email, reauthenticate->password, stop);
    co_return co_await reportedSingleOperation(m_telemetry, texts, std::move(call));
}

QCoro::Task<void> ReauthenticateOperationStrategy::cancel()
{
    co_return;
}

// The factory.

AuthenticationOperationStrategyFactoryIntegration::AuthenticationOperationStrategyFactoryIntegration(
    std::shared_ptr<FirebaseAuthService> service, std::shared_ptr<AuthTelemetry> telemetry,
    SignInSignUpDependencies signIn)
    : m_service(std::move(service))
    , m_telemetry(std::move(telemetry))
    , m_signIn(std::move(signIn))
{
}

std::shared_ptr<AuthenticationOperationStrategy> AuthenticationOperationStrategyFactoryIntegration::makeStrategy(
    AuthenticationOperationStrategyType type)
{
    record(*m_telemetry, QStringLiteral("Strategy selected"),
           {{QStringLiteral("strategy_type"), strategyTypeName(type)}});
    switch (type) {
    case Type::signInOnly:
    case Type::signUpOnly:
    case Type::signInOrSignUp:
        return std::make_shared<SignInSignUpOperationStrategy>(m_service, type, m_signIn.parameters(),
                                                               m_signIn.autoSignInTokenProvider(), m_telemetry,
                                                               m_signIn.makeGoogleProvider);
    case Type::tokenSignIn:
        return std::make_shared<TokenSignInOperationStrategy>(m_service, m_telemetry);
    case Type::reauthenticate:
        return std::make_shared<ReauthenticateOperationStrategy>(m_service, m_telemetry);
    }
    return nullptr;
}

} // namespace AuthenticationModule
