#include "OnlineServices/ProductAnalytics/size_limited_network_access.h"

#include <QNetworkReply>

namespace Platform {

SizeLimitedNetworkAccessManager::SizeLimitedNetworkAccessManager(qint64 maxResponseBytes, QObject* parent)
    : QNetworkAccessManager(parent)
    , m_maxResponseBytes(maxResponseBytes)
{
}

QNetworkReply* SizeLimitedNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                              QIODevice* body)
{
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, body);
    const qint64 limit = m_maxResponseBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit && reply->isRunning())
            reply->abort();
    });
    return reply;
}

} // namespace Platform
