// The HTTP client of the cloud speech service: authorised requests to its three endpoints,
// answered whole or as a stream of fixed-size byte pieces.
#pragma once

#include "Foundation/http.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

class QNetworkAccessManager;

namespace vorela::speech {

// Where a request gets the whole value of its "Authorization" header, scheme word included.
class TokenProviding
{
public:
    virtual ~TokenProviding() = default;
    virtual QCoro::Task<QString> fetchToken() = 0;
};

class HTTPService
{
public:
    enum class Method { get, post };
    enum class Endpoint { synthesis, stream, authSign };
    enum class ContentType { json };

    static QByteArray rawValue(Method method);
    static QByteArray rawValue(ContentType contentType);
    static QString path(Endpoint endpoint);

    class RequestError : public std::runtime_error
    {
    public:
        enum class Case { requestFailed, invalidResponse, authorizationRequired };

        static RequestError requestFailed(int statusCode, std::optional<QString> description);
        static RequestError invalidResponse() { return RequestError(Case::invalidResponse, 0, std::nullopt); }
        static RequestError authorizationRequired()
        {
            return RequestError(Case::authorizationRequired, 0, std::nullopt);
        }

        Case errorCase() const { return m_case; }
        int statusCode() const { return m_statusCode; }
        const std::optional<QString>& description() const { return m_description; }
        QString errorDescription() const;

    private:
        RequestError(Case errorCase, int statusCode, std::optional<QString> description);
        Case m_case;
        int m_statusCode;
        std::optional<QString> m_description;
    };

    // In the order given; each becomes one query item.
    using Parameters = QList<QPair<QString, QString>>;
    using Headers = fdn::HttpHeaders;

    // Bytes of the error answer of a stream kept for its description: reading stops once more
    // than 10,240 are held.
    static constexpr qsizetype streamedErrorBodyLimit = 10241;
    static constexpr qsizetype streamPieceSize = 256;

    // `session` is not owned and must outlive the service; `tokenProvider` may be null.
    HTTPService(QUrl baseURL, QNetworkAccessManager* session, std::shared_ptr<TokenProviding> tokenProvider);
    ~HTTPService();
    HTTPService(const HTTPService&) = delete;
    HTTPService& operator=(const HTTPService&) = delete;

    const QUrl& baseURL() const { return m_baseURL; }
    // The whole-request time-out, and the longest silence of a streamed transfer (60 s).
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The finished request. Throws RequestError::authorizationRequired without a token provider,
    // fdn::HttpError (invalidRequest) for an address that is neither https nor this machine,
    // or the token provider's error.
    QCoro::Task<fdn::HttpRequest> buildRequest(Endpoint endpoint, Method method, ContentType contentType,
                                               Parameters parameters, Headers headers,
                                               std::optional<QByteArray> body) const;

    // The body of a 2xx answer. Throws what buildRequest() throws, fdn::HttpError for the
    // transport, RequestError for any other answer.
    QCoro::Task<QByteArray> performRequest(Endpoint endpoint, Method method, ContentType contentType,
                                           Parameters parameters = {}, Headers headers = {},
                                           std::optional<QByteArray> body = std::nullopt,
                                           std::stop_token stop = {}) const;

    // The body in pieces of 256 bytes (the last one shorter); the stream ends with the transport's
    // error or RequestError. Only building the request throws here. Cancelling the stream ends
    // the transfer.
    QCoro::Task<fdn::AsyncThrowingStream<QByteArray>> performStreamingRequest(
        Endpoint endpoint, Method method, ContentType contentType, Parameters parameters = {}, Headers headers = {},
        std::optional<QByteArray> body = std::nullopt) const;

private:
    QUrl urlFor(Endpoint endpoint, const Parameters& parameters) const;
    fdn::HttpRequest requestWithoutToken(Endpoint endpoint, Method method, ContentType contentType,
                                         const Parameters& parameters) const;
    fdn::AsyncThrowingStream<QByteArray> startStreaming(const fdn::HttpRequest& request) const;

    QUrl m_baseURL;
    QNetworkAccessManager* m_session;
    std::shared_ptr<TokenProviding> m_tokenProvider;
    fdn::Logger m_log;
    std::unique_ptr<fdn::HttpClient> m_client;
    std::chrono::milliseconds m_timeout{60000};
};

// The UTF-8 text of `bytes`, or nothing when they are not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes);

} // namespace vorela::speech
