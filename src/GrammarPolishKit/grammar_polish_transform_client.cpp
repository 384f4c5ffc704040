#include "GrammarPolishKit/grammar_polish_transform_client.h"

#include "Foundation/attempt.h"
#include "Foundation/bundle.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"
#include "Foundation/user_perceived_characters.h"
#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace GrammarPolishKit {

namespace {

using Error = GrammarPolishTransformError;

constexpr qsizetype kMaxInstructionCharacters = 500;
constexpr qsizetype kMaxTitleCharacters = 120;
constexpr double kMaxDelaySeconds = 30;
// Wrapped token failures are followed this deep, the first included.
constexpr int kMaxWrappedDepth = 5;

qsizetype characterCount(QStringView text)
{
    return fdn::userPerceivedCharacterCount(text);
}

// The first `count` characters.
QString leadingCharacters(QStringView text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count && end < text.size(); ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= end)
            break;
        end = next;
    }
    return text.first(end).toString();
}

void throwIfCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw fdn::CancellationError();
}

void validate(const GrammarPolishTransformArguments& arguments, const GrammarPolishTransformRequestFields& fields,
              qsizetype limit)
{
    if (GrammarPolishWhitespace::trimmed(arguments.text).isEmpty())
        throw Error::invalidInput(QStringLiteral("empty selection"));
    if (arguments.text.size() > limit)
        throw Error::invalidInput(QStringLiteral("selection exceeds %1 UTF-16 units").arg(limit));
    if (fields.goal == GrammarPolishTransformGoal::translate && !fields.targetLanguage)
        throw Error::invalidInput(QStringLiteral("translate goal requires a target language"));
    if (fields.goal == GrammarPolishTransformGoal::custom) {
        if (!fields.instruction || fields.instruction->isEmpty())
            throw Error::invalidInput(QStringLiteral("custom goal requires an instruction"));
        if (characterCount(*fields.instruction) > kMaxInstructionCharacters)
            throw Error::invalidInput(QStringLiteral("instruction exceeds the 500-character limit"));
    }
}

enum class TokenFailure { cancelled, network, other };

// Follows nested exceptions, as wrapped errors are followed through their underlying error.
TokenFailure classifyTokenFailure(std::exception_ptr failure)
{
    for (int depth = 0; depth < kMaxWrappedDepth && failure; ++depth) {
        std::exception_ptr inner;
        try {
            std::rethrow_exception(failure);
        } catch (const fdn::CancellationError&) {
            return depth == 0 ? TokenFailure::cancelled : TokenFailure::other;
        } catch (const fdn::HttpError&) {
            return TokenFailure::network;
        } catch (const std::nested_exception& nested) {
            inner = nested.nested_ptr();
        } catch (...) {
        }
        failure = inner;
    }
    return TokenFailure::other;
}

struct StatusOutcome
{
    std::optional<Error> error; // none: success
    bool retryable = false;
};

StatusOutcome classifyStatus(int status)
{
    if (status >= 200 && status <= 299)
        return {};
    switch (status) {
    case 401:
        return {Error(Error::Kind::unauthorized), false};
    case 408:
        return {Error(Error::Kind::network), true};
    case 422:
        return {Error(Error::Kind::couldNotRewrite), false};
    case 429:
        return {Error(Error::Kind::rateLimited), true};
    case 500:
    case 502:
    case 504:
        return {Error::server(status), true};
    case 503:
        return {Error(Error::Kind::serviceUnavailable), false};
    default:
        break;
    }
    if (status >= 501 && status <= 599)
        return {Error::server(status), false};
    // 400, any other 4xx, 1xx and the redirects that are never followed.
    return {Error(Error::Kind::invalidRequest), false};
}

// Built outside the coroutine: g++ 12 miscompiles brace-init lists inside some coroutine bodies.
fdn::HttpRequest transformRequest(const QUrl& endpoint, const QString& token, const QByteArray& body,
                                  std::chrono::milliseconds timeout)
{
    fdn::HttpRequest request;
    request.url = endpoint;
    request.method = "POST";
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const QByteArray bearer = QByteArray("Bearer ") + token.toUtf8();
    request.headers.append(qMakePair(QByteArray("Authorization"), bearer));
    request.headers.append(qMakePair(QByteArray("X-Vorela-Client"), QByteArray("mac")));
    request.body = body;
    request.timeout = timeout;
    request.followRedirects = false;
    request.maxResponseBytes = GrammarPolishTransformClient::kMaxResponseBytes;
    return request;
}

QUrl endpointOf(const QUrl& base)
{
    QUrl endpoint = base;
    QString path = endpoint.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    endpoint.setPath(path + QStringLiteral("transform"));
    return endpoint;
}

