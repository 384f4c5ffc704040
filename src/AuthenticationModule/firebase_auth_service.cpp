#include "AuthenticationModule/firebase_auth_service.h"

#include "OnlineServices/Identity/identity_error.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <array>
#include <vector>

namespace AuthenticationModule {

using Case = FirebaseAuthServiceError::Case;

namespace {

struct CaseInfo
{
    Case errorCase;
    int identityCode; // 0 for the unmapped case
    const char* telemetryCode;
};

// Every plain case with the identity client's code it stands for, in declaration order.
constexpr std::array<CaseInfo, 32> kCases{{
    {Case::firebaseAuthServiceError, 0, "firebase_unmapped"},
    {Case::invalidCustomToken, 17000, "invalid_custom_token"},
    {Case::customTokenMismatch, 17002, "custom_token_mismatch"},
    {Case::invalidCredential, 17004, "invalid_credential"},
    {Case::userDisabled, 17005, "user_disabled"},
    {Case::operationNotAllowed, 17006, "operation_not_allowed"},
    {Case::emailAlreadyInUse, 17007, "email_already_in_use"},
    {Case::invalidEmail, 17008, "invalid_email"},
    {Case::wrongPassword, 17009, "wrong_password"},
    {Case::tooManyRequests, 17010, "too_many_requests"},
    {Case::userNotFound, 17011, "user_not_found"},
    {Case::accountExistsWithDifferentCredential, 17012, "account_exists_with_different_credential"},
    {Case::requiresRecentLogin, 17014, "requires_recent_login"},
    {Case::providerAlreadyLinked, 17015, "provider_already_linked"},
    {Case::noSuchProvider, 17016, "no_such_provider"},
    {Case::invalidUserToken, 17017, "invalid_user_token"},
    {Case::networkError, 17020, "network_error"},
    {Case::userTokenExpired, 17021, "user_token_expired"},
    {Case::invalidAPIKey, 17023, "invalid_api_key"},
    {Case::userMismatch, 17024, "user_mismatch"},
    {Case::credentialAlreadyInUse, 17025, "credential_already_in_use"},
    {Case::weakPassword, 17026, "weak_password"},
    {Case::appNotAuthorized, 17028, "app_not_authorized"},
    {Case::expiredActionCode, 17029, "expired_action_code"},
    {Case::invalidActionCode, 17030, "invalid_action_code"},
    {Case::invalidMessagePayload, 17031, "invalid_message_payload"},
    {Case::invalidSender, 17032, "invalid_sender"},
    {Case::invalidRecipientEmail, 17033, "invalid_recipient_email"},
    {Case::missingEmail, 17034, "missing_email"},
    {Case::nullUser, 17067, "null_user"},
    {Case::internalError, 17999, "internal_error"},
    {Case::keychainError, 17995, "keychain_error"},
}};

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

QString flag(bool value)
{
    return value ? kTrue : kFalse;
}

} // namespace

FirebaseAuthServiceError::FirebaseAuthServiceError(Case errorCase) : FirebaseAuthServiceError(errorCase, nullptr) {}

FirebaseAuthServiceError::FirebaseAuthServiceError(Case errorCase, std::exception_ptr firebaseError)
    : AuthError("FirebaseAuthServiceError." + std::string(kCases[static_cast<std::size_t>(errorCase)].telemetryCode))
    , m_case(errorCase)
    , m_firebaseError(std::move(firebaseError))
{
}

FirebaseAuthServiceError FirebaseAuthServiceError::unmapped(std::exception_ptr firebaseError)
{
    return FirebaseAuthServiceError(Case::firebaseAuthServiceError, std::move(firebaseError));
}

FirebaseAuthServiceError FirebaseAuthServiceError::mapError(const std::exception& error)
{
    const qint64 code = describeError(error).code;
    for (const CaseInfo& info : kCases) {
        if (info.identityCode != 0 && info.identityCode == code)
            return FirebaseAuthServiceError(info.errorCase);
    }
    // Called while handling `error`, or with an error that is no longer in flight.
    std::exception_ptr thrown = std::current_exception();
    return unmapped(thrown ? thrown : std::make_exception_ptr(std::runtime_error(error.what())));
}

QString FirebaseAuthServiceError::typeName() const
{
    return QStringLiteral("FirebaseAuthServiceError");
}

QString FirebaseAuthServiceError::telemetryCode() const
{
    return QString::fromLatin1(kCases[static_cast<std::size_t>(m_case)].telemetryCode);
}

QString tokenFailureClass(const FirebaseAuthServiceError& error)
{
    switch (error.errorCase()) {
    case Case::userDisabled:
    case Case::userNotFound:
    case Case::userMismatch:
        return QStringLiteral("backend_revoked");
    case Case::requiresRecentLogin:
        return QStringLiteral("requires_recent_login");
    case Case::invalidUserToken:
    case Case::userTokenExpired:
        return QStringLiteral("expired_credential");
    case Case::networkError:
        return QStringLiteral("network");
    default:
        return QStringLiteral("other");
    }
}

AuthTelemetryData errorDetails(const std::exception& error)
{
    const ErrorDescription description = describeError(error);
    AuthTelemetryData details{{QStringLiteral("firebase_error_domain"), description.domain},
                              {QStringLiteral("firebase_error_code"), QString::number(description.code)}};
    if (const auto* identity = dynamic_cast<const Platform::IdentityError*>(&error);
        identity && !identity->name().isEmpty())
        details.insert(QStringLiteral("userInfo.") + Platform::IdentityError::nameKey, identity->name());
    return details;
}

// What an operation reports: its breadcrumbs and the tags of its failure.
struct FirebaseAuthServiceIntegration::Operation
{
    QString category = AuthTelemetryCategory::firebase;
    QString calledMessage; // empty: nothing before the call
    AuthTelemetryData calledExtra;
    QString succeededMessage;
    QString cancelledMessage = QStringLiteral("Firebase auth cancelled (task)");
    AuthTelemetryData data; // on every breadcrumb of the operation
    AuthTelemetryData cancelledData;
    AuthTelemetryData failureTags; // provider, stage, method
    bool reportsNewUser = false;
    bool isTokenRequest = false;
};

namespace {

using Operation = FirebaseAuthServiceIntegration::Operation;

Operation accountOperation(const char* provider, const char* stage, const char* method, const char* called,
                           const char* succeeded)
{
    Operation operation;
    operation.calledMessage = QString::fromLatin1(called);
    operation.succeededMessage = QString::fromLatin1(succeeded);
    operation.data = {{QStringLiteral("auth_provider"), QString::fromLatin1(provider)},
                      {QStringLiteral("auth_stage"), QString::fromLatin1(stage)},
                      {QStringLiteral("auth_method"), QString::fromLatin1(method)}};
    operation.cancelledData = {{QStringLiteral("auth_stage"), QString::fromLatin1(stage)},
                               {QStringLiteral("auth_method"), QString::fromLatin1(method)},
                               {QStringLiteral("is_cancellation"), kTrue}};
    operation.failureTags = operation.data;
    return operation;
}

Operation credentialSignInOperation(const QString& providerId)
{
    Operation operation = accountOperation("firebase", "sign_in", "external_provider",
                                           "Firebase signIn(credential) called",
                                           "Firebase signIn(credential) succeeded");
    operation.calledExtra = {{QStringLiteral("credential_provider_id"), providerId}};
    operation.reportsNewUser = true;
    return operation;
}

Operation customTokenSignInOperation()
{
    Operation operation = accountOperation("token", "token_sign_in", "token_sign_in",
                                           "Firebase signIn(customToken) called",
                                           "Firebase signIn(customToken) succeeded");
    operation.reportsNewUser = true;
    return operation;
}

Operation emailSignInOperation()
{
    return accountOperation("email", "sign_in", "sign_in", "Firebase signIn(email) called",
                            "Firebase signIn(email) succeeded");
}

Operation emailSignUpOperation()
{
    return accountOperation("email", "sign_up", "sign_up", "Firebase signUp(email) called",
                            "Firebase signUp(email) succeeded");
}

Operation resetPasswordOperation()
{
    return accountOperation("email", "reset_password", "reset_password", "Firebase resetPassword called",
                            "Firebase resetPassword succeeded");
}

Operation tokenOperation(const char* stage, const char* started, const char* succeeded, const char* cancelled)
{
    Operation operation;
    operation.category = AuthTelemetryCategory::token;
    operation.calledMessage = QString::fromLatin1(started);
    operation.succeededMessage = QString::fromLatin1(succeeded);
    operation.cancelledMessage = QString::fromLatin1(cancelled);
    operation.data = {{QStringLiteral("auth_stage"), QString::fromLatin1(stage)}};
    operation.cancelledData = {{QStringLiteral("auth_stage"), QString::fromLatin1(stage)},
                               {QStringLiteral("is_cancellation"), kTrue}};
    operation.failureTags = {{QStringLiteral("auth_provider"), QStringLiteral("firebase")},
                             {QStringLiteral("auth_stage"), QString::fromLatin1(stage)},
                             {QStringLiteral("auth_method"), QStringLiteral("token_sign_in")}};
    operation.isTokenRequest = true;
    return operation;
}

Operation tokenFetchOperation()
{
    return tokenOperation("token_fetch", "", "Firebase getIdToken succeeded", "Firebase getIdToken cancelled (task)");
}

Operation tokenRefreshOperation()
{
    return tokenOperation("token_refresh", "Firebase token refresh started", "Firebase token refresh succeeded",
                          "Firebase token refresh cancelled (task)");
}

void reportStart(AuthTelemetry& telemetry, const Operation& operation)
{
    if (operation.calledMessage.isEmpty())
        return;
    AuthTelemetryData data = operation.data;
    data.insert(operation.calledExtra);
    telemetry.breadcrumb(operation.category, operation.calledMessage, data);
}

std::optional<FirebaseUserInfo> userInfoOf(const Platform::IdentityUserPtr& user)
{
    if (!user)
        return std::nullopt;
    return FirebaseUserInfo{user, false};
}

} // namespace

// Main thread. Those waiting for the user while a kept session is taken up again, and the bound
// on that wait.
struct FirebaseAuthServiceIntegration::UserKnown
{
    bool known = true;
    std::vector<std::function<void()>> waiting;
    fdn::TaskHandle<void> bound;

