#pragma once
// Puts one support bundle into the object storage at
// "mac-app/support-bundles/<user>/<yyyy>/<MM>/<dd>/<stamp>[-session-<ID>]-bundle-<ID>.zip" (UTC),
// content type "application/zip" and seven metadata entries, streamed from disk. It counts only
// once the service described that object in that bucket with every byte.

#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Platform::ObjectStorage {
class ObjectStorageClient;
}

namespace vorela {

struct SupportBundleUploadPayload
{
    QUuid bundleId;
    QUuid incidentId;
    QString incidentType;
    std::optional<QUuid> sessionId;
    QString userId;
    QDateTime createdAt;
    QString appVersion;
    QString buildNumber;
};

class SupportBundleUploadError : public std::runtime_error
{
public:
    enum class Case { fileNotFound, uploadFailed, authenticationFailed, timedOut, cancelled };

    static SupportBundleUploadError fileNotFound(const QString& path);
    static SupportBundleUploadError uploadFailed(const QString& underlying);
    static SupportBundleUploadError authenticationFailed(const QString& underlying);
    static SupportBundleUploadError timedOut(int seconds);
    static SupportBundleUploadError cancelled();

    Case errorCase() const { return m_case; }
    // "Support bundle ..." and the case's detail.
    const QString& description() const { return m_description; }

private:
    SupportBundleUploadError(Case errorCase, QString description);

    Case m_case;
    QString m_description;
};

struct SupportBundleStoredObject
{
    QString storagePath;
    QString bucket;
};

class SupportBundleUploading
{
public:
    virtual ~SupportBundleUploading() = default;
    // Throws SupportBundleUploadError only. The token goes in the Authorization header only.
    virtual QCoro::Task<SupportBundleStoredObject> upload(QString bundlePath, SupportBundleUploadPayload payload,
                                                          QString idToken) = 0;
};

class SupportBundleUploader final : public SupportBundleUploading
{
public:
    static constexpr int timeoutSeconds = 120;

    // Without a client (no storage configured) every upload fails and nothing leaves.
    explicit SupportBundleUploader(std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> client);

    QCoro::Task<SupportBundleStoredObject> upload(QString bundlePath, SupportBundleUploadPayload payload,
                                                  QString idToken) override;

    // In the user id every "/" and then every ".." becomes "-", so it adds or climbs no folder.
    static QString storagePath(const SupportBundleUploadPayload& payload);
    static std::map<QString, QString> objectMetadata(const SupportBundleUploadPayload& payload);

private:
    std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> m_client;
    fdn::Logger m_logger;
};

} // namespace vorela
