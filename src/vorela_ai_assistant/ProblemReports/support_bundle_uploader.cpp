#include "ProblemReports/support_bundle_uploader.h"

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include <QFileInfo>
#include <QTimeZone>

namespace vorela {

namespace {

using Platform::ObjectStorage::ObjectStorageError;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

SupportBundleUploadError::SupportBundleUploadError(Case errorCase, QString description)
    : std::runtime_error(description.toStdString())
    , m_case(errorCase)
    , m_description(std::move(description))
{
}

SupportBundleUploadError SupportBundleUploadError::fileNotFound(const QString& path)
{
    return {Case::fileNotFound, QStringLiteral("Support bundle not found at ") + path};
}
SupportBundleUploadError SupportBundleUploadError::uploadFailed(const QString& underlying)
{
    return {Case::uploadFailed, QStringLiteral("Support bundle upload failed: ") + underlying};
}
SupportBundleUploadError SupportBundleUploadError::authenticationFailed(const QString& underlying)
{
    return {Case::authenticationFailed, QStringLiteral("Support bundle authentication failed: ") + underlying};
}
SupportBundleUploadError SupportBundleUploadError::timedOut(int seconds)
{
    return {Case::timedOut,
            QStringLiteral("Support bundle upload timed out after ") + QString::number(seconds)
                + QStringLiteral(" seconds")};
}
SupportBundleUploadError SupportBundleUploadError::cancelled()
{
    return {Case::cancelled, QStringLiteral("Support bundle upload was cancelled")};
}

SupportBundleUploader::SupportBundleUploader(std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> client)
    : m_client(std::move(client))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.SupportBundleUploader"))
{
}

QString SupportBundleUploader::storagePath(const SupportBundleUploadPayload& payload)
{
    QString user = payload.userId;
    user.replace(QLatin1Char('/'), QLatin1Char('-'));
    user.replace(QStringLiteral(".."), QStringLiteral("-"));
    const QDateTime utc = payload.createdAt.toTimeZone(QTimeZone::utc());
    const QDate date = utc.date();
    QString name = utc.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (payload.sessionId)
        name += QStringLiteral("-session-") + idText(*payload.sessionId);
    name += QStringLiteral("-bundle-") + idText(payload.bundleId) + QStringLiteral(".zip");
    return QStringLiteral("mac-app/support-bundles/%1/%2/%3/%4/%5")
        .arg(user)
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(name);
}

std::map<QString, QString> SupportBundleUploader::objectMetadata(const SupportBundleUploadPayload& payload)
{
    return {
        {QStringLiteral("bundleId"), idText(payload.bundleId)},
        {QStringLiteral("incidentId"), idText(payload.incidentId)},
        {QStringLiteral("incidentType"), payload.incidentType},
        {QStringLiteral("sessionId"), payload.sessionId ? idText(*payload.sessionId) : QString()},
        {QStringLiteral("createdAt"),
         payload.createdAt.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"))},
        {QStringLiteral("appVersion"), payload.appVersion},
        {QStringLiteral("buildNumber"), payload.buildNumber},
    };
}

QCoro::Task<SupportBundleStoredObject> SupportBundleUploader::upload(QString bundlePath,
                                                                     SupportBundleUploadPayload payload,
                                                                     QString idToken)
{
    if (!QFileInfo(bundlePath).isFile())
        throw SupportBundleUploadError::fileNotFound(bundlePath);
    if (!m_client)
        throw SupportBundleUploadError::uploadFailed(QStringLiteral("No report storage is configured"));
    const QString path = storagePath(payload);
    Platform::ObjectStorage::ObjectUpload put{path, bundlePath, QStringLiteral("application/zip"),
                                              objectMetadata(payload), std::move(idToken)};
    try {
        QCoro::Task<void> sending = m_client->putFile(std::move(put));
        co_await std::move(sending);
    } catch (const ObjectStorageError& e) {
        if (e.code() == ObjectStorageError::unauthenticated || e.code() == ObjectStorageError::unauthorized)
            throw SupportBundleUploadError::authenticationFailed(e.description());
        if (e.code() == ObjectStorageError::retryLimitExceeded)
            throw SupportBundleUploadError::timedOut(timeoutSeconds);
        throw SupportBundleUploadError::uploadFailed(e.description());
    } catch (const std::exception& e) {
        throw SupportBundleUploadError::uploadFailed(QString::fromUtf8(e.what()));
    }
    // The path holds the user id: the log names the bundle only.
    m_logger.info(QStringLiteral("Uploaded support bundle ") + idText(payload.bundleId));
    co_return SupportBundleStoredObject{path, m_client->location().bucket};
}

} // namespace vorela
