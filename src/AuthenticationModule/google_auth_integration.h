#pragma once

// Google sign-in for the identity service: the Google sign-in client signs the account in
// (through the browser), bounded by a 60-second time-out, and its tokens become the identity
// service's Google credential.

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_data_model.h"

#include "OnlineServices/OAuth/google_sign_in.h"

#include "Foundation/clock.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace AuthenticationModule {

// Holds the account's tokens: never log it.
struct GoogleAuthenticationInfo
{
    QString idToken;
    QString accessToken;
    std::optional<QString> name;
    std::optional<QUrl> photoURL; // the picture for 120 pixels
};

class GoogleAuthIntegrationType
{
public:
    virtual ~GoogleAuthIntegrationType() = default;
    // Throws GoogleAuthIntegrationError.
    virtual QCoro::Task<GoogleAuthenticationInfo> authenticate() = 0;
};

// Set by the time-out of one sign-in; read by that sign-in when the client fails.
class GoogleAuthTimeoutFlag
{
public:
    bool didTimeOut = false;
};

// The "GoogleAuthIntegration" error of a sign-in with no window to present over.
class GoogleAuthPresentationError final : public AuthError
{
public:
    GoogleAuthPresentationError();
    QString typeName() const override;
    QString domain() const override;
    qint64 code() const override { return -1; }
    QString telemetryCode() const override;
};

struct GoogleAuthIntegrationLimits
{
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

class GoogleAuthIntegration final : public GoogleAuthIntegrationType
{
public:
    using Limits = GoogleAuthIntegrationLimits;

    // Configures the shared Google sign-in client (the module assembly's `googleSignIn()`) with
    // `clientId` alone.
    GoogleAuthIntegration(const QString& clientId, QObject* presentingWindow,
                          std::shared_ptr<Platform::GoogleSignIn> googleSignIn,
                          std::shared_ptr<AuthTelemetry> telemetry, Limits limits = {},
                          fdn::Clock& clock = fdn::defaultClock());

    // On the main thread.
    QCoro::Task<GoogleAuthenticationInfo> authenticate() override;

private:
    GoogleAuthenticationInfo succeeded(const Platform::GoogleSignInResult& result);
    [[noreturn]] void failed(std::exception_ptr error, const GoogleAuthTimeoutFlag& flag);

    std::shared_ptr<Platform::GoogleSignIn> m_googleSignIn;
    QPointer<QObject> m_presentingWindow;
    std::shared_ptr<AuthTelemetry> m_telemetry;
    Limits m_limits;
    fdn::Clock& m_clock;
};

class GoogleAuthProvider final : public ExternalAuthCredentialsProvider
{
public:
    explicit GoogleAuthProvider(std::shared_ptr<GoogleAuthIntegrationType> googleAuthIntegration);
    // The identity service's Google credential of the signed-in account, with its name and picture.
    QCoro::Task<ExternalAuthUserInfo> externalAuthCredentials() override;

private:
    std::shared_ptr<GoogleAuthIntegrationType> m_googleAuthIntegration;
};

} // namespace AuthenticationModule
