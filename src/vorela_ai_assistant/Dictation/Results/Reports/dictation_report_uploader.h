#pragma once
// Puts one failure report's zip into the object storage at
// "mac-app/dictation-reports/<user>/<ID>.zip", with its content type and seven metadata entries.
// A later upload of the same report goes to the same object.

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>

namespace Platform::ObjectStorage {
class ObjectStorageClient;
}

namespace vorela {

class DictationReportUploadError : public std::runtime_error
{
public:
    enum class Case { fileNotFound, uploadFailed, authenticationFailed };

    static DictationReportUploadError fileNotFound(const QString& path);
    static DictationReportUploadError uploadFailed(const QString& underlying);
    static DictationReportUploadError authenticationFailed(const QString& underlying);

    Case errorCase() const { return m_case; }
    const QString& message() const { return m_message; }

private:
    DictationReportUploadError(Case errorCase, QString message);

    Case m_case;
    QString m_message;
};

class DictationReportUploading
{
public:
    virtual ~DictationReportUploading() = default;
    // Throws DictationReportUploadError only.
    virtual QCoro::Task<void> upload(QString zipPath, DictationFailureReport report, QString idToken) = 0;
};

class DictationReportUploader final : public DictationReportUploading
{
public:
    // Logs under "com.vorela.ai-assistant.DictationReportUploader" unless given a logger. Without
    // a client (no storage configured) every upload fails.
    explicit DictationReportUploader(std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> client,
                                     std::optional<fdn::Logger> logger = std::nullopt);

    QCoro::Task<void> upload(QString zipPath, DictationFailureReport report, QString idToken) override;

    // In the user id every "/" and then every ".." becomes "-".
    static QString objectPath(const DictationFailureReport& report);
    // "sessionId", "errorType", "engine", "createdAt", "failureReason" (its first 500
    // characters), "appVersion", "macOS".
    static std::map<QString, QString> objectMetadata(const DictationFailureReport& report);

private:
    std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> m_client;
    fdn::Logger m_logger;
};

} // namespace vorela
