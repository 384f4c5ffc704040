#include "Network/network_monitor.h"

#include "Foundation/errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace vorela::speech {

namespace {

// Far more than the expected page and the excerpt need; a portal's page beyond it is cut.
constexpr qint64 maxBody = 64 * 1024;

ProbeFailure failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return ProbeFailure::cannotReachHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return ProbeFailure::connectionLost;
    default:
        return ProbeFailure::other;
    }
}

QNetworkRequest probeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nothing between us and the page may answer from a cache either.
    request.setRawHeader("Cache-Control", "no-cache, no-store");
    request.setRawHeader("Pragma", "no-cache");
    return request;
}

// Built outside the coroutine: brace lists inside some coroutine bodies miscompile.
ProbeResult answerOf(int status, const QByteArray& body)
{
    return ProbeAnswer{status, body};
}

struct Transfer
{
    QByteArray body;
    bool cut = false;
    bool timedOut = false;
};

class HttpReachabilityProber final : public ReachabilityProber
{
public:
    QCoro::Task<ProbeResult> probe(QUrl url, std::chrono::milliseconds timeout, std::stop_token stop) override
    {
        if (stop.stop_requested())
            throw fdn::CancellationError();
        // Made on the thread that probes, which is the one it must be used on.
        if (!m_manager)
            m_manager = std::make_unique<QNetworkAccessManager>();
        QNetworkReply* reply = m_manager->get(probeRequest(url));
        auto transfer = std::make_shared<Transfer>();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer] {
            const qint64 room = maxBody - transfer->body.size();
            transfer->body.append(reply->read(std::max<qint64>(room, 0)));
            if (transfer->body.size() >= maxBody && !transfer->cut) {
                transfer->cut = true;
                reply->abort();
            }
        });
        // A whole-transfer limit: the reply's own time-out only counts silence.
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, transfer] {
            transfer->timedOut = true;
            reply->abort();
        });
        timer->start(timeout);
        // Queued: the reply may finish inside abort(), and with it this coroutine.
        std::stop_callback onStop(
            stop, [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });
        co_await qCoro(reply).waitForFinished();

        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> release(
            reply, [](QNetworkReply* r) { r->deleteLater(); });
        transfer->body.append(reply->read(std::max<qint64>(maxBody - transfer->body.size(), 0)));
        if (stop.stop_requested())
            throw fdn::CancellationError();
        if (transfer->timedOut)
            co_return ProbeResult(ProbeFailure::connectionLost);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() > 0)
            co_return answerOf(status.toInt(), transfer->body);
        co_return ProbeResult(failureOf(reply->error()));
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace

std::shared_ptr<ReachabilityProber> makeHttpReachabilityProber()
{
    return std::make_shared<HttpReachabilityProber>();
}

} // namespace vorela::speech