    void settle()
    {
        known = true;
        bound.cancel();
        for (const std::function<void()>& waiter : std::exchange(waiting, {}))
            waiter();
    }
};

FirebaseAuthServiceIntegration::FirebaseAuthServiceIntegration(std::shared_ptr<Platform::IdentityAuth> auth,
                                                               std::shared_ptr<AuthTelemetry> telemetry)
    : m_currentUserSubject(std::make_shared<Subject>(userInfoOf(auth->currentUser())))
    , m_auth(std::move(auth))
    , m_telemetry(telemetry ? std::move(telemetry) : std::make_shared<NoopAuthTelemetry>())
    , m_userKnown(std::make_shared<UserKnown>())
{
    // A session the service ended (revoked refresh token, disabled account) signs the user out
    // here as a sign-out would; otherwise the subject would keep a user with no tokens.
    m_sessionEnded = m_auth->sessionEnded().subscribe(
        [subject = m_currentUserSubject](const Platform::IdentitySessionEnd& end) {
        fdn::mainExecutor().post([subject, uid = end.uid] {
            const auto present = subject->value();
            if (present && present->user->uid() == uid)
                subject->send(std::nullopt);
        });
    });
    // The client's word on its keyring, on the main thread as the user's is.
    if (fdn::CurrentValue<Platform::KeyringAccess>* access = m_auth->keyringAccess()) {
        m_keyringAccess = std::make_shared<fdn::CurrentValue<Platform::KeyringAccess>>(access->get());
        m_keyringAccessChanges = access->subscribe(
            [mirror = std::weak_ptr(m_keyringAccess)](const Platform::KeyringAccess& value) {
            fdn::mainExecutor().post([mirror, value] {
                if (const auto kept = mirror.lock())
                    kept->set(value);
            });
        });
    }
    // A session taken up again from the keyring after its user was lost signs the user in again,
    // unless somebody signed in meanwhile; either way this run's user is known then.
    if (fdn::Subject<Platform::IdentityUserPtr>* restored = m_auth->sessionRestored()) {
        m_userKnown->known = !m_auth->isRestoringSession();
        m_sessionRestored = restored->subscribe(
            [subject = m_currentUserSubject, known = m_userKnown](const Platform::IdentityUserPtr& user) {
            fdn::mainExecutor().post([subject, known, user] {
                const auto present = subject->value();
                if (user && !present)
                    subject->send(FirebaseUserInfo{user, false});
                // The same session again, with the public fields the service confirmed.
                else if (user && present->user != user && present->user->sessionId() == user->sessionId()
                         && present->user->uid() == user->uid())
                    subject->send(FirebaseUserInfo{user, present->isNewUser});
                known->settle();
            });
        });
    }
}

void FirebaseAuthServiceIntegration::whenUserKnown(std::function<void()> known)
{
    fdn::MainActor::assertIsolated();
    if (m_userKnown->known) {
        known();
        return;
    }
    m_userKnown->waiting.push_back(std::move(known));
    if (!m_userKnown->bound.isValid()) {
        m_userKnown->bound = fdn::defaultClock().after(userKnownWait, [state = std::weak_ptr(m_userKnown)] {
            if (const auto userKnown = state.lock(); userKnown && !userKnown->known)
                userKnown->settle();
        });
    }
}

FirebaseAuthServiceIntegration::~FirebaseAuthServiceIntegration() = default;

void FirebaseAuthServiceIntegration::publish(std::optional<FirebaseUserInfo> value)
{
    fdn::mainExecutor().post([subject = m_currentUserSubject, value = std::move(value)] { subject->send(value); });
}

FirebaseUserInfo FirebaseAuthServiceIntegration::succeeded(const Operation& operation,
                                                           const Platform::IdentitySignInResult& result)
{
    if (!result.user)
        failed(operation,
               std::make_exception_ptr(Platform::IdentityError(Platform::IdentityErrorCode::nullUser,
                                                               Platform::IdentityErrorName::unknown)));
    const FirebaseUserInfo info{result.user, result.isNewUser.value_or(false)};
    AuthTelemetryData data = operation.data;
    if (operation.reportsNewUser)
        data.insert(QStringLiteral("is_new_user"), flag(info.isNewUser));
    m_telemetry->breadcrumb(operation.category, operation.succeededMessage, data);
    publish(info);
    return info;
}

void FirebaseAuthServiceIntegration::failed(const Operation& operation, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const fdn::CancellationError&) {
        m_telemetry->breadcrumb(operation.category, operation.cancelledMessage, operation.cancelledData);
        throw fdn::CancellationError();
    } catch (const std::exception& thrown) {
        const FirebaseAuthServiceError mapped = FirebaseAuthServiceError::mapError(thrown);
        AuthTelemetryData tags = operation.failureTags;
        tags.insert(QStringLiteral("auth_error_type"), QStringLiteral("FirebaseAuthServiceError"));
        tags.insert(QStringLiteral("auth_error_code"), mapped.telemetryCode());
        tags.insert(QStringLiteral("is_cancellation"), kFalse);
        if (operation.isTokenRequest)
            tags.insert(QStringLiteral("token_failure_class"), tokenFailureClass(mapped));
        const AuthTelemetryData extras = errorDetails(thrown);
        if (mapped.errorCase() == Case::firebaseAuthServiceError)
            m_telemetry->captureError(thrown, tags, extras);
        else
            m_telemetry->captureError(mapped, tags, extras);
        throw mapped;
    }
}