GrammarPolishSuggestion suggestionOf(const GrammarPolishTransformResponse& response, const QString& selection)
{
    GrammarPolishSuggestion suggestion;
    suggestion.text = GrammarPolishWhitespace::preservingOuterWhitespace(response.text, selection);
    if (response.title) {
        const QStringView title = GrammarPolishWhitespace::trimmed(*response.title);
        if (!title.isEmpty())
            suggestion.title = leadingCharacters(title, kMaxTitleCharacters);
    }
    if (response.verdict == QStringLiteral("unchanged"))
        suggestion.isUnchanged = true;
    else if (response.verdict == QStringLiteral("changed"))
        suggestion.isUnchanged = false;
    return suggestion;
}

QString exchangeLine(const GrammarPolishTransformExchange& exchange)
{
    return QStringLiteral("transform exchange attempt=%1 status=%2 requestBytes=%3 responseBytes=%4")
        .arg(exchange.attempt)
        .arg(exchange.status)
        .arg(exchange.requestBody.size())
        .arg(exchange.responseBody.size());
}

} // namespace

GrammarPolishTransformClient::GrammarPolishTransformClient(Options options)
    : m_endpoint(endpointOf(options.baseURL))
    , m_tokenProvider(std::move(options.tokenProvider))
    , m_transport(options.transport ? std::move(options.transport) : standardTransport())
    , m_sleep(options.sleep ? std::move(options.sleep) : standardSleep())
    , m_timeout(options.timeout)
    , m_maxSelectionUTF16Length(options.maxSelectionUTF16Length)
    , m_exchangeObserver(std::move(options.exchangeObserver))
{
}

bool GrammarPolishTransformClient::contextRejected() const
{
    std::lock_guard lock(m_contextLock);
    return m_contextRejected;
}

GrammarPolishTransformClient::Transport GrammarPolishTransformClient::standardTransport()
{
    // A client per call, so any thread may call.
    return [](fdn::HttpRequest request, std::stop_token stop) -> QCoro::Task<fdn::HttpResponse> {
        fdn::HttpClient client;
        fdn::HttpResponse response = co_await client.send(std::move(request), std::move(stop));
        co_return response;
    };
}

GrammarPolishTransformClient::Sleep GrammarPolishTransformClient::standardSleep(fdn::Clock& clock)
{
    return [&clock](double seconds, std::stop_token stop) -> QCoro::Task<void> {
        if (!std::isfinite(seconds) || seconds <= 0)
            co_return;
        const double capped = std::min(seconds, kMaxDelaySeconds);
        const fdn::Duration wait(static_cast<fdn::Duration::rep>(std::llround(capped * 1e9)));
        co_await clock.sleep(wait, std::move(stop));
    };
}

GrammarPolishTransformClient::ExchangeObserver GrammarPolishTransformClient::loggingObserver(fdn::Logger logger,
                                                                                             const char* function)
{
    // Sizes only: the selection and the rewrite stay out of the logs. The record names the given
    // function, not this lambda, so it goes to the handler as the logger itself would pass it.
    return [logger = std::move(logger), function](const GrammarPolishTransformExchange& exchange) {
        if (!logger.isEnabled(fdn::LogLevel::info))
            return;
        logger.handler()->log(fdn::LogLevel::info, exchangeLine(exchange), logger.metadata(),
                              QStringLiteral("GrammarPolishKit"), __FILE__, function, __LINE__);
    };
}

std::shared_ptr<GrammarPolishTransformClient> GrammarPolishTransformClient::fromBuildConfiguration(
    TokenProvider tokenProvider, ExchangeObserver exchangeObserver, fdn::Clock& clock)
{
    Options options;
    options.baseURL = QUrl(fdn::Bundle::configValue(QStringLiteral("VOICE_TYPING_HTTP_URL")).trimmed());
    options.tokenProvider = std::move(tokenProvider);
    options.maxSelectionUTF16Length = 8000;
    options.exchangeObserver = std::move(exchangeObserver);
    options.timeout = std::chrono::seconds(30);
    options.sleep = standardSleep(clock);
    return std::make_shared<GrammarPolishTransformClient>(std::move(options));
}

double GrammarPolishTransformClient::retryDelay(const fdn::HttpResponse& response, int attempt)
{
    const QByteArray retryAfter = response.header("Retry-After");
    // The whole value must be the number: toDouble alone would skip white space at either end.
    if (!retryAfter.isEmpty() && !std::isspace(static_cast<unsigned char>(retryAfter.front()))
        && !std::isspace(static_cast<unsigned char>(retryAfter.back()))) {
        bool ok = false;
        const double seconds = retryAfter.toDouble(&ok);
        if (ok && std::isfinite(seconds) && seconds > 0)
            return std::min(seconds, kMaxDelaySeconds);
    }
    const double delay = attempt * 0.5;
    return response.status == 429 ? std::max(delay, 1.0) : delay;
}

