#include "AuthenticationModule/google_auth_integration.h"

#include "AuthenticationModule/auto_sign_in_token_provider.h"

#include "Foundation/actor.h"
#include "Foundation/attempt.h"
#include "Foundation/task.h"

#include <QGuiApplication>
#include <QWindow>

namespace AuthenticationModule {

namespace {

using Case = GoogleAuthIntegrationError::Case;

AuthTelemetryData basePair()
{
    return {{QStringLiteral("auth_provider"), QStringLiteral("google")},
            {QStringLiteral("auth_stage"), QStringLiteral("external_auth_google")}};
}

AuthTelemetryData failureTags(const QString& code)
{
    AuthTelemetryData tags = basePair();
    tags.insert(QStringLiteral("auth_error_code"), code);
    tags.insert(QStringLiteral("auth_error_type"), QStringLiteral("GoogleAuthIntegrationError"));
    tags.insert(QStringLiteral("is_cancellation"), QStringLiteral("false"));
    return tags;
}

void breadcrumb(AuthTelemetry& telemetry, const QString& message, const AuthTelemetryData& data = basePair())
{
    telemetry.breadcrumb(AuthTelemetryCategory::providerGoogle, message, data);
}

// The window the sign-in belongs to: the one given, else the application's active window.
QObject* presentingWindow(const QPointer<QObject>& given)
{
    if (given)
        return given.data();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::focusWindow();
    return nullptr;
}

void recordStarted(AuthTelemetry& telemetry)
{
    breadcrumb(telemetry, QStringLiteral("Google sign-in started"));
}

ExternalAuthUserInfo userInfoFrom(const GoogleAuthenticationInfo& info)
{
    return ExternalAuthUserInfo(
        Platform::IdentityCredential{QStringLiteral("google.com"), info.idToken, info.accessToken, QString()},
        info.name, info.photoURL);
}

} // namespace

GoogleAuthPresentationError::GoogleAuthPresentationError() : AuthError("No window available for presentation") {}

QString GoogleAuthPresentationError::typeName() const
{
    return QStringLiteral("GoogleAuthIntegrationPresentationError");
}

QString GoogleAuthPresentationError::domain() const
{
    return QStringLiteral("GoogleAuthIntegration");
}

QString GoogleAuthPresentationError::telemetryCode() const
{
    return QStringLiteral("sign_in_failed");
}

GoogleAuthIntegration::GoogleAuthIntegration(const QString& clientId, QObject* presentingWindow,
                                             std::shared_ptr<Platform::GoogleSignIn> googleSignIn,
                                             std::shared_ptr<AuthTelemetry> telemetry, Limits limits, fdn::Clock& clock)
    : m_googleSignIn(std::move(googleSignIn))
    , m_presentingWindow(presentingWindow)
    , m_telemetry(std::move(telemetry))
    , m_limits(limits)
    , m_clock(clock)
{
    m_googleSignIn->setConfiguration(Platform::GoogleSignInConfiguration{clientId});
}

QCoro::Task<GoogleAuthenticationInfo> GoogleAuthIntegration::authenticate()
{
    fdn::MainActor::assertIsolated();
    recordStarted(*m_telemetry);
    if (!presentingWindow(m_presentingWindow))
        failed(std::make_exception_ptr(GoogleAuthPresentationError()), GoogleAuthTimeoutFlag());

    // The time-out does not end the sign-in itself: it disconnects the client, whose pending
    // sign-in then fails, and the flag tells that failure apart.
    const auto flag = std::make_shared<GoogleAuthTimeoutFlag>();
    const std::shared_ptr<Platform::GoogleSignIn> client = m_googleSignIn;
    fdn::Clock& clock = m_clock;
    const fdn::Duration limit = m_limits.timeout;
    auto timeout = [flag, client, &clock, limit](std::stop_token stop) -> QCoro::Task<void> {
        co_await clock.sleepContinuous(limit, stop);
        flag->didTimeOut = true;
        client->disconnect();
    };
    const fdn::TaskHandle<void> timeoutTask = fdn::spawn(fdn::mainExecutor(), std::move(timeout));

    Platform::GoogleSignInResult result;
    auto signInCall = [&] { return client->signIn(); };
    auto signInAttempt = co_await fdn::attempt(signInCall);
    std::exception_ptr failure = std::move(signInAttempt).into(result);
    timeoutTask.cancel();
    if (failure)
        failed(failure, *flag);
    co_return succeeded(result);
}

GoogleAuthenticationInfo GoogleAuthIntegration::succeeded(const Platform::GoogleSignInResult& result)
{
    if (!result.idToken || result.idToken->isEmpty()) {
        const GoogleAuthIntegrationError error(Case::idTokenRetrievingFailed);
        m_telemetry->captureError(error, failureTags(error.telemetryCode()));
        throw error;
    }
    breadcrumb(*m_telemetry, QStringLiteral("Google sign-in succeeded"));
    GoogleAuthenticationInfo info;
    info.idToken = *result.idToken;
    info.accessToken = result.accessToken;
    if (result.profile) {
        info.name = result.profile->name;
        info.photoURL = result.profile->imageUrl(120);
    }
    return info;
}

void GoogleAuthIntegration::failed(std::exception_ptr error, const GoogleAuthTimeoutFlag& flag)
{
    try {
        std::rethrow_exception(error);
    } catch (const GoogleAuthPresentationError& noWindow) {
        m_telemetry->captureError(noWindow, failureTags(QStringLiteral("sign_in_failed")),
                                  {{QStringLiteral("reason"), QStringLiteral("no_presenting_window")}});
        throw GoogleAuthIntegrationError(Case::signInFailed, error);
    } catch (const std::exception& clientError) {
        const auto* google = dynamic_cast<const Platform::GoogleSignInError*>(&clientError);
        // The client's own time-out is the same 60 seconds: whichever of the two fires first.
        if (flag.didTimeOut || (google && google->code() == Platform::GoogleSignInErrorCode::timedOut)) {
            const GoogleAuthIntegrationError timedOut(Case::timedOut);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_limits.timeout).count();
            m_telemetry->captureError(timedOut, failureTags(timedOut.telemetryCode()),
                                      {{QStringLiteral("timeout_seconds"), QString::number(seconds)}});
            throw timedOut;
        }
        if (google && google->code() == Platform::GoogleSignInErrorCode::cancelled) {
            AuthTelemetryData data = basePair();
            data.insert(QStringLiteral("auth_error_code"), QStringLiteral("cancelled"));
            data.insert(QStringLiteral("is_cancellation"), QStringLiteral("true"));
            breadcrumb(*m_telemetry, QStringLiteral("Google sign-in cancelled by user"), data);
            throw GoogleAuthIntegrationError(Case::cancelled);
        }
        const ErrorDescription description = describeError(clientError);
        const QString domain = google ? Platform::GoogleSignInError::domain : description.domain;
        const qint64 code = google ? google->code() : description.code;
        m_telemetry->captureError(clientError, failureTags(QStringLiteral("sign_in_failed")),
                                  {{QStringLiteral("underlying_error_domain"), domain},
                                   {QStringLiteral("underlying_error_code"), QString::number(code)}});
        throw GoogleAuthIntegrationError(Case::signInFailed, error);
    }
}

GoogleAuthProvider::GoogleAuthProvider(std::shared_ptr<GoogleAuthIntegrationType> googleAuthIntegration)
    : m_googleAuthIntegration(std::move(googleAuthIntegration))
{
}

QCoro::Task<ExternalAuthUserInfo> GoogleAuthProvider::externalAuthCredentials()
{
    const std::shared_ptr<GoogleAuthIntegrationType> integration = m_googleAuthIntegration;
    const GoogleAuthenticationInfo info = co_await integration->authenticate();
    co_return userInfoFrom(info);
}

} // namespace AuthenticationModule
