#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include "OnlineServices/ObjectStorage/object_storage_client_p.h"

#include "Foundation/http.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/numbers.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace Platform::ObjectStorage {

namespace {

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0);
}

// Qt's own error texts hold the request's address; the error's name does not.
QString networkErrorName(QNetworkReply::NetworkError error)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(static_cast<int>(error));
}

} // namespace

std::optional<ObjectStorageError> uploadAnswerError(int code, const QByteArray& body, const QString& objectPath)
{
    return uploadAnswerError(code, body, ExpectedObject{objectPath, QString(), -1});
}

std::optional<ObjectStorageError> uploadAnswerError(int code, const QByteArray& body, const ExpectedObject& expected)
{
    if (code == 401)
        return ObjectStorageError(ObjectStorageError::unauthenticated,
                                  QStringLiteral("The storage service did not accept the sign-in (HTTP 401)"));
    if (code == 403)
        return ObjectStorageError(ObjectStorageError::unauthorized,
                                  QStringLiteral("The storage service refused the upload (HTTP 403)"));
    if (code < 200 || code >= 300)
        return ObjectStorageError(ObjectStorageError::unknown,
                                  QStringLiteral("The storage service answered HTTP ") + QString::number(code));
    // A portal or proxy can answer 200 with a page of its own: only the service's description of
    // the stored object counts.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (answer.value(QStringLiteral("name")).toString() != expected.name)
        return ObjectStorageError(ObjectStorageError::unknown,
                                  QStringLiteral("The storage service's answer does not name the stored object"));
    if (!expected.bucket.isEmpty() && answer.value(QStringLiteral("bucket")).toString() != expected.bucket)
        return ObjectStorageError(ObjectStorageError::unknown,
                                  QStringLiteral("The storage service's answer names another bucket"));
    if (expected.size >= 0) {
        // The service writes the size as a decimal text.
        const QJsonValue size = answer.value(QStringLiteral("size"));
        const auto number = size.isDouble() ? fdn::truncatedInt64(size.toDouble()) : std::nullopt;
        bool ok = number.has_value();
        const qint64 stored = size.isDouble() ? number.value_or(0) : size.toString().toLongLong(&ok);
        if (!ok || stored != expected.size)
            return ObjectStorageError(ObjectStorageError::unknown,
                                      QStringLiteral("The storage service's answer gives another size"));
    }
    return std::nullopt;
}

std::optional<ObjectStorageLocation> ObjectStorageLocation::forHost(const QString& host, const QString& bucket)
{
    if (host.trimmed().isEmpty() || bucket.trimmed().isEmpty())
        return std::nullopt;
    const QUrl endpoint(QStringLiteral("https://") + host.trimmed(), QUrl::StrictMode);
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return std::nullopt;
    return ObjectStorageLocation{endpoint, bucket.trimmed()};
}

ObjectStorageError::ObjectStorageError(Code code, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_code(code)
    , m_description(description)
{
}

ObjectStorageClient::ObjectStorageClient(ObjectStorageLocation location, ObjectStorageTimeouts timeouts)
    : m_location(std::move(location))
    , m_timeouts(timeouts)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ObjectStorageClient::~ObjectStorageClient() = default;

QCoro::Task<void> ObjectStorageClient::putFile(ObjectUpload upload)
{
    if (!fdn::isSecureOrLoopback(m_location.endpoint) || m_location.bucket.isEmpty())
        throw ObjectStorageError(ObjectStorageError::invalidArgument,
                                 QStringLiteral("The storage location is not a secure address"));
    if (!fdn::mayReachLoopbackPeer(m_location.endpoint))
        throw ObjectStorageError(ObjectStorageError::invalidArgument,
                                 QStringLiteral("No listener of this user's at the storage address on this machine"));
    if (upload.objectPath.isEmpty())
        throw ObjectStorageError(ObjectStorageError::invalidArgument, QStringLiteral("The object has no name"));
    auto* file = new QFile(upload.filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        throw ObjectStorageError(ObjectStorageError::invalidArgument, QStringLiteral("The file cannot be read"));
    }
    const qint64 fileSize = file->size();

    QUrl url = m_location.endpoint;
    url.setPath(url.path() + QStringLiteral("/v0/b/") + m_location.bucket + QStringLiteral("/o"));
    url.setQuery(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(upload.objectPath)),
                 QUrl::StrictMode);

    QJsonObject metadata;
    for (const auto& [key, value] : upload.metadata)
        metadata.insert(key, value);
    const QJsonObject description{{QStringLiteral("name"), upload.objectPath},
                                  {QStringLiteral("contentType"), upload.contentType},
                                  {QStringLiteral("metadata"), metadata}};

    auto* parts = new QHttpMultiPart(QHttpMultiPart::RelatedType);
    file->setParent(parts);
    QHttpPart descriptionPart;
    descriptionPart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    descriptionPart.setBody(QJsonDocument(description).toJson(QJsonDocument::Compact));
    parts->append(descriptionPart);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, upload.contentType);
    filePart.setBodyDevice(file);
    parts->append(filePart);

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + upload.idToken.toUtf8());
    request.setTransferTimeout(0);

    QPointer<QNetworkReply> reply = m_network->post(request, parts);
    parts->setParent(reply);

    enum class Ending { answered, stalled, tooLong };
    // From the event loop: an abort finishes the reply at once, and the awaiting frame, timers
    // included, must not end inside a timer's own signal.
    const auto abortLater = [reply] {
        if (reply)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    Ending ending = Ending::answered;
    QTimer stalled;
    stalled.setSingleShot(true);
    QTimer tooLong;
    tooLong.setSingleShot(true);
    QObject::connect(&stalled, &QTimer::timeout, reply, [&] {
        ending = Ending::stalled;
        abortLater();
    });
    QObject::connect(&tooLong, &QTimer::timeout, reply, [&] {
        ending = Ending::tooLong;
        abortLater();
    });
    const auto progressed = [&stalled, this] { stalled.start(m_timeouts.withoutProgress); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &stalled, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &stalled, progressed);
    stalled.start(m_timeouts.withoutProgress);
    tooLong.start(m_timeouts.total);

    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    stalled.stop();
    tooLong.stop();
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                         [](QNetworkReply* r) { r->deleteLater(); });

    if (ending == Ending::stalled)
        throw ObjectStorageError(ObjectStorageError::retryLimitExceeded,
                                 QStringLiteral("The upload made no progress for ")
                                     + seconds(m_timeouts.withoutProgress) + QStringLiteral(" s"));
    if (ending == Ending::tooLong)
        throw ObjectStorageError(ObjectStorageError::retryLimitExceeded,
                                 QStringLiteral("The upload took longer than ") + seconds(m_timeouts.total)
                                     + QStringLiteral(" s"));
    const QVariant status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ObjectStorageError(ObjectStorageError::unknown,
                                 QStringLiteral("No answer from the storage service (")
                                     + networkErrorName(owned->error()) + QLatin1Char(')'));
    if (auto error = uploadAnswerError(status.toInt(), owned->readAll(),
                                       ExpectedObject{upload.objectPath, m_location.bucket, fileSize}))
        throw *error;
}

} // namespace Platform::ObjectStorage
