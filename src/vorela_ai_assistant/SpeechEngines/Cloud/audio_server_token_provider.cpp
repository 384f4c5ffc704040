#include "SpeechEngines/Cloud/audio_server_token_provider.h"

#include "SpeechEngines/Cloud/audio_server_token_answer_p.h"

#include "Foundation/json.h"
#include "Foundation/oneshot.h"

#include <QJsonObject>

#include <cmath>

namespace vorela::speech {

namespace {

const QString bearer = QStringLiteral("Bearer ");

HTTPService::Parameters signParameters(const QString& idToken)
{
    return {{QStringLiteral("id_token"), idToken}};
}

fdn::HttpError exchangeTimedOut(fdn::Duration limit)
{
    return fdn::HttpError(fdn::HttpError::Kind::timedOut,
                          QStringLiteral("No audio-server token within %1 ms")
                              .arg(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
}

QString bearerValue(const QString& token)
{
    return bearer + token;
}

} // namespace

QString tokenOfAnswer(const QByteArray& body)
{
    QString parseError;
    const std::optional<QJsonValue> json = fdn::parseJson(body, &parseError);
    if (!json)
        throw fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted,
                                 QStringLiteral("The sign answer is not valid JSON"));
    if (!json->isObject())
        throw fdn::DecodingError(fdn::DecodingError::Kind::typeMismatch,
                                 QStringLiteral("Expected an object in the sign answer"));
    const QJsonValue token = json->toObject().value(QStringLiteral("token"));
    if (token.isUndefined() || token.isNull())
        throw fdn::DecodingError(fdn::DecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value for the key \"token\""), {QStringLiteral("token")});
    if (!token.isString())
        throw fdn::DecodingError(fdn::DecodingError::Kind::typeMismatch, QStringLiteral("Expected a string"),
                                 {QStringLiteral("token")});
    return token.toString();
}

AudioServerTokenProvider::AudioServerTokenProvider(QUrl baseURL, QNetworkAccessManager* session,
                                                   std::shared_ptr<TokenProviding> idTokenProvider, fdn::Clock& clock)
    : m_authService(std::move(baseURL), session, idTokenProvider)
    , m_idTokenProvider(std::move(idTokenProvider))
    , m_clock(&clock)
{
}

void AudioServerTokenProvider::prewarm()
{
    auto self = shared_from_this();
    auto warm = [self]() -> QCoro::Task<void> {
        try {
            const QString ignored = co_await self->fetchToken();
            Q_UNUSED(ignored);
        } catch (...) {
            // A warm-up only: the next real request reports its own failure.
        }
    };
    fdn::spawn(fdn::mainExecutor(), std::move(warm));
}

QCoro::Task<QString> AudioServerTokenProvider::fetchToken()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!m_tokenFetchTask) {
        if (const std::optional<std::exception_ptr> refused = rememberedRefusal()) {
            // The reading falls back now; whether the service came up is found out behind it.
            startExchange();
            std::rethrow_exception(*refused);
        }
    }
    const fdn::TaskHandle<QString> joined = startExchange();
    const QString value = co_await joined.value();
    co_return value;
}

fdn::TaskHandle<QString> AudioServerTokenProvider::startExchange()
{
    if (m_tokenFetchTask)
        return *m_tokenFetchTask;
    auto self = shared_from_this();
    auto exchange = [self]() -> QCoro::Task<QString> {
        const QString value = co_await self->boundedExchange();
        co_return value;
    };
    const fdn::TaskHandle<QString> task = fdn::spawn(fdn::mainExecutor(), std::move(exchange));
    const quint64 number = ++m_exchangeNumber;
    m_tokenFetchTask = task;
    // Cleared before any caller resumes, so a caller that comes after the end starts anew.
    std::weak_ptr<AudioServerTokenProvider> weak = self;
    task.onFinished([weak, number] {
        if (auto provider = weak.lock(); provider && provider->m_exchangeNumber == number)
            provider->m_tokenFetchTask.reset();
    });
    return task;
}

std::optional<std::exception_ptr> AudioServerTokenProvider::rememberedRefusal() const
{
    if (!m_refusal || m_clock->uptimeNow() - m_refusal->learnedAt >= m_refusalMemory)
        return std::nullopt;
    // A kept token needs no exchange: the refusal is not the answer then.
    if (m_cachedToken && isTokenValid(*m_cachedToken, m_clock->wallNow()))
        return std::nullopt;
    return m_refusal->error;
}

QCoro::Task<QString> AudioServerTokenProvider::boundedExchange()
{
    auto self = shared_from_this();
    auto resolve = [self](std::stop_token stop) -> QCoro::Task<QString> {
        const QString value = co_await self->resolveToken(std::move(stop));
        co_return value;
    };
    const fdn::TaskHandle<QString> work = fdn::spawn(fdn::mainExecutor(), std::move(resolve));
    fdn::Clock* clock = m_clock;
    const fdn::Duration limit = m_exchangeTimeout;
    auto sleep = [clock, limit](std::stop_token stop) -> QCoro::Task<void> {
        co_await clock->sleep(limit, std::move(stop));
    };
    const fdn::TaskHandle<void> timer = fdn::spawn(fdn::mainExecutor(), std::move(sleep));
    fdn::OneShot<bool> timerWon;
    work.onFinished([timerWon] { timerWon.resolve(false); });
    timer.onFinished([timerWon] { timerWon.resolve(true); });
    // Stored first: g++ 12 miscompiles a co_await used directly in a condition.
    const std::optional<bool> timedOut = co_await timerWon.wait();
    if (*timedOut) {
        // The ID-token side may not stop at once; nobody waits for it any longer.
        work.cancel();
        throw exchangeTimedOut(limit);
    }
    timer.cancel();
    std::exception_ptr failure;
    QString value;
    try {
        value = co_await work.value();
    } catch (const fdn::HttpError& e) {
        failure = std::current_exception();
        if (e.networkError() == QNetworkReply::ConnectionRefusedError)
            m_refusal = Refusal{failure, m_clock->uptimeNow()};
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

QCoro::Task<QString> AudioServerTokenProvider::resolveToken(std::stop_token stop)
{
    if (m_cachedToken && isTokenValid(*m_cachedToken, m_clock->wallNow()))
        co_return bearerValue(*m_cachedToken);
    const QString idToken = co_await m_idTokenProvider->fetchToken();
    if (stop.stop_requested())
        throw fdn::CancellationError();
    const HTTPService::Parameters parameters = signParameters(idToken);
    const QByteArray body = co_await m_authService.performRequest(
        HTTPService::Endpoint::authSign, HTTPService::Method::get, HTTPService::ContentType::json, parameters, {},
        std::nullopt, stop);
    const QString token = tokenOfAnswer(body);
    // An exchange that outlived its time limit leaves the cache to the next one.
    if (stop.stop_requested())
        throw fdn::CancellationError();
    m_cachedToken = token;
    m_refusal.reset();
    co_return bearerValue(token);
}

bool AudioServerTokenProvider::isTokenValid(const QString& token, const QDateTime& now)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    QString payload = parts[1];
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload += QLatin1Char('=');
    // Characters beyond Latin-1 become "?", which is outside the alphabet.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const std::optional<QJsonValue> json = fdn::parseJson(*decoded);
    if (!json || !json->isObject())
        return false;
    const QJsonValue exp = json->toObject().value(QStringLiteral("exp"));
    if (!exp.isDouble() || !std::isfinite(exp.toDouble()))
        return false;
    const double remaining = exp.toDouble() - double(now.toMSecsSinceEpoch()) / 1000.0;
    return remaining > 30.0;
}

} // namespace vorela::speech
