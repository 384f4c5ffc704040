// The client of the rewrite service: one JSON POST to "transform" per attempt, at most two
// attempts, and one more send without the surrounding context once the service rejects context
// (remembered for the client's life). It logs nothing; the exchange observer sees each response.
#pragma once

#include "Foundation/clock.h"
#include "Foundation/http.h"
#include "Foundation/log.h"
#include "GrammarPolishKit/grammar_polish_providing.h"
#include "GrammarPolishKit/grammar_polish_transform.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace GrammarPolishKit {

class GrammarPolishTransformClient final : public GrammarPolishProviding
{
public:
    // Yields the bearer token of one attempt. Failures: fdn::CancellationError ends the call; an
    // fdn::HttpError (itself or nested up to five deep) is a network failure and retried; any
    // other means the user cannot be authorised.
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    // One HTTP exchange; throws fdn::HttpError, fdn::HttpBodyTooLargeError or fdn::CancellationError.
    using Transport = std::function<QCoro::Task<fdn::HttpResponse>(fdn::HttpRequest, std::stop_token)>;
    // Waits between attempts; throws fdn::CancellationError when `stop` fires.
    using Sleep = std::function<QCoro::Task<void>(double seconds, std::stop_token)>;
    using ExchangeObserver = std::function<void(const GrammarPolishTransformExchange&)>;

    // A reply body longer than this is not the service's answer.
    static constexpr qint64 kMaxResponseBytes = 1024 * 1024;

    struct Options
    {
        QUrl baseURL{};
        TokenProvider tokenProvider{};
        qsizetype maxSelectionUTF16Length = 8000;
        ExchangeObserver exchangeObserver{};
        std::chrono::milliseconds timeout{30000};
        // Standard ones when empty: fdn::HttpClient without redirects and with the size cap; fdn::sleep.
        Transport transport{};
        Sleep sleep{};
    };

    explicit GrammarPolishTransformClient(Options options);

    // The base URL with the path component "transform" appended.
    const QUrl& endpoint() const { return m_endpoint; }
    qsizetype maxSelectionUTF16Length() const { return m_maxSelectionUTF16Length; }
    std::chrono::milliseconds timeout() const { return m_timeout; }
    bool contextRejected() const;

    using GrammarPolishProviding::transform;
    // An endpoint that is neither https nor on this machine is an invalidRequest: the token is
    // never fetched for it and nothing is sent.
    QCoro::Task<GrammarPolishSuggestion> transform(GrammarPolishTransformArguments arguments, bool allowsRetry,
                                                   std::stop_token stop) override;

    // The standard pieces.
    static Transport standardTransport();
    // Sleeps on `clock`.
    static Sleep standardSleep(fdn::Clock& clock = fdn::defaultClock());
    // Writes the info line "transform exchange attempt=… status=… requestBytes=… responseBytes=…"
    // to `logger`, with `function` as the record's function, when the logger lets info through.
    static ExchangeObserver loggingObserver(fdn::Logger logger, const char* function);

    // The application's client: the base URL of the build key "VOICE_TYPING_HTTP_URL", 8000 UTF-16
    // units, 30 seconds, the given exchange observer.
    static std::shared_ptr<GrammarPolishTransformClient> fromBuildConfiguration(
        TokenProvider tokenProvider, ExchangeObserver exchangeObserver, fdn::Clock& clock = fdn::defaultClock());

    // The delay before a retry after a retryable status: a positive decimal "Retry-After" capped
    // at 30 s, else attempt × 0.5 s (at least 1 s for 429).
    static double retryDelay(const fdn::HttpResponse& response, int attempt);

private:
    QCoro::Task<GrammarPolishTransformResponse> send(QByteArray body, bool allowsRetry, std::stop_token stop) const;

    QUrl m_endpoint;
    TokenProvider m_tokenProvider;
    Transport m_transport;
    Sleep m_sleep;
    std::chrono::milliseconds m_timeout;
    qsizetype m_maxSelectionUTF16Length;
    ExchangeObserver m_exchangeObserver;

    // The service rejected context once: no later request of this client carries it.
    mutable std::mutex m_contextLock;
    bool m_contextRejected = false;
};

} // namespace GrammarPolishKit
