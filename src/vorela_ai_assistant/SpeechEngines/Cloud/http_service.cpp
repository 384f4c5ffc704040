#include "SpeechEngines/Cloud/http_service.h"

#include "SpeechEngines/Cloud/read_aloud_trace.h"

#include "Foundation/executor.h"
#include "Foundation/loopback_peers.h"
// Qt's error texts quote the whole address, whose query may hold the ID token.
#include "Foundation/url_text_p.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

namespace vorela::speech {

namespace {

const QString httpArea = QStringLiteral("HTTP ");

// One streamed transfer: cuts the body into fixed pieces, or keeps the start of an error answer.
struct Transfer
{
    fdn::ThrowingStreamContinuation<QByteArray> out;
    QPointer<QNetworkReply> reply;
    QByteArray piece;
    QByteArray errorBody;
    std::optional<int> status;
    bool ended = false;

    bool statusFailed() const { return status && (*status < 200 || *status > 299); }

    void readStatus()
    {
        if (status)
            return;
        const QVariant value = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (value.isValid())
            status = value.toInt();
    }

    void end(std::exception_ptr error)
    {
        if (ended)
            return;
        ended = true;
        out.finish(std::move(error));
        // Not from inside the reply's own signal, which it does not expect.
        if (reply && reply->isRunning())
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    void endWithStatus()
    {
        end(std::make_exception_ptr(HTTPService::RequestError::requestFailed(*status, utf8Text(errorBody))));
    }

    void read()
    {
        if (ended || !reply)
            return;
        readStatus();
        if (statusFailed()) {
            errorBody.append(reply->read(HTTPService::streamedErrorBodyLimit - errorBody.size()));
            if (errorBody.size() >= HTTPService::streamedErrorBodyLimit)
                endWithStatus();
            return;
        }
        const QByteArray data = reply->readAll();
        for (char byte : data) {
            if (out.isTerminated()) {
                // The consumer went away: keep nothing, stop the transfer.
                end(nullptr);
                return;
            }
            piece.append(byte);
            if (piece.size() == HTTPService::streamPieceSize) {
                out.yield(piece);
                piece = QByteArray();
                piece.reserve(HTTPService::streamPieceSize);
            }
        }
    }

    void finished()
    {
        if (ended || !reply)
            return;
        readStatus();
        read();
        if (ended)
            return;
        if (statusFailed()) {
            endWithStatus();
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError) {
            const bool timedOut = error == QNetworkReply::TimeoutError
                || error == QNetworkReply::OperationCanceledError;
            const auto kind = timedOut ? fdn::HttpError::Kind::timedOut : fdn::HttpError::Kind::network;
            if (!piece.isEmpty())
                out.yield(std::exchange(piece, QByteArray()));
            end(std::make_exception_ptr(
                fdn::HttpError(kind, fdn::detail::withoutUrlSecrets(reply->errorString()), error)));
            return;
        }
        if (!piece.isEmpty())
            out.yield(std::exchange(piece, QByteArray()));
        end(nullptr);
    }
};

// Trace lines, built outside the coroutine bodies that write them.
QString httpLine(const char* message)
{
    return readAloudTracePrefix(httpArea) + QLatin1String(message);
}

QString sendingLine(HTTPService::Method method, HTTPService::Endpoint endpoint, qsizetype bytes)
{
    return readAloudTracePrefix(httpArea) + QStringLiteral("sending ")
        + QString::fromLatin1(HTTPService::rawValue(method)) + QLatin1Char(' ') + HTTPService::path(endpoint)
        + QStringLiteral(" (") + QString::number(bytes) + QStringLiteral(" bytes)");
}

QString receivedLine(qsizetype bytes, int status)
{
    return readAloudTracePrefix(httpArea) + QStringLiteral("response received - ") + QString::number(bytes)
        + QStringLiteral(" bytes, status ") + QString::number(status);
}

} // namespace

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray HTTPService::rawValue(Method method)
{
    return method == Method::get ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
}

QByteArray HTTPService::rawValue(ContentType)
{
    return QByteArrayLiteral("application/json");
}

QString HTTPService::path(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::synthesis:
        return QStringLiteral("v3/synthesis/get");
    case Endpoint::stream:
        return QStringLiteral("v3/synthesis/stream");
    case Endpoint::authSign:
        return QStringLiteral("v1/auth/sign");
    }
    return {};
}

HTTPService::RequestError::RequestError(Case errorCase, int statusCode, std::optional<QString> description)
    : std::runtime_error([&] {
        switch (errorCase) {
        case Case::requestFailed:
            return QString(QStringLiteral("Request failed (") + QString::number(statusCode) + QStringLiteral("): ")
                           + description.value_or(QStringLiteral("Unknown")))
                .toStdString();
        case Case::invalidResponse:
            return std::string("Invalid server response.");
        case Case::authorizationRequired:
            return std::string("Authentication required.");
        }
        return std::string();
    }())
    , m_case(errorCase)
    , m_statusCode(statusCode)
    , m_description(std::move(description))
{
}

HTTPService::RequestError HTTPService::RequestError::requestFailed(int statusCode, std::optional<QString> description)
{
    return RequestError(Case::requestFailed, statusCode, std::move(description));
}

QString HTTPService::RequestError::errorDescription() const
{
    return QString::fromStdString(what());
}

HTTPService::HTTPService(QUrl baseURL, QNetworkAccessManager* session, std::shared_ptr<TokenProviding> tokenProvider)
    : m_baseURL(std::move(baseURL))
    , m_session(session)
    , m_tokenProvider(std::move(tokenProvider))
    , m_log(QStringLiteral("AudioService.HTTP"))
    , m_client(std::make_unique<fdn::HttpClient>(session))
{
}

HTTPService::~HTTPService() = default;

QUrl HTTPService::urlFor(Endpoint endpoint, const Parameters& parameters) const
{
    QUrl url = m_baseURL;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path(endpoint));
    if (!parameters.isEmpty()) {
        // Encoded here, "+" included, which a query would otherwise carry as a space.
        QByteArray query;
        for (const auto& [name, value] : parameters) {
            if (!query.isEmpty())
                query += '&';
            query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        QUrl withQuery = url;
        withQuery.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        if (withQuery.isValid())
            url = withQuery;
    }
    return url;
}

fdn::HttpRequest HTTPService::requestWithoutToken(Endpoint endpoint, Method method, ContentType contentType,
                                                  const Parameters& parameters) const
{
    fdn::HttpRequest request;
    request.url = urlFor(endpoint, parameters);
    // Tokens travel in the header and, for the sign exchange, in the query: never in the clear.
    if (!fdn::isSecureOrLoopback(request.url))
        throw fdn::HttpError(
            fdn::HttpError::Kind::invalidRequest,
            QStringLiteral("Not an https address: ")
                + request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment));
    request.timeout = m_timeout;
    request.method = rawValue(method);
    request.headers.append({QByteArrayLiteral("Content-Type"), rawValue(contentType)});
    if (!m_tokenProvider)
        throw RequestError::authorizationRequired();
    return request;
}

