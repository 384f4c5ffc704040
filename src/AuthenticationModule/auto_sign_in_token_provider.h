#pragma once

// Browser sign-in: the web sign-in page opens in the user's browser, the page hands an
// authorization token back through a link of our scheme, and the token is exchanged at the
// authentication API for a custom token of the identity service.
//
// A token is accepted only from a link that carries the state this run put on the page's
// address, only while that run waits, and only once; every other link is logged (never its
// token) and dropped.

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_data_model.h"
#include "AuthenticationModule/authentication_module_parameters.h"

#include "Platform/Browser/web_browser.h"

#include "Foundation/clock.h"
#include "Foundation/http.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace AuthenticationModule {

// What the token channel carries.
class AutoSignInTokenSignal
{
public:
    // The authorization token the web sign-in page returned, with the state its link carried.
    static AutoSignInTokenSignal token(QString token, QString state);
    // The browser sign-in was abandoned.
    static AutoSignInTokenSignal cancelled();

    bool isCancelled() const { return m_cancelled; }
    const QString& tokenValue() const { return m_token; }
    const QString& state() const { return m_state; }

    friend bool operator==(const AutoSignInTokenSignal& a, const AutoSignInTokenSignal& b)
    {
        return a.m_cancelled == b.m_cancelled && a.m_token == b.m_token && a.m_state == b.m_state;
    }

private:
    AutoSignInTokenSignal(bool cancelled, QString token, QString state)
        : m_cancelled(cancelled)
        , m_token(std::move(token))
        , m_state(std::move(state))
    {
    }

    bool m_cancelled;
    QString m_token;
    QString m_state;
};

// The module assembly's `authorisationTokenSubject()`: a subject that keeps no value. A listener
// answers whether it took the signal; a signal nobody takes is logged without its token and
// dropped.
class AuthorisationTokenSubject
{
public:
    using Listener = std::function<bool(const AutoSignInTokenSignal&)>;

    // True when a waiting browser sign-in took it. Any thread.
    bool send(const AutoSignInTokenSignal& signal);
    [[nodiscard]] fdn::Subscription subscribe(Listener listener);

private:
    struct Entry;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

// The browser the web sign-in page opens in.
using AutoSignInWebOpener = Platform::WebBrowser;

class AutoSignInTokenProviderError final : public AuthError
{
public:
    enum class Case { networkError, timeout, cancelled, idTokenRetrievingFailed, invalidURL, invalidResponse };

    explicit AutoSignInTokenProviderError(Case errorCase, std::exception_ptr underlying = nullptr);

    Case errorCase() const { return m_case; }
    // What the exchange failed with; set for networkError.
    const std::exception_ptr& underlying() const { return m_underlying; }
    bool isCancellation() const { return m_case == Case::cancelled; }

    QString typeName() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override;

private:
    Case m_case;
    std::exception_ptr m_underlying;
};

class AutoSignInTokenProvider : public CancellableAuthProvider
{
public:
    // The custom token of one browser sign-in. Throws AutoSignInTokenProviderError. A new call
    // ends the run in progress (its caller gets `cancelled`).
    virtual QCoro::Task<QString> fetchCustomToken() = 0;
};

struct AutoSignInTokenProviderLimits
{
    // How long the run waits for the link, time asleep included.
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    qsizetype maxResponseBytes = 64 * 1024;
};

class AutoSignInTokenProviderIntegration final : public AutoSignInTokenProvider,
                                                 public std::enable_shared_from_this<AutoSignInTokenProviderIntegration>
{
public:
    using Limits = AutoSignInTokenProviderLimits;

    AutoSignInTokenProviderIntegration(AuthenticationModuleParameters parameters,
                                       std::shared_ptr<AuthorisationTokenSubject> authorisationTokenSubject,
                                       std::shared_ptr<AutoSignInWebOpener> webOpener,
                                       std::shared_ptr<AuthTelemetry> telemetry, Limits limits = {},
                                       fdn::Clock& clock = fdn::defaultClock());

    QCoro::Task<QString> fetchCustomToken() override;
    QCoro::Task<void> cancel() override;

private:
    QCoro::Task<QString> signInFlow(std::stop_token stop);
    QCoro::Task<AutoSignInTokenSignal> waitForSignal(fdn::OneShot<std::optional<AutoSignInTokenSignal>> outcome,
                                                     std::stop_token stop);
    QCoro::Task<QString> exchange(QString authorizationToken, std::stop_token stop);
    void openSignInPage(const QByteArray& state);
    QString readExchangeAnswer(const fdn::HttpResponse& response);
    // Reports the failure of one stage and throws it.
    [[noreturn]] void fail(AutoSignInTokenProviderError::Case errorCase, const QString& stage,
                           std::exception_ptr underlying = nullptr);

    AuthenticationModuleParameters m_parameters;
    std::shared_ptr<AuthorisationTokenSubject> m_authorisationTokenSubject;
    std::shared_ptr<AutoSignInWebOpener> m_webOpener;
    Limits m_limits;
    fdn::Clock& m_clock;
    std::mutex m_lock; // guards the two fields below
    fdn::TaskHandle<QString> m_currentTask;
    quint64 m_currentTaskID = 0;
    std::shared_ptr<AuthTelemetry> m_telemetry;
};

// The addresses the application registers in "parameters": the web sign-in page
// ("WEB_SIGN_IN_HOST_URL" followed by "/authenticate") and the authentication API
// ("AUTH_SERVICE_HOST_URL", scheme and host), from the build configuration.
QString webSignInPageURLFromBuildConfiguration();
QString authServiceURLFromBuildConfiguration();

} // namespace AuthenticationModule
