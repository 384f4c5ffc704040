#pragma once
// Failure reports on disk: "reports"/<ID>/ with "manifest.json", "session.log" and "audio"/, and
// on demand "reports"/<ID>.zip beside the folder. Operations run one at a time; every failure is
// a DictationReportStorageError.

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace vorela {

class DictationReportStorageError : public std::runtime_error
{
public:
    enum class Case {
        directoryCreationFailed,
        diskFull,
        permissionDenied,
        writeFailed,
        readFailed,
        deleteFailed,
        reportNotFound,
        zipFailed,
        fileCopyFailed,
        fileCopyDiskFull,
        fileCopyPermissionDenied,
    };

    static DictationReportStorageError directoryCreationFailed(const QString& path, const QString& underlying);
    static DictationReportStorageError diskFull(const QString& path);
    static DictationReportStorageError permissionDenied(const QString& path);
    static DictationReportStorageError writeFailed(const QString& path, const QString& underlying);
    static DictationReportStorageError readFailed(const QString& path, const QString& underlying);
    static DictationReportStorageError deleteFailed(const QString& path, const QString& underlying);
    static DictationReportStorageError reportNotFound(const QUuid& reportId);
    static DictationReportStorageError zipFailed(const QString& underlying);
    static DictationReportStorageError fileCopyFailed(const QString& source, const QString& destination,
                                                      const QString& underlying);
    static DictationReportStorageError fileCopyDiskFull(const QString& source, const QString& destination);
    static DictationReportStorageError fileCopyPermissionDenied(const QString& source, const QString& destination);

    Case errorCase() const { return m_case; }
    // The user-facing description.
    const QString& message() const { return m_message; }

private:
    DictationReportStorageError(Case errorCase, QString message);

    Case m_case;
    QString m_message;
};

class DictationReportStorageProtocol
{
public:
    virtual ~DictationReportStorageProtocol() = default;

    virtual QCoro::Task<void> createReport(DictationFailureReport report, std::optional<QByteArray> sessionLogData,
                                           QStringList audioChunkPaths) = 0;
    // Replaces the manifest of a stored report.
    virtual QCoro::Task<void> updateReport(DictationFailureReport report) = 0;
    virtual QCoro::Task<void> deleteReport(DictationFailureReport report) = 0;
    // Due now: pending; failed with no or a passed retry time; and uploading when that attempt
    // was not started by this process (it was cut off), so it goes again to the same object.
    virtual QCoro::Task<std::vector<DictationFailureReport>> pendingReports() = 0;
    virtual QCoro::Task<std::vector<DictationFailureReport>> listAllReports() = 0;
    // The number deleted.
    virtual QCoro::Task<int> deleteReportsOlderThan(int days) = 0;
    // The zip's path.
    virtual QCoro::Task<QString> createZipArchive(DictationFailureReport report) = 0;
    // Zips (and their temporary files) that no attempt of this process made: a process that
    // ended mid-attempt leaves them. The number removed.
    virtual QCoro::Task<int> removeLeftoverArchives() = 0;
};

class DictationReportStorage final : public DictationReportStorageProtocol
{
public:
    // Manifests larger than this are never read: they are skipped as corrupt.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;

    // Logs under "com.vorela.ai-assistant.DictationReportStorage" unless given a logger.
    // Report dates and ages are read off `clock`, which must outlive the storage.
    explicit DictationReportStorage(QString baseDirectory, std::optional<fdn::Logger> logger = std::nullopt,
                                    fdn::Clock& clock = fdn::defaultClock());

    QCoro::Task<void> createReport(DictationFailureReport report, std::optional<QByteArray> sessionLogData,
                                   QStringList audioChunkPaths) override;
    QCoro::Task<void> updateReport(DictationFailureReport report) override;
    QCoro::Task<void> deleteReport(DictationFailureReport report) override;
    QCoro::Task<std::vector<DictationFailureReport>> pendingReports() override;
    QCoro::Task<std::vector<DictationFailureReport>> listAllReports() override;
    QCoro::Task<int> deleteReportsOlderThan(int days) override;
    QCoro::Task<QString> createZipArchive(DictationFailureReport report) override;
    QCoro::Task<int> removeLeftoverArchives() override;

    const QString& baseDirectory() const { return m_base; }
    QString reportsDirectory() const;
    QString reportDirectory(const QUuid& reportId) const;
    QString zipPath(const QUuid& reportId) const;

private:
    void createReportNow(const DictationFailureReport& report, const std::optional<QByteArray>& sessionLogData,
                         const QStringList& audioChunkPaths);
    void updateReportNow(const DictationFailureReport& report);
    void deleteReportNow(const QUuid& reportId);
    std::vector<DictationFailureReport> listAllReportsNow();
    std::vector<DictationFailureReport> pendingReportsNow();
    int deleteReportsOlderThanNow(int days);
    QString createZipArchiveNow(const QUuid& reportId);
    void writeManifest(const DictationFailureReport& report, const QString& folder);
    void noteStatus(const DictationFailureReport& report);
    int removeLeftoverArchivesNow();

    QString m_base;
    fdn::Logger m_logger;
    fdn::Clock& m_clock;
    std::recursive_mutex m_mutex;
    // Reports this process marked uploading, and zips it made.
    QSet<QUuid> m_uploadingHere;
    QSet<QUuid> m_zipsHere;
};

} // namespace vorela
