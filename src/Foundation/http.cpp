#include "Foundation/http.h"

#include "Foundation/errors.h"
#include "Foundation/io_wait_p.h"
#include "Foundation/url_text_p.h"

#include <QHostAddress>
#include <QNetworkAccessManager>

#include <optional>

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

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_manager->sendCustomRequest(networkRequest, request.method, request.body),
        [](QNetworkReply* r) { r->deleteLater(); });

    detail::IoWait io(stop, request.timeout);
    QObject::connect(reply.get(), &QNetworkReply::finished, io.context(), [&io] { io.end(detail::IoEnd::done); });
    if (reply->isFinished())
        io.end(detail::IoEnd::done);
    const detail::IoEnd ended = co_await io.wait();
    QObject::disconnect(reply.get(), nullptr, io.context(), nullptr);
    if (ended != detail::IoEnd::done)
        reply->abort();

    if (ended == detail::IoEnd::cancelled)
        throw CancellationError();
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
    response.body = reply->readAll();
    co_return response;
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
