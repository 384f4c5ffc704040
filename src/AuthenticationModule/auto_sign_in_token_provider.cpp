#include "AuthenticationModule/auto_sign_in_token_provider.h"

#include "AuthenticationModule/auto_sign_in_token_provider_p.h"

#include "OnlineServices/OAuth/pkce.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"
#include "Foundation/http.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <openssl/crypto.h>

namespace AuthenticationModule {

namespace {

using Case = AutoSignInTokenProviderError::Case;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.AutoSignInTokenProvider"));
    return instance;
}

const QString stageSignIn = QStringLiteral("web_apple_sign_in");
const QString stageExchange = QStringLiteral("custom_token_exchange");

// The breadcrumbs of a run, built outside the coroutines (brace lists miscompile there).
enum class Step { started, awaiting, received, succeeded, cancelledTask };

void record(AuthTelemetry& telemetry, Step step)
{
    AuthTelemetryData data{{QStringLiteral("auth_provider"), QStringLiteral("web_apple")}};
    QString message;
    switch (step) {
    case Step::started:
        message = QStringLiteral("Web Apple sign-in started");
        data.insert(QStringLiteral("auth_stage"), stageSignIn);
        break;
    case Step::awaiting:
        message = QStringLiteral("Web Apple sign-in awaiting authorization token");
        data.insert(QStringLiteral("auth_stage"), stageSignIn);
        break;
    case Step::received:
        message = QStringLiteral("Web Apple sign-in received authorization token");
        data.insert(QStringLiteral("auth_stage"), stageExchange);
        break;
    case Step::succeeded:
        message = QStringLiteral("Web Apple custom token exchange succeeded");
        data.insert(QStringLiteral("auth_stage"), stageExchange);
        break;
    case Step::cancelledTask:
        message = QStringLiteral("Web Apple sign-in cancelled (task)");
        data.insert(QStringLiteral("auth_stage"), stageSignIn);
        data.insert(QStringLiteral("is_cancellation"), QStringLiteral("true"));
        break;
    }
    telemetry.breadcrumb(AuthTelemetryCategory::providerWebApple, message, data);
}

const char* codeOf(Case errorCase)
{
    switch (errorCase) {
    case Case::networkError:
        return "network_error";
    case Case::timeout:
        return "timeout";
    case Case::cancelled:
        return "cancelled";
    case Case::idTokenRetrievingFailed:
        return "id_token_retrieving_failed";
    case Case::invalidURL:
        return "invalid_url";
    case Case::invalidResponse:
        return "invalid_response";
    }
    return "network_error";
}

bool sameState(const QString& received, const QByteArray& expected)
{
    const QByteArray bytes = received.toLatin1();
    return bytes.size() == expected.size()
        && CRYPTO_memcmp(bytes.constData(), expected.constData(), size_t(bytes.size())) == 0;
}

fdn::HttpRequest exchangeRequest(const QUrl& url, const QString& authorizationToken, const QString& projectId,
                                 std::chrono::milliseconds timeout)
{
    fdn::HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer ") + authorizationToken.toUtf8()));
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("projectId"), projectId}}).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    return request;
}

// The exchange's address: the API's base, white space trimmed, and the method's path.
std::optional<QUrl> exchangeUrl(const QString& authServiceURL)
{
    const QString base = authServiceURL.trimmed();
    const QUrl url(base + QStringLiteral("/v1/custom-tokens"), QUrl::StrictMode);
    if (base.isEmpty() || !fdn::isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

AutoSignInTokenProviderError cancelledError()
{
    return AutoSignInTokenProviderError(Case::cancelled);
}

} // namespace

AutoSignInTokenSignal AutoSignInTokenSignal::token(QString token, QString state)
{
    return AutoSignInTokenSignal(false, std::move(token), std::move(state));
}

AutoSignInTokenSignal AutoSignInTokenSignal::cancelled()
{
    return AutoSignInTokenSignal(true, QString(), QString());
}

struct AuthorisationTokenSubject::Entry
{
    // Held while the listener runs, so an ended subscription is never called afterwards;
    // recursive, as a listener's waiter may resume and end the subscription on this thread.
    std::recursive_mutex mutex;
    bool active = true;
    Listener listener;
};

bool AuthorisationTokenSubject::send(const AutoSignInTokenSignal& signal)
{
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(m_mutex);
        entries = m_entries;
    }
    for (const auto& entry : entries) {
        std::lock_guard lock(entry->mutex);
        if (entry->active && entry->listener(signal))
            return true;
    }
    logger().warning(entries.empty()
                         ? "Sign-in link dropped: no browser sign-in is waiting for it"
                         : "Sign-in link dropped: it does not belong to the waiting browser sign-in, or came twice");
    return false;
}