QCoro::Task<GrammarPolishTransformResponse> GrammarPolishTransformClient::send(QByteArray body, bool allowsRetry,
                                                                               std::stop_token stop) const
{
    const int limit = allowsRetry ? 2 : 1;
    for (int attempt = 1;; ++attempt) {
        throwIfCancelled(stop);
        std::optional<Error> failure;
        double delay = attempt * 0.5;

        QString token;
        std::exception_ptr tokenFailure;
        try {
            if (!m_tokenProvider)
                throw std::runtime_error("no token provider");
            QCoro::Task<QString> fetching = m_tokenProvider();
            token = co_await std::move(fetching);
        } catch (...) {
            tokenFailure = std::current_exception();
        }
        if (tokenFailure) {
            switch (classifyTokenFailure(tokenFailure)) {
            case TokenFailure::cancelled:
                throw fdn::CancellationError();
            case TokenFailure::other:
                throw Error(Error::Kind::unauthorized);
            case TokenFailure::network:
                failure = Error(Error::Kind::network);
                break;
            }
        } else {
            throwIfCancelled(stop);
            fdn::HttpRequest request = transformRequest(m_endpoint, token, body, m_timeout);
            fdn::HttpResponse response;
            auto exchangeCall = [&] { return m_transport(std::move(request), stop); };
            auto exchangeAttempt = co_await fdn::attempt(exchangeCall);
            std::exception_ptr transportFailure = std::move(exchangeAttempt).into(response);
            if (transportFailure) {
                try {
                    std::rethrow_exception(transportFailure);
                } catch (const fdn::CancellationError&) {
                    throw;
                } catch (const fdn::HttpBodyTooLargeError&) {
                    // Not the service's answer, like a body that does not decode: not retried.
                    throw Error(Error::Kind::invalidResponse);
                } catch (const fdn::HttpError& error) {
                    failure = Error(error.kind() == fdn::HttpError::Kind::timedOut ? Error::Kind::timeout
                                                                                   : Error::Kind::network);
                } catch (...) {
                    failure = Error(Error::Kind::network);
                }
            } else if (response.status <= 0) {
                failure = Error(Error::Kind::network);
            } else {
                if (m_exchangeObserver) {
                    GrammarPolishTransformExchange exchange;
                    exchange.attempt = attempt;
                    exchange.requestBody = body;
                    exchange.status = response.status;
                    exchange.responseBody = response.body;
                    m_exchangeObserver(exchange);
                }
                StatusOutcome outcome = classifyStatus(response.status);
                if (!outcome.error) {
                    std::optional<GrammarPolishTransformResponse> decoded = GrammarPolishTransformResponse::decode(
                        response.body);
                    if (!decoded)
                        throw Error(Error::Kind::invalidResponse);
                    if (GrammarPolishWhitespace::trimmed(decoded->text).isEmpty())
                        throw Error(Error::Kind::emptyResponse);
                    co_return std::move(*decoded);
                }
                if (!outcome.retryable)
                    throw *outcome.error;
                failure = outcome.error;
                delay = retryDelay(response, attempt);
            }
        }
        if (attempt >= limit)
            throw *failure;
        QCoro::Task<void> waiting = m_sleep(delay, stop);
        co_await std::move(waiting);
    }
}

QCoro::Task<GrammarPolishSuggestion> GrammarPolishTransformClient::transform(GrammarPolishTransformArguments arguments,
                                                                             bool allowsRetry, std::stop_token stop)
{
    const GrammarPolishTransformRequestFields fields = GrammarPolishTransformMapper::fields(
        arguments.mode, arguments.translationLanguage, arguments.currentSuggestion, arguments.customInstruction);
    validate(arguments, fields, m_maxSelectionUTF16Length);
    // The ID token never travels in the clear to another machine.
    if (!fdn::isSecureOrLoopback(m_endpoint))
        throw Error(Error::Kind::invalidRequest);

    GrammarPolishTransformRequest request;
    request.transcript = arguments.text;
    request.goal = fields.goal;
    request.instruction = fields.instruction;
    request.targetLanguage = fields.targetLanguage;
    request.currentSuggestion = fields.currentSuggestion;
    if (!contextRejected()) {
        if (!arguments.contextBefore.isEmpty())
            request.contextBefore = arguments.contextBefore;
        if (!arguments.contextAfter.isEmpty())
            request.contextAfter = arguments.contextAfter;
    }
    const bool carriesContext = request.contextBefore || request.contextAfter;

    GrammarPolishTransformResponse response;
    bool contextRefused = false;
    try {
        QCoro::Task<GrammarPolishTransformResponse> sending = send(request.encodedJson(), allowsRetry, stop);
        response = co_await std::move(sending);
    } catch (const Error& error) {
        if (error.kind() != Error::Kind::invalidRequest || !carriesContext)
            throw;
        contextRefused = true;
    }
    if (contextRefused) {
        {
            std::lock_guard lock(m_contextLock);
            m_contextRejected = true;
        }
        request.contextBefore.reset();
        request.contextAfter.reset();
        QCoro::Task<GrammarPolishTransformResponse> resending = send(request.encodedJson(), allowsRetry, stop);
        response = co_await std::move(resending);
    }
    co_return suggestionOf(response, arguments.text);
}

} // namespace GrammarPolishKit
