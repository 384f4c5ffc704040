#include "Foundation/http.h"

#include "Foundation/errors.h"
#include "Foundation/io_wait_p.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/thread_pool.h"
#include "Foundation/url_text_p.h"

#include <QHostAddress>
#include <QNetworkAccessManager>

#include <optional>
#include <string>

namespace fdn {

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpError::HttpError(Kind kind, const QString& message, QNetworkReply::NetworkError networkError)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_networkError(networkError)
{
}

HttpBodyTooLargeError::HttpBodyTooLargeError(qint64 limit)
    : std::runtime_error("Response body over " + std::to_string(limit) + " bytes")
    , m_limit(limit)
{
}

HttpClient::HttpClient() : m_owned(std::make_unique<QNetworkAccessManager>()), m_manager(m_owned.get()) {}

HttpClient::HttpClient(QNetworkAccessManager* manager) : m_manager(manager) {}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, std::stop_token stop)
{
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw HttpError(HttpError::Kind::invalidRequest,
                        QStringLiteral("Not an http(s) URL: ") + detail::urlForMessages(request.url));
    if (stop.stop_requested())
        throw CancellationError();
    if (!mayReachLoopbackPeer(request.url))
        throw HttpError(
            HttpError::Kind::network,
            QStringLiteral("Not sent: the listener at %1 is not this user's").arg(detail::urlForMessages(request.url)),
            QNetworkReply::ConnectionRefusedError);

    if (!networkThreadCanCarry(*m_manager))
        throw networkThreadUnavailable();

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                        : QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_manager->sendCustomRequest(networkRequest, request.method, request.body),
        [](QNetworkReply* r) { r->deleteLater(); });

    detail::IoWait io(stop, request.timeout);
    QObject::connect(reply.get(), &QNetworkReply::finished, io.context(), [&io] { io.end(detail::IoEnd::done); });
    // With a cap the body is taken as it arrives, so no more than the cap and one chunk is held.
    QByteArray body;
    bool tooLarge = false;
    if (const std::optional<qint64> limit = request.maxResponseBytes) {
        const auto take = [&, limit = *limit] {
            if (tooLarge)
                return;
            body += reply->readAll();
            if (body.size() > limit) {
                tooLarge = true;
                io.end(detail::IoEnd::failed);
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, io.context(), take);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, io.context(),
                         [&, limit = *limit](qint64, qint64 total) {
            if (total > limit && !tooLarge) {
                tooLarge = true;
                io.end(detail::IoEnd::failed);
            }
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, io.context(), take);
    }
    if (reply->isFinished())
        io.end(detail::IoEnd::done);
    const detail::IoEnd ended = co_await io.wait();
    QObject::disconnect(reply.get(), nullptr, io.context(), nullptr);
    if (ended != detail::IoEnd::done)
        reply->abort();

    if (ended == detail::IoEnd::cancelled)
        throw CancellationError();
    if (tooLarge)
        throw HttpBodyTooLargeError(*request.maxResponseBytes);
    if (ended == detail::IoEnd::timedOut)
        throw HttpError(HttpError::Kind::timedOut,
                        QStringLiteral("No complete response within %1 ms from %2")
                            .arg(request.timeout.count())
                            .arg(detail::urlForMessages(request.url)),
                        QNetworkReply::OperationCanceledError);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpError(HttpError::Kind::network, detail::withoutUrlSecrets(reply->errorString()), reply->error());

    HttpResponse response;
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    response.body = request.maxResponseBytes ? body + reply->readAll() : reply->readAll();
    if (request.maxResponseBytes && response.body.size() > *request.maxResponseBytes)
        throw HttpBodyTooLargeError(*request.maxResponseBytes);
    co_return response;
}

bool networkThreadCanCarry(QNetworkAccessManager& manager)
{
    static const char* const carried = "fdn.networkThreadStarted";
    if (manager.property(carried).toBool())
        return true;
    if (!threadCanStart())
        return false;
    manager.setProperty(carried, true);
    return true;
}

HttpError networkThreadUnavailable()
{
    return HttpError(HttpError::Kind::network,
                     QStringLiteral("Not sent: no thread can start for the network (out of processes)"),
                     QNetworkReply::TemporaryNetworkFailureError);
}

bool isSecureOrLoopback(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

} // namespace fdn
