#pragma once
// Failed dictations kept as failure reports (manifest, session log, audio) and uploaded when the
// user allows sharing, with retries on a schedule until they succeed or are abandoned. No
// operation fails towards its caller; each may run on any thread.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <optional>

namespace vorela {

// The record of one failed dictation session, kept as its report folder's manifest.
struct DictationFailureReport
{
    // Facts about the application and the session, fixed when the report is made.
    struct ReportMetadata
    {
        // This system's version, "major.minor.patch"; the key keeps its historical name.
        QString macOSVersion;
        // "?" when unknown.
        QString appVersion;
        QString buildNumber;
        QString engine;
        // The failure reporter writes "processed".
        QString sessionMode;
        // Seconds of recording; none without a recording session.
        std::optional<double> sessionDuration;
        std::int64_t chunkCount = 0;
        std::optional<QString> targetApp;
        std::optional<QString> targetBundleId;

        friend bool operator==(const ReportMetadata&, const ReportMetadata&) = default;
    };
    // Where the report stands in the upload cycle; stored as the case's name.
    enum class UploadStatus { pending, uploading, uploaded, failed, abandoned };

    // Names the report's folder and zip.
    QUuid reportId;
    QUuid sessionId;
    // The signed-in user's id, or "anonymous".
    QString userId;
    QDateTime createdAt;
    // The error's description, scrubbed.
    QString failureReason;
    // The error's concrete type, without namespaces.
    QString errorType;
    ReportMetadata metadata;
    UploadStatus uploadStatus = UploadStatus::pending;
    // Failed attempts so far; a successful upload leaves it as it was.
    std::int64_t uploadAttempts = 0;
    std::optional<QDateTime> lastUploadAttempt;
    // The earliest moment a retry pass may try again.
    std::optional<QDateTime> nextRetryAfter;

    friend bool operator==(const DictationFailureReport&, const DictationFailureReport&) = default;
};

class DictationFailureReportServiceProtocol
{
public:
    virtual ~DictationFailureReportServiceProtocol() = default;

    // Stores one report and, when sharing is allowed, tries its upload at once.
    virtual QCoro::Task<void> reportFailure(QUuid sessionId, QString userId, std::exception_ptr error,
                                            std::optional<QByteArray> sessionLogData, QStringList audioChunkPaths,
                                            DictationFailureReport::ReportMetadata metadata) = 0;
    // One pass over every report that is due.
    virtual QCoro::Task<void> retryPendingUploads() = 0;
    // Unless it already runs.
    virtual QCoro::Task<void> startPeriodicRetry() = 0;
    virtual QCoro::Task<void> stopPeriodicRetry() = 0;
    // Removes reports older than the retention.
    virtual QCoro::Task<void> cleanupOldReports() = 0;
};

} // namespace vorela
