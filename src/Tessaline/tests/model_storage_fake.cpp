#include "model_storage_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

namespace Tessaline::testing {

ModelStorageFake::ModelStorageFake(QString bucket) : m_bucket(std::move(bucket))
{
    // The object name is one encoded path segment; a route with an argument refuses its "%2F".
    server().setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        const QString path = request.url().path(QUrl::FullyEncoded);
        const QString prefix = QStringLiteral("/v0/b/") + m_bucket + QStringLiteral("/o/");
        const QUrlQuery query(request.url());
        std::unique_lock lock(m_lock);
        const auto object = m_objects.constFind(QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8()));
        if (!path.startsWith(prefix) || path.mid(prefix.size()).contains(QLatin1Char('/'))
            || object == m_objects.constEnd() || query.queryItemValue(QStringLiteral("alt")) != QStringLiteral("media")
            || query.queryItemValue(QStringLiteral("token")) != object->token) {
            lock.unlock();
            responder.write(QByteArrayLiteral("{\"error\":{\"code\":404}}"), "application/json",
                            QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        const Object answer = *object;
        lock.unlock();
        responder.write(answer.body, "application/octet-stream",
                        static_cast<QHttpServerResponder::StatusCode>(answer.status));
    });
}

void ModelStorageFake::put(const QString& objectName, const QByteArray& body, const QString& token, int status)
{
    std::lock_guard lock(m_lock);
    m_objects.insert(objectName, Object{body, token, status});
}

QUrl ModelStorageFake::downloadUrl(const QString& objectName, const QString& token) const
{
    QString text = baseUrl().toString(QUrl::FullyEncoded) + QStringLiteral("v0/b/") + m_bucket + QStringLiteral("/o/")
        + QString::fromLatin1(QUrl::toPercentEncoding(objectName)) + QStringLiteral("?alt=media&token=") + token;
    return QUrl(text, QUrl::StrictMode);
}

QString ModelStorageFake::host() const
{
    return baseUrl().authority();
}

} // namespace Tessaline::testing