namespace {

void completeRequest(fdn::HttpRequest& request, const QString& authorization, const HTTPService::Headers& headers,
                     const std::optional<QByteArray>& body)
{
    request.headers.append({QByteArrayLiteral("Authorization"), authorization.toUtf8()});
    // Extra headers come last and replace one of the same name.
    for (const auto& [name, value] : headers) {
        request.headers.removeIf([&header = name](const QPair<QByteArray, QByteArray>& existing) {
            return existing.first.compare(header, Qt::CaseInsensitive) == 0;
        });
        request.headers.append({name, value});
    }
    if (body)
        request.body = *body;
}

} // namespace

QCoro::Task<fdn::HttpRequest> HTTPService::buildRequest(Endpoint endpoint, Method method, ContentType contentType,
                                                        Parameters parameters, Headers headers,
                                                        std::optional<QByteArray> body) const
{
    fdn::HttpRequest request = requestWithoutToken(endpoint, method, contentType, parameters);
    const bool tracing = m_log.isEnabled(fdn::LogLevel::debug);
    if (tracing)
        m_log.debug(httpLine("acquiring auth token..."));
    const QString token = co_await m_tokenProvider->fetchToken();
    if (tracing)
        m_log.debug(httpLine("auth token acquired"));
    completeRequest(request, token, headers, body);
    co_return request;
}

