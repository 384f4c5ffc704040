#include "Dictation/Results/Reports/dictation_failure_report_service.h"

#include "DictationSession/session_values.h"
#include "LoggingSupport/log_message_scrubber.h"

#include "Foundation/attempt.h"
#include "Foundation/clock.h"
#include "Foundation/type_name.h"

#include <QFile>

namespace vorela {

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// What any failure of the storage, the token source or the uploader says of itself.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DictationReportStorageError& e) {
        return e.message();
    } catch (const DictationReportUploadError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString failureDescription(const std::exception_ptr& error)
{
    return error ? SessionErrorValue(error).text() : QStringLiteral("unknown error");
}

QString failureTypeName(const std::exception_ptr& error)
{
    QString name = QStringLiteral("Error");
    if (!error)
        return name;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        name = fdn::typeName(typeid(e));
    } catch (...) {
    }
    if (const auto cut = name.lastIndexOf(QStringLiteral("::")); cut >= 0)
        name = name.mid(cut + 2);
    return name;
}

std::chrono::seconds DictationFailureReportService::retryDelay(std::int64_t failures)
{
    using namespace std::chrono_literals;
    // A count below 1 only comes from a hand-edited manifest: it waits like the first failure.
    if (failures <= 1)
        return 300s;
    if (failures == 2)
        return 1800s;
    if (failures == 3)
        return 3600s;
    if (failures == 4)
        return 10800s;
    return 21600s;
}

