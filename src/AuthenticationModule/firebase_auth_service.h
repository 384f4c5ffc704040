#pragma once

// The module's one adapter over the identity service's client: every sign-in, sign-up,
// sign-out, password reset and ID-token request goes through it. It keeps the signed-in user
// in its subject, turns every failure into a FirebaseAuthServiceError and reports each step
// to the module's telemetry.

#include "AuthenticationModule/auth_telemetry.h"

#include "OnlineServices/Identity/identity_auth.h"

#include "Foundation/value.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace AuthenticationModule {

// A signed-in user of the identity client and whether that sign-in created the account.
struct FirebaseUserInfo
{
    Platform::IdentityUserPtr user; // never null
    bool isNewUser = false;

    bool operator==(const FirebaseUserInfo&) const = default;
};

// A custom token, as `signIn(CustomToken{token})` takes it.
struct CustomToken
{
    QString token;
};

class FirebaseAuthServiceError final : public AuthError
{
public:
    // In declaration order; the plain cases follow the identity client's codes.
    enum class Case {
        firebaseAuthServiceError, // a code the table below does not know; carries the error
        invalidCustomToken,
        customTokenMismatch,
        invalidCredential,
        userDisabled,
        operationNotAllowed,
        emailAlreadyInUse,
        invalidEmail,
        wrongPassword,
        tooManyRequests,
        userNotFound,
        accountExistsWithDifferentCredential,
        requiresRecentLogin,
        providerAlreadyLinked,
        noSuchProvider,
        invalidUserToken,
        networkError,
        userTokenExpired,
        invalidAPIKey,
        userMismatch,
        credentialAlreadyInUse,
        weakPassword,
        appNotAuthorized,
        expiredActionCode,
        invalidActionCode,
        invalidMessagePayload,
        invalidSender,
        invalidRecipientEmail,
        missingEmail,
        nullUser,
        internalError,
        keychainError,
    };

    explicit FirebaseAuthServiceError(Case errorCase);
    // The unmapped case, carrying the identity-service error as it was thrown.
    static FirebaseAuthServiceError unmapped(std::exception_ptr firebaseError);

    // Only the error's numeric code is read (see describeError), never its domain.
    static FirebaseAuthServiceError mapError(const std::exception& error);

    Case errorCase() const { return m_case; }
    // Set for the unmapped case only.
    const std::exception_ptr& firebaseError() const { return m_firebaseError; }

    QString typeName() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override;

private:
    FirebaseAuthServiceError(Case errorCase, std::exception_ptr firebaseError);

    Case m_case;
    std::exception_ptr m_firebaseError;
};

// The "token_failure_class" of a failed token request.
QString tokenFailureClass(const FirebaseAuthServiceError& error);

// The extras of a failure report: "firebase_error_domain", "firebase_error_code" and, when the
// identity client named the reason, "userInfo." followed by its name key. Nothing else (no
// address, no message, no server answer).
AuthTelemetryData errorDetails(const std::exception& error);

class ResetPasswordService
{
public:
    virtual ~ResetPasswordService() = default;
    virtual QCoro::Task<void> resetPassword(QString email, std::stop_token stop = {}) = 0;
};

// Failures are FirebaseAuthServiceError; a fired stop token gives fdn::CancellationError.
class FirebaseAuthService : public ResetPasswordService
{
public:
    using Subject = fdn::CurrentValueSubject<std::optional<FirebaseUserInfo>>;

    // The signed-in user; empty when nobody is. Changes arrive on the main thread.
    virtual Subject& currentUserSubject() = 0;
    virtual QCoro::Task<FirebaseUserInfo> signIn(Platform::IdentityCredential credential,
                                                 std::stop_token stop = {}) = 0;
    virtual QCoro::Task<FirebaseUserInfo> signIn(CustomToken customToken, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<FirebaseUserInfo> signIn(QString email, QString password, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<FirebaseUserInfo> signUp(QString email, QString password, std::stop_token stop = {}) = 0;
    // Never fails; the subject turns empty once the main thread has run the publication.
    virtual void signOut() = 0;
    virtual QCoro::Task<QString> getIdToken(Platform::IdentityUserPtr user, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<QString> refreshIdToken(Platform::IdentityUserPtr user, std::stop_token stop = {}) = 0;
    // Calls `known` on the main thread once the subject holds this run's user: at once, unless a
    // session kept from the last run is still being taken up again.
    virtual void whenUserKnown(std::function<void()> known) { known(); }
    // Whether the signed-in user's keyring can be read now (the identity client's word), on the
    // main thread; none: always readable.
    virtual fdn::CurrentValue<Platform::KeyringAccess>* keyringAccess() { return nullptr; }
    // Asks the keyring to unlock: the desktop shows its own prompt.
    virtual void requestKeyringUnlock() {}
};

class FirebaseAuthServiceIntegration final : public FirebaseAuthService
{
public:
    // `telemetry` null: reports are dropped.
    explicit FirebaseAuthServiceIntegration(std::shared_ptr<Platform::IdentityAuth> auth,
                                            std::shared_ptr<AuthTelemetry> telemetry = nullptr);
    ~FirebaseAuthServiceIntegration() override;

    Subject& currentUserSubject() override { return *m_currentUserSubject; }
    QCoro::Task<FirebaseUserInfo> signIn(Platform::IdentityCredential credential, std::stop_token stop = {}) override;
    QCoro::Task<FirebaseUserInfo> signIn(CustomToken customToken, std::stop_token stop = {}) override;
    QCoro::Task<FirebaseUserInfo> signIn(QString email, QString password, std::stop_token stop = {}) override;
    QCoro::Task<FirebaseUserInfo> signUp(QString email, QString password, std::stop_token stop = {}) override;
    void signOut() override;
    QCoro::Task<void> resetPassword(QString email, std::stop_token stop = {}) override;
    QCoro::Task<QString> getIdToken(Platform::IdentityUserPtr user, std::stop_token stop = {}) override;
    QCoro::Task<QString> refreshIdToken(Platform::IdentityUserPtr user, std::stop_token stop = {}) override;
    // A service that does not answer keeps the caller waiting no longer than `userKnownWait`.
    void whenUserKnown(std::function<void()> known) override;
    static constexpr std::chrono::seconds userKnownWait{5};
    fdn::CurrentValue<Platform::KeyringAccess>* keyringAccess() override { return m_keyringAccess.get(); }
    void requestKeyringUnlock() override { m_auth->requestKeyringUnlock(); }

    struct Operation;

private:
    FirebaseUserInfo succeeded(const Operation& operation, const Platform::IdentitySignInResult& result);
    [[noreturn]] void failed(const Operation& operation, std::exception_ptr error);
    void publish(std::optional<FirebaseUserInfo> value);

    std::shared_ptr<Subject> m_currentUserSubject;
    std::shared_ptr<Platform::IdentityAuth> m_auth;
    std::shared_ptr<AuthTelemetry> m_telemetry;
    fdn::Subscription m_sessionEnded;
    fdn::Subscription m_sessionRestored;
    std::shared_ptr<fdn::CurrentValue<Platform::KeyringAccess>> m_keyringAccess;
    fdn::Subscription m_keyringAccessChanges;
    struct UserKnown;
    std::shared_ptr<UserKnown> m_userKnown;
};

} // namespace AuthenticationModule