QCoro::Task<QByteArray> HTTPService::performRequest(Endpoint endpoint, Method method, ContentType contentType,
                                                    Parameters parameters, Headers headers,
                                                    std::optional<QByteArray> body, std::stop_token stop) const
{
    fdn::HttpRequest request = co_await buildRequest(endpoint, method, contentType, std::move(parameters),
                                                     std::move(headers), std::move(body));
    const bool tracing = m_log.isEnabled(fdn::LogLevel::debug);
    if (tracing)
        m_log.debug(sendingLine(method, endpoint, request.body.size()));
    const fdn::HttpResponse response = co_await m_client->send(std::move(request), std::move(stop));
    if (tracing)
        m_log.debug(receivedLine(response.body.size(), response.status));
    if (response.status <= 0)
        throw RequestError::invalidResponse();
    if (!response.isSuccess())
        throw RequestError::requestFailed(response.status, utf8Text(response.body));
    co_return response.body;
}

QCoro::Task<fdn::AsyncThrowingStream<QByteArray>> HTTPService::performStreamingRequest(
    Endpoint endpoint, Method method, ContentType contentType, Parameters parameters, Headers headers,
    std::optional<QByteArray> body) const
{
    fdn::HttpRequest request = co_await buildRequest(endpoint, method, contentType, std::move(parameters),
                                                     std::move(headers), std::move(body));
    co_return startStreaming(request);
}

fdn::AsyncThrowingStream<QByteArray> HTTPService::startStreaming(const fdn::HttpRequest& request) const
{
    auto [stream, continuation] = fdn::makeThrowingStream<QByteArray>();
    if (!fdn::mayReachLoopbackPeer(request.url)) {
        continuation.finish(std::make_exception_ptr(
            fdn::HttpError(fdn::HttpError::Kind::network, QStringLiteral("Not sent: the listener is not this user's"),
                           QNetworkReply::ConnectionRefusedError)));
        return std::move(stream);
    }

    if (!fdn::networkThreadCanCarry(*m_session)) {
        continuation.finish(std::make_exception_ptr(fdn::networkThreadUnavailable()));
        return std::move(stream);
    }

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A transfer may run long; what is bounded is the silence between bytes.
    networkRequest.setTransferTimeout(static_cast<int>(m_timeout.count()));
    QNetworkReply* reply = m_session->sendCustomRequest(networkRequest, request.method, request.body);

    auto transfer = std::make_shared<Transfer>();
    transfer->out = continuation;
    transfer->reply = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [transfer] { transfer->read(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [transfer, reply] {
        transfer->finished();
        reply->deleteLater();
    });
    QPointer<QNetworkReply> guarded(reply);
    std::shared_ptr<fdn::Executor> executor = fdn::Executor::currentShared();
    if (!executor)
        executor = fdn::mainExecutor().shared_from_this();
    // Runs on whichever thread ends the stream; the reply belongs to this one.
    continuation.onTermination([guarded, executor](fdn::Termination reason) {
        if (reason != fdn::Termination::Cancelled)
            return;
        executor->post([guarded] {
            if (guarded && guarded->isRunning())
                guarded->abort();
        });
    });
    return std::move(stream);
}

} // namespace vorela::speech