std::shared_ptr<DictationFailureReportService> DictationFailureReportService::make(
    std::shared_ptr<DictationReportStorageProtocol> storage, std::shared_ptr<DictationReportUploading> uploader,
    IdTokenSource getIdToken, ShareCheck isShareEnabled, std::optional<fdn::Logger> logger, fdn::Clock& clock)
{
    return std::make_shared<DictationFailureReportService>(
        Token{}, std::move(storage), std::move(uploader), std::move(getIdToken), std::move(isShareEnabled),
        logger.value_or(fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationFailureReportService"))), clock);
}

DictationFailureReportService::DictationFailureReportService(Token,
                                                             std::shared_ptr<DictationReportStorageProtocol> storage,
                                                             std::shared_ptr<DictationReportUploading> uploader,
                                                             IdTokenSource getIdToken, ShareCheck isShareEnabled,
                                                             fdn::Logger logger, fdn::Clock& clock)
    : m_storage(std::move(storage))
    , m_uploader(std::move(uploader))
    , m_getIdToken(std::move(getIdToken))
    , m_isShareEnabled(std::move(isShareEnabled))
    , m_logger(std::move(logger))
    , m_clock(clock)
{
}

DictationFailureReportService::~DictationFailureReportService()
{
    m_periodicRetry.cancel();
}

QCoro::Task<void> DictationFailureReportService::reportFailure(QUuid sessionId, QString userId,
                                                               std::exception_ptr error,
                                                               std::optional<QByteArray> sessionLogData,
                                                               QStringList audioChunkPaths,
                                                               DictationFailureReport::ReportMetadata metadata)
{
    DictationFailureReport report;
    report.reportId = QUuid::createUuid();
    report.sessionId = sessionId;
    report.userId = std::move(userId);
    report.createdAt = m_clock.wallNow();
    // The text leaves the machine with the report.
    report.failureReason = LoggingSupport::LogMessageScrubber::scrub(failureDescription(error));
    report.errorType = failureTypeName(error);
    report.metadata = std::move(metadata);

    auto creatingCall = [&] { return m_storage->createReport(report, std::move(sessionLogData), audioChunkPaths); };
    std::exception_ptr failure = co_await fdn::attempt(creatingCall);
    if (failure) {
        m_logger.error(QStringLiteral("Failed to create failure report: ") + describe(failure));
        co_return;
    }
    QCoro::Task<bool> asking = m_isShareEnabled();
    const bool sharing = co_await std::move(asking);
    if (!sharing) {
        m_logger.info(QStringLiteral("Remote sharing disabled - report ") + idText(report.reportId)
                      + QStringLiteral(" stored locally only."));
        co_return;
    }
    QCoro::Task<void> attempt = attemptUpload(report);
    co_await std::move(attempt);
}

QCoro::Task<void> DictationFailureReportService::retryPendingUploads()
{
    // Zips a cut-off attempt of an earlier run left behind.
    if (!m_leftoversRemoved) {
        m_leftoversRemoved = true;
        QCoro::Task<int> removing = m_storage->removeLeftoverArchives();
        co_await std::move(removing);
    }
    QCoro::Task<bool> asking = m_isShareEnabled();
    const bool sharing = co_await std::move(asking);
    if (!sharing)
        co_return;
    std::vector<DictationFailureReport> due;
    auto listingCall = [&] { return m_storage->pendingReports(); };
    auto listingAttempt = co_await fdn::attempt(listingCall);
    std::exception_ptr failure = std::move(listingAttempt).into(due);
    if (failure) {
        m_logger.error(QStringLiteral("Failed to list pending reports: ") + describe(failure));
        co_return;
    }
    if (due.empty())
        co_return;
    m_logger.info(QStringLiteral("Retrying ") + QString::number(due.size())
                  + QStringLiteral(" pending report upload(s)."));
    for (auto& report : due) {
        QCoro::Task<void> attempt = attemptUpload(std::move(report));
        co_await std::move(attempt);
    }
}

QCoro::Task<void> DictationFailureReportService::startPeriodicRetry()
{
    if (isPeriodicRetryRunning())
        co_return;
    std::weak_ptr<DictationFailureReportService> weak = weak_from_this();
    m_periodicRetry = fdn::spawn([weak, clock = &m_clock](std::stop_token stop) -> QCoro::Task<void> {
        while (!stop.stop_requested()) {
            try {
                // The continuous clock: time asleep counts towards the interval.
                QCoro::Task<void> sleeping = clock->sleepContinuous(periodicRetryInterval, stop,
                                                                    std::chrono::minutes(1));
                co_await std::move(sleeping);
            } catch (...) {
            }
            if (stop.stop_requested())
                co_return;
            if (const auto service = weak.lock()) {
                QCoro::Task<void> pass = service->retryPendingUploads();
                co_await std::move(pass);
            }
        }
    });
}

QCoro::Task<void> DictationFailureReportService::stopPeriodicRetry()
{
    m_periodicRetry.cancel();
    m_periodicRetry = {};
    co_return;
}

QCoro::Task<void> DictationFailureReportService::cleanupOldReports()
{
    int count = 0;
    auto deletingCall = [&] { return m_storage->deleteReportsOlderThan(retentionDays); };
    auto deletingAttempt = co_await fdn::attempt(deletingCall);
    std::exception_ptr failure = std::move(deletingAttempt).into(count);
    if (failure) {
        m_logger.error(QStringLiteral("Report cleanup failed: ") + describe(failure));
        co_return;
    }
    if (count > 0)
        m_logger.info(QStringLiteral("Cleaned up ") + QString::number(count) + QStringLiteral(" report(s) older than ")
                      + QString::number(retentionDays) + QStringLiteral(" days."));
}

QCoro::Task<void> DictationFailureReportService::attemptUpload(DictationFailureReport report)
{
    using Status = DictationFailureReport::UploadStatus;
    const QString id = idText(report.reportId);
    {
        auto marked = report;
        marked.uploadStatus = Status::uploading;
        auto markingCall = [&] { return m_storage->updateReport(std::move(marked)); };
        std::exception_ptr failure = co_await fdn::attempt(markingCall);
        if (failure)
            m_logger.warning(QStringLiteral("Failed to mark report as uploading: ") + describe(failure));
    }

    std::optional<QString> zip;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> zipping = m_storage->createZipArchive(report);
        zip = co_await std::move(zipping);
        QCoro::Task<QString> token = m_getIdToken();
        QString idToken = co_await std::move(token);
        QCoro::Task<void> uploading = m_uploader->upload(*zip, report, std::move(idToken));
        co_await std::move(uploading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (zip)
        QFile::remove(*zip);

    if (!failure) {
        auto uploaded = report;
        uploaded.uploadStatus = Status::uploaded;
        auto markingCall = [&] { return m_storage->updateReport(std::move(uploaded)); };
        std::exception_ptr updateFailure = co_await fdn::attempt(markingCall);
        if (updateFailure)
            m_logger.warning(QStringLiteral("Failed to mark report as uploaded: ") + describe(updateFailure));
        m_logger.info(QStringLiteral("Report ") + id + QStringLiteral(" uploaded successfully."));
        co_return;
    }

    m_logger.warning(QStringLiteral("Upload failed for report ") + id + QStringLiteral(": ") + describe(failure));
    const std::int64_t failures = report.uploadAttempts + 1;
    const QDateTime now = m_clock.wallNow();
    auto next = report;
    next.uploadAttempts = failures;
    next.lastUploadAttempt = now;
    const bool abandon = failures >= attemptLimit;
    if (abandon) {
        next.uploadStatus = Status::abandoned;
        next.nextRetryAfter.reset();
    } else {
        next.uploadStatus = Status::failed;
        next.nextRetryAfter = now.addSecs(retryDelay(failures).count());
    }
    auto markingCall = [&] { return m_storage->updateReport(std::move(next)); };
    std::exception_ptr updateFailure = co_await fdn::attempt(markingCall);
    if (abandon) {
        if (updateFailure)
            m_logger.warning(QStringLiteral("Failed to mark report as abandoned: ") + describe(updateFailure));
        m_logger.warning(QStringLiteral("Report ") + id + QStringLiteral(" abandoned after ")
                         + QString::number(failures) + QStringLiteral(" attempts."));
    } else if (updateFailure) {
        m_logger.warning(QStringLiteral("Failed to update report retry status: ") + describe(updateFailure));
    }
}

} // namespace vorela
