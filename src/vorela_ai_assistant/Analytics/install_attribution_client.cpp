#include "Analytics/install_attribution_client.h"

#include "Foundation/http.h"
#include "OnlineServices/ProductAnalytics/size_limited_network_access.h"

namespace vorela {
namespace {

const QString kNetworkErrorDomain = QStringLiteral("QNetworkReply.NetworkError");

InstallAttributionError transportFailure(const fdn::HttpError& error)
{
    QNetworkReply::NetworkError code = error.networkError();
    if (error.kind() == fdn::HttpError::Kind::timedOut)
        code = QNetworkReply::TimeoutError;
    else if (error.kind() == fdn::HttpError::Kind::invalidRequest)
        code = QNetworkReply::ProtocolUnknownError;
    return InstallAttributionError(InstallAttributionError::TransportFailed{kNetworkErrorDomain, qint64(code)});
}

// What the log says about a failure, without the address.
QString describe(const fdn::HttpError& error)
{
    switch (error.kind()) {
    case fdn::HttpError::Kind::timedOut:
        return QStringLiteral("timed out");
    case fdn::HttpError::Kind::invalidRequest:
        return QStringLiteral("not an http(s) URL");
    case fdn::HttpError::Kind::network:
        break;
    }
    return QStringLiteral("network error %1").arg(int(error.networkError()));
}

// Built outside the coroutine: g++ 12 miscompiles brace-init lists inside some coroutine bodies.
fdn::HttpRequest attributionRequest(const QUrl& endpoint, QByteArray body, std::chrono::milliseconds timeout)
{
    fdn::HttpRequest request;
    request.url = endpoint;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = timeout;
    return request;
}

InstallAttributionError encodingFailure()
{
    return InstallAttributionError(
        InstallAttributionError::TransportFailed{QStringLiteral("InstallAttributionPayload"), 1});
}

InstallAttributionError rejection(const fdn::Logger& logger, int status)
{
    logger.info(QString(QStringLiteral("Install attribution rejected. status=") + QString::number(status)));
    return InstallAttributionError(InstallAttributionError::RequestFailed{status});
}

InstallAttributionError transportFailure(const fdn::Logger& logger, const fdn::HttpError& error)
{
    logger.info(QString(QStringLiteral("Install attribution transport failed. error=") + describe(error)));
    return transportFailure(error);
}

} // namespace

InstallAttributionClient::InstallAttributionClient(const QUrl& baseURL, std::chrono::milliseconds timeout)
    : m_endpointURL(makeEndpointURL(baseURL))
    , m_timeout(timeout)
    , m_logger(QStringLiteral("com.vorela.ai-assistant.InstallAttributionClient"))
{
}

QUrl InstallAttributionClient::makeEndpointURL(const QUrl& baseURL)
{
    const QString suffix = QStringLiteral("/appInstallDesktop");
    if (!baseURL.isValid())
        return QUrl(baseURL.toString() + suffix);
    QUrl endpoint = baseURL;
    QString path = endpoint.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    endpoint.setPath(path + suffix);
    endpoint.setQuery(QString());
    endpoint.setFragment(QString());
    if (!endpoint.isValid())
        return QUrl(baseURL.toString() + suffix);
    return endpoint;
}

QCoro::Task<int> InstallAttributionClient::send(InstallAttributionPayload payload)
{
    const std::optional<QByteArray> body = payload.encode();
    if (!body) {
        m_logger.error("Install attribution payload failed to encode. error=The DNS time is not a finite number.");
        throw encodingFailure();
    }

    fdn::HttpRequest request = attributionRequest(m_endpointURL, *body, m_timeout);

    Platform::SizeLimitedNetworkAccessManager network(maxResponseBytes);
    fdn::HttpClient http(&network);
    std::optional<InstallAttributionError> failure;
    int status = 0;
    try {
        const fdn::HttpResponse response = co_await http.send(std::move(request));
        status = response.status;
    } catch (const fdn::HttpError& error) {
        failure = transportFailure(m_logger, error);
    }
    if (failure)
        throw *failure;
    if (status >= 200 && status < 300)
        co_return status;
    throw rejection(m_logger, status);
}

} // namespace vorela