fdn::Subscription AuthorisationTokenSubject::subscribe(Listener listener)
{
    auto entry = std::make_shared<Entry>();
    entry->listener = std::move(listener);
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    return fdn::Subscription([this, weak = std::weak_ptr<Entry>(entry)] {
        const auto gone = weak.lock();
        if (!gone)
            return;
        {
            std::lock_guard lock(gone->mutex);
            gone->active = false;
        }
        std::lock_guard lock(m_mutex);
        std::erase(m_entries, gone);
    });
}

AutoSignInTokenProviderError::AutoSignInTokenProviderError(Case errorCase, std::exception_ptr underlying)
    : AuthError(std::string("AutoSignInTokenProviderError.") + codeOf(errorCase))
    , m_case(errorCase)
    , m_underlying(std::move(underlying))
{
}

QString AutoSignInTokenProviderError::typeName() const
{
    return QStringLiteral("AutoSignInTokenProviderError");
}

QString AutoSignInTokenProviderError::telemetryCode() const
{
    return QString::fromLatin1(codeOf(m_case));
}

QString webSignInPageURLFromBuildConfiguration()
{
    QString host = fdn::Bundle::configValue(QStringLiteral("WEB_SIGN_IN_HOST_URL")).trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/authenticate");
}

QString authServiceURLFromBuildConfiguration()
{
    return fdn::Bundle::configValue(QStringLiteral("AUTH_SERVICE_HOST_URL")).trimmed();
}

AutoSignInTokenProviderIntegration::AutoSignInTokenProviderIntegration(
    AuthenticationModuleParameters parameters, std::shared_ptr<AuthorisationTokenSubject> authorisationTokenSubject,
    std::shared_ptr<AutoSignInWebOpener> webOpener, std::shared_ptr<AuthTelemetry> telemetry, Limits limits,
    fdn::Clock& clock)
    : m_parameters(std::move(parameters))
    , m_authorisationTokenSubject(std::move(authorisationTokenSubject))
    , m_webOpener(std::move(webOpener))
    , m_limits(limits)
    , m_clock(clock)
    , m_telemetry(std::move(telemetry))
{
}

QCoro::Task<QString> AutoSignInTokenProviderIntegration::fetchCustomToken()
{
    fdn::TaskHandle<QString> previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_currentTask, {});
    }
    if (previous.isValid()) {
        previous.cancel();
        co_await previous.finished();
    }

    const std::weak_ptr<AutoSignInTokenProviderIntegration> weak = weak_from_this();
    auto body = [weak](std::stop_token stop) -> QCoro::Task<QString> {
        const auto self = weak.lock();
        if (!self)
            throw cancelledError();
        QString token = co_await self->signInFlow(std::move(stop));
        co_return token;
    };
    const fdn::TaskHandle<QString> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    quint64 run = 0;
    {
        std::lock_guard lock(m_lock);
        run = m_currentTaskID++;
        m_currentTask = task;
    }

    QString token;
    std::exception_ptr failure;
    try {
        token = co_await task.value();
    } catch (const fdn::CancellationError&) {
        record(*m_telemetry, Step::cancelledTask);
        failure = std::make_exception_ptr(cancelledError());
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_lock);
        if (m_currentTaskID == run + 1)
            m_currentTask = {};
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return token;
}

QCoro::Task<void> AutoSignInTokenProviderIntegration::cancel()
{
    fdn::TaskHandle<QString> task;
    {
        std::lock_guard lock(m_lock);
        task = std::exchange(m_currentTask, {});
    }
    task.cancel();
    co_return;
}

QCoro::Task<QString> AutoSignInTokenProviderIntegration::signInFlow(std::stop_token stop)
{
    record(*m_telemetry, Step::started);
    const QByteArray state = Platform::randomUrlSafeToken(32);

    // Listening starts before the page opens, so a link that comes back at once is not lost.
    const fdn::OneShot<std::optional<AutoSignInTokenSignal>> outcome;
    auto listener = [outcome, state](const AutoSignInTokenSignal& signal) {
        if (!signal.isCancelled() && !sameState(signal.state(), state))
            return false;
        return outcome.resolve(signal); // false for a second link: one token per run
    };
    fdn::Subscription subscription = m_authorisationTokenSubject->subscribe(std::move(listener));

    openSignInPage(state);
    if (stop.stop_requested())
        throw fdn::CancellationError();
    record(*m_telemetry, Step::awaiting);

    const AutoSignInTokenSignal signal = co_await waitForSignal(outcome, stop);
    subscription.cancel();
    if (signal.isCancelled())
        throw cancelledError();
    record(*m_telemetry, Step::received);
    if (stop.stop_requested())
        throw fdn::CancellationError();

    QString customToken = co_await exchange(signal.tokenValue(), stop);
    record(*m_telemetry, Step::succeeded);
    co_return customToken;
}