QCoro::Task<FirebaseUserInfo> FirebaseAuthServiceIntegration::signIn(Platform::IdentityCredential credential,
                                                                     std::stop_token stop)
{
    const Operation operation = credentialSignInOperation(credential.providerId);
    reportStart(*m_telemetry, operation);
    Platform::IdentitySignInResult result;
    try {
        result = co_await m_auth->signIn(std::move(credential), stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    co_return succeeded(operation, result);
}

QCoro::Task<FirebaseUserInfo> FirebaseAuthServiceIntegration::signIn(CustomToken customToken, std::stop_token stop)
{
    const Operation operation = customTokenSignInOperation();
    reportStart(*m_telemetry, operation);
    Platform::IdentitySignInResult result;
    try {
        result = co_await m_auth->signInWithCustomToken(std::move(customToken.token), stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    co_return succeeded(operation, result);
}

QCoro::Task<FirebaseUserInfo> FirebaseAuthServiceIntegration::signIn(QString email, QString password,
                                                                     std::stop_token stop)
{
    const Operation operation = emailSignInOperation();
    reportStart(*m_telemetry, operation);
    Platform::IdentitySignInResult result;
    try {
        result = co_await m_auth->signIn(std::move(email), std::move(password), stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    co_return succeeded(operation, result);
}

QCoro::Task<FirebaseUserInfo> FirebaseAuthServiceIntegration::signUp(QString email, QString password,
                                                                     std::stop_token stop)
{
    const Operation operation = emailSignUpOperation();
    reportStart(*m_telemetry, operation);
    Platform::IdentitySignInResult result;
    try {
        result = co_await m_auth->createUser(std::move(email), std::move(password), stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    co_return succeeded(operation, result);
}

void FirebaseAuthServiceIntegration::signOut()
{
    m_telemetry->breadcrumb(AuthTelemetryCategory::firebase, QStringLiteral("Firebase signOut invoked"),
                            {{QStringLiteral("auth_provider"), QStringLiteral("firebase")},
                             {QStringLiteral("auth_stage"), QStringLiteral("sign_out")},
                             {QStringLiteral("auth_method"), QStringLiteral("sign_out")}});
    try {
        m_auth->signOut();
    } catch (const std::exception& error) {
        // The user is signed out here all the same; the report shows the two sides diverged.
        const FirebaseAuthServiceError mapped = FirebaseAuthServiceError::mapError(error);
        m_telemetry->captureError(error,
                                  {{QStringLiteral("auth_provider"), QStringLiteral("firebase")},
                                   {QStringLiteral("auth_stage"), QStringLiteral("sign_out")},
                                   {QStringLiteral("auth_method"), QStringLiteral("sign_out")},
                                   {QStringLiteral("auth_error_type"), describeError(error).typeName},
                                   {QStringLiteral("auth_error_code"), mapped.telemetryCode()},
                                   {QStringLiteral("is_cancellation"), kFalse},
                                   {QStringLiteral("sign_out_state_divergence"), kTrue}},
                                  errorDetails(error));
    }
    publish(std::nullopt);
}

QCoro::Task<void> FirebaseAuthServiceIntegration::resetPassword(QString email, std::stop_token stop)
{
    const Operation operation = resetPasswordOperation();
    reportStart(*m_telemetry, operation);
    try {
        co_await m_auth->sendPasswordReset(std::move(email), stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    m_telemetry->breadcrumb(operation.category, operation.succeededMessage, operation.data);
}

QCoro::Task<QString> FirebaseAuthServiceIntegration::getIdToken(Platform::IdentityUserPtr user, std::stop_token stop)
{
    const Operation operation = tokenFetchOperation();
    QString token;
    try {
        token = co_await m_auth->idToken(std::move(user), false, stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    m_telemetry->breadcrumb(operation.category, operation.succeededMessage, operation.data);
    co_return token;
}

QCoro::Task<QString> FirebaseAuthServiceIntegration::refreshIdToken(Platform::IdentityUserPtr user,
                                                                    std::stop_token stop)
{
    const Operation operation = tokenRefreshOperation();
    reportStart(*m_telemetry, operation);
    QString token;
    try {
        token = co_await m_auth->idToken(std::move(user), true, stop);
    } catch (...) {
        failed(operation, std::current_exception());
    }
    m_telemetry->breadcrumb(operation.category, operation.succeededMessage, operation.data);
    co_return token;
}

} // namespace AuthenticationModule