void AutoSignInTokenProviderIntegration::openSignInPage(const QByteArray& state)
{
    fdn::MainActor::assertIsolated();
    const QString text = m_parameters.appleSignInURL.trimmed();
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !fdn::isSecureOrLoopback(url))
        fail(Case::invalidURL, stageSignIn);
    // The state comes back with the link: only that link is taken for this run.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state));
    url.setQuery(query);
    if (!m_webOpener->open(url))
        fail(Case::idTokenRetrievingFailed, stageSignIn);
    logger().info("Browser sign-in: the web sign-in page is open; waiting for its link");
}

QCoro::Task<AutoSignInTokenSignal> AutoSignInTokenProviderIntegration::waitForSignal(
    fdn::OneShot<std::optional<AutoSignInTokenSignal>> outcome, std::stop_token stop)
{
    fdn::Clock& clock = m_clock;
    const fdn::Duration timeout = m_limits.timeout;
    auto timer = [outcome, &clock, timeout](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleepContinuous(timeout, token);
        outcome.resolve(std::nullopt);
    };
    const fdn::TaskHandle<void> timerTask = fdn::spawn(fdn::mainExecutor(), std::move(timer));
    const std::optional<std::optional<AutoSignInTokenSignal>> result = co_await outcome.wait(stop);
    timerTask.cancel();
    if (!result)
        throw fdn::CancellationError();
    if (!*result) {
        logger().error("Browser sign-in: no link came back in time");
        fail(Case::timeout, stageSignIn);
    }
    co_return **result;
}

QCoro::Task<QString> AutoSignInTokenProviderIntegration::exchange(QString authorizationToken, std::stop_token stop)
{
    const std::optional<QUrl> url = exchangeUrl(m_parameters.authServiceURL);
    if (!url)
        fail(Case::invalidURL, stageExchange);

    fdn::HttpResponse response;
    std::exception_ptr transportFailure;
    bool cancelled = false;
    try {
        fdn::HttpClient http;
        response = co_await http.send(
            exchangeRequest(*url, authorizationToken, m_parameters.projectID, m_limits.requestTimeout), stop);
    } catch (const fdn::CancellationError&) {
        cancelled = true;
    } catch (const fdn::HttpError&) {
        transportFailure = std::current_exception();
    }
    if (cancelled)
        fail(Case::cancelled, stageExchange);
    if (transportFailure) {
        logger().error("Browser sign-in: the authentication service could not be reached in time");
        fail(Case::networkError, stageExchange, transportFailure);
    }
    QString customToken = readExchangeAnswer(response);
    co_return customToken;
}

std::optional<QString> customTokenOf(const QByteArray& body, qsizetype maxBytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = body.size() <= maxBytes ? QJsonDocument::fromJson(body, &parseError)
                                                           : QJsonDocument();
    const QJsonValue token = document.object().value(QStringLiteral("token"));
    if (!document.isObject() || !token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

QString AutoSignInTokenProviderIntegration::readExchangeAnswer(const fdn::HttpResponse& response)
{
    if (!response.isSuccess()) {
        logger().error(
            QStringLiteral("Browser sign-in: the authentication service answered HTTP %1").arg(response.status));
        m_telemetry->breadcrumb(AuthTelemetryCategory::providerWebApple,
                                QStringLiteral("Web Apple custom token endpoint returned non-2xx"),
                                {{QStringLiteral("auth_provider"), QStringLiteral("web_apple")},
                                 {QStringLiteral("auth_stage"), stageExchange},
                                 {QStringLiteral("http_status_code"), QString::number(response.status)}});
        fail(Case::invalidResponse, stageExchange);
    }
    std::optional<QString> token = customTokenOf(response.body, m_limits.maxResponseBytes);
    if (!token) {
        logger().error("Browser sign-in: the authentication service's answer holds no custom token");
        fail(Case::networkError, stageExchange,
             std::make_exception_ptr(std::runtime_error("the answer is no JSON object with a text \"token\"")));
    }
    return *std::move(token);
}

void AutoSignInTokenProviderIntegration::fail(Case errorCase, const QString& stage, std::exception_ptr underlying)
{
    const AutoSignInTokenProviderError error(errorCase, std::move(underlying));
    m_telemetry->captureError(error,
                              {{QStringLiteral("auth_provider"), QStringLiteral("web_apple")},
                               {QStringLiteral("auth_stage"), stage},
                               {QStringLiteral("auth_error_code"), error.telemetryCode()},
                               {QStringLiteral("auth_error_type"), error.typeName()},
                               {QStringLiteral("is_cancellation"),
                                error.isCancellation() ? QStringLiteral("true") : QStringLiteral("false")}});
    throw error;
}

} // namespace AuthenticationModule
