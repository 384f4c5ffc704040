#include "Dictation/Results/Reports/dictation_failure_report_format.h"
#include "Dictation/Results/Reports/dictation_failure_report_service.h"

#include "report_test_support.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Status = DictationFailureReport::UploadStatus;
using namespace std::chrono_literals;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Records each upload, with what the report folder held at that moment, and fails when told.
class ScriptedUploader final : public DictationReportUploading
{
public:
    struct Call
    {
        QString zipPath;
        bool zipExisted = false;
        DictationFailureReport report;
        // The manifest the zip was made from.
        Status storedStatus = Status::pending;
        QString idToken;
    };

    explicit ScriptedUploader(const DictationReportStorage& storage) : m_storage(storage) {}

    QCoro::Task<void> upload(QString zipPath, DictationFailureReport report, QString idToken) override
    {
        const auto stored = decodeFailureReport(
            testing::readFile(m_storage.reportDirectory(report.reportId) + QStringLiteral("/manifest.json")));
        calls.push_back({zipPath, QFileInfo::exists(zipPath), report, stored.uploadStatus, idToken});
        if (fails)
            throw DictationReportUploadError::uploadFailed(QStringLiteral("HTTP 500"));
        co_return;
    }

    bool fails = false;
    std::vector<Call> calls;

private:
    const DictationReportStorage& m_storage;
};

class FailureReportServiceTest : public fdn::testing::FakeClockTest
{
protected:
    FailureReportServiceTest() { clock.setWallTime(QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc())); }

    std::shared_ptr<DictationFailureReportService> makeService()
    {
        return DictationFailureReportService::make(
            m_storage, m_uploader,
            [this]() -> QCoro::Task<QString> {
                if (!signedIn)
                    throw std::runtime_error("Nobody is signed in");
                co_return QStringLiteral("id-token");
            },
            [this]() -> QCoro::Task<bool> {
                ++shareChecks;
                co_return shareEnabled;
            },
            fdn::Logger(QStringLiteral("service"), std::make_shared<fdn::testing::CapturingLogHandler>(m_lines)),
            clock);
    }

    void reportOne(
        const std::exception_ptr& error = std::make_exception_ptr(std::runtime_error("The microphone stopped")))
    {
        DictationFailureReport::ReportMetadata metadata;
        metadata.engine = QStringLiteral("Vorela Cloud");
        metadata.sessionMode = QStringLiteral("processed");
        runTask(m_service->reportFailure(QUuid::createUuid(), QStringLiteral("user-1"), error, QByteArray("log"), {},
                                         metadata),
                clock);
    }

    std::vector<DictationFailureReport> stored() { return runTask(m_storage->listAllReports(), clock); }
    DictationFailureReport only()
    {
        const auto all = stored();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? DictationFailureReport() : all.front();
    }
    QStringList logged(const QString& part) const { return m_lines->lines().filter(part); }

    bool shareEnabled = true;
    bool signedIn = true;
    int shareChecks = 0;
    QTemporaryDir m_base;
    std::shared_ptr<fdn::testing::CapturedLogLines> m_lines = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<DictationReportStorage> m_storage = std::make_shared<DictationReportStorage>(
        m_base.path() + QStringLiteral("/DictationReports"), std::nullopt, clock);
    std::shared_ptr<ScriptedUploader> m_uploader = std::make_shared<ScriptedUploader>(*m_storage);
    std::shared_ptr<DictationFailureReportService> m_service = makeService();
};

TEST_F(FailureReportServiceTest, AReportIsStoredAndUploadedAtOnce)
{
    reportOne();

    ASSERT_EQ(m_uploader->calls.size(), 1u);
    const auto& call = m_uploader->calls.front();
    EXPECT_TRUE(call.zipExisted);
    EXPECT_FALSE(QFileInfo::exists(call.zipPath));
    // The zip holds the manifest as marked for the attempt; the uploader gets the report as it was.
    EXPECT_EQ(call.storedStatus, Status::uploading);
    EXPECT_EQ(call.report.uploadStatus, Status::pending);
    EXPECT_EQ(call.idToken, QStringLiteral("id-token"));
    const auto report = only();
    EXPECT_EQ(report.uploadStatus, Status::uploaded);
    EXPECT_EQ(report.uploadAttempts, 0);
    EXPECT_EQ(report.failureReason, QStringLiteral("The microphone stopped"));
    EXPECT_EQ(report.errorType, QStringLiteral("runtime_error"));
    EXPECT_EQ(report.createdAt, clock.wallNow());
    EXPECT_EQ(logged(" Report " + idText(report.reportId) + " uploaded successfully.").size(), 1);
}

TEST_F(FailureReportServiceTest, TheReasonIsScrubbedBeforeItIsStored)
{
    reportOne(std::make_exception_ptr(std::runtime_error("Failed for someone@example.com at /home/someone/x.wav")));
    const auto report = only();
    EXPECT_FALSE(report.failureReason.contains("someone@example.com")) << report.failureReason.toStdString();
    EXPECT_FALSE(report.failureReason.contains("/home/someone")) << report.failureReason.toStdString();
}

TEST_F(FailureReportServiceTest, WithSharingOffReportsStayOnTheMachineUntilItIsOn)
{
    shareEnabled = false;
    reportOne();
    const auto report = only();
    EXPECT_EQ(report.uploadStatus, Status::pending);
    EXPECT_TRUE(m_uploader->calls.empty());
    EXPECT_EQ(logged(" Remote sharing disabled - report " + idText(report.reportId) + " stored locally only.").size(),
              1);

    runTask(m_service->retryPendingUploads(), clock);
    EXPECT_TRUE(m_uploader->calls.empty());
    EXPECT_TRUE(logged(" Retrying ").isEmpty());

    shareEnabled = true;
    runTask(m_service->retryPendingUploads(), clock);
    EXPECT_EQ(m_uploader->calls.size(), 1u);
    EXPECT_EQ(logged(" Retrying 1 pending report upload(s).").size(), 1);
    EXPECT_EQ(only().uploadStatus, Status::uploaded);
}

TEST_F(FailureReportServiceTest, FailedUploadsWaitLongerEachTimeAndTheTenthAbandons)
{
    m_uploader->fails = true;
    reportOne();
    const std::int64_t delays[] = {300, 1800, 3600, 10800, 21600, 21600, 21600, 21600, 21600};
    for (std::int64_t failures = 1; failures <= 9; ++failures) {
        const auto report = only();
        ASSERT_EQ(report.uploadStatus, Status::failed);
        ASSERT_EQ(report.uploadAttempts, failures);
        EXPECT_EQ(report.lastUploadAttempt, clock.wallNow());
        ASSERT_TRUE(report.nextRetryAfter);
        EXPECT_EQ(report.lastUploadAttempt->secsTo(*report.nextRetryAfter), delays[failures - 1]) << failures;

        // Not before its time.
        clock.setWallTime(report.nextRetryAfter->addSecs(-1));
        runTask(m_service->retryPendingUploads(), clock);
        ASSERT_EQ(m_uploader->calls.size(), static_cast<size_t>(failures));
        clock.setWallTime(*report.nextRetryAfter);
        runTask(m_service->retryPendingUploads(), clock);
        ASSERT_EQ(m_uploader->calls.size(), static_cast<size_t>(failures + 1));
        EXPECT_FALSE(QFileInfo::exists(m_uploader->calls.back().zipPath));
    }
    const auto abandoned = only();
    EXPECT_EQ(abandoned.uploadStatus, Status::abandoned);
    EXPECT_EQ(abandoned.uploadAttempts, 10);
    EXPECT_EQ(abandoned.nextRetryAfter, std::nullopt);
    EXPECT_EQ(logged(" Report " + idText(abandoned.reportId) + " abandoned after 10 attempts.").size(), 1);
    EXPECT_EQ(logged(" Upload failed for report " + idText(abandoned.reportId) + ": Upload failed: HTTP 500").size(),
              10);

    clock.setWallTime(clock.wallNow().addDays(2));
    m_uploader->fails = false;
    runTask(m_service->retryPendingUploads(), clock);
    EXPECT_EQ(m_uploader->calls.size(), 10u);
}

TEST_F(FailureReportServiceTest, ASuccessAfterFailuresKeepsTheirCountAndTimes)
{
    signedIn = false;
    reportOne();
    const auto failed = only();
    EXPECT_EQ(failed.uploadStatus, Status::failed);
    EXPECT_EQ(failed.uploadAttempts, 1);
    EXPECT_TRUE(m_uploader->calls.empty());
    // The zip of the attempt whose token failed is gone too.
    EXPECT_TRUE(QDir(m_storage->reportsDirectory()).entryList({"*.zip"}, QDir::Files).isEmpty());
    EXPECT_EQ(logged(" Upload failed for report " + idText(failed.reportId) + ": Nobody is signed in").size(), 1);

    signedIn = true;
    clock.setWallTime(*failed.nextRetryAfter);
    runTask(m_service->retryPendingUploads(), clock);
    const auto uploaded = only();
    EXPECT_EQ(uploaded.uploadStatus, Status::uploaded);
    EXPECT_EQ(uploaded.uploadAttempts, 1);
    EXPECT_EQ(uploaded.lastUploadAttempt, failed.lastUploadAttempt);
    EXPECT_EQ(uploaded.nextRetryAfter, failed.nextRetryAfter);
}

TEST_F(FailureReportServiceTest, AReportThatCannotBeStoredIsNotUploaded)
{
    ASSERT_TRUE(testing::writeFile(m_base.path() + "/DictationReports", "a file in the folder's place"));
    reportOne();
    EXPECT_EQ(shareChecks, 0);
    EXPECT_TRUE(m_uploader->calls.empty());
    EXPECT_EQ(logged(" Failed to create failure report: ").size(), 1);
}

TEST_F(FailureReportServiceTest, AnAttemptCutOffByTheEndOfTheProgramGoesAgainToTheSameReport)
{
    auto report = testing::sampleReport();
    {
        DictationReportStorage earlierRun(m_storage->baseDirectory(), std::nullopt, clock);
        runTask(earlierRun.createReport(report, std::nullopt, {}), clock);
        report.uploadStatus = Status::uploading;
        runTask(earlierRun.updateReport(report), clock);
        runTask(earlierRun.createZipArchive(report), clock);
    }
    const QString leftover = m_storage->zipPath(report.reportId);
    ASSERT_TRUE(QFileInfo::exists(leftover));

    runTask(m_service->retryPendingUploads(), clock);
    ASSERT_EQ(m_uploader->calls.size(), 1u);
    EXPECT_EQ(m_uploader->calls.front().report.reportId, report.reportId);
    EXPECT_EQ(only().uploadStatus, Status::uploaded);
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

TEST_F(FailureReportServiceTest, ThePeriodicRetryRunsEveryHalfHourOfTheContinuousClock)
{
    shareEnabled = false;
    runTask(m_service->startPeriodicRetry(), clock);
    runTask(m_service->startPeriodicRetry(), clock);
    ASSERT_TRUE(m_service->isPeriodicRetryRunning());
    runUntilIdle(clock);
    const int before = shareChecks;

    clock.advance(29min);
    runUntilIdle(clock);
    EXPECT_EQ(shareChecks, before);
    clock.advance(1min);
    runUntilIdle(clock);
    // One loop, one pass.
    EXPECT_EQ(shareChecks, before + 1);

    // Time asleep counts.
    clock.simulateSystemSleep(29min);
    clock.advance(1min);
    runUntilIdle(clock);
    EXPECT_EQ(shareChecks, before + 2);

    runTask(m_service->stopPeriodicRetry(), clock);
    runUntilIdle(clock);
    EXPECT_FALSE(m_service->isPeriodicRetryRunning());
    clock.advance(2h);
    runUntilIdle(clock);
    EXPECT_EQ(shareChecks, before + 2);

    // A fresh loop: its first pass comes 30 minutes after its start.
    runTask(m_service->startPeriodicRetry(), clock);
    runUntilIdle(clock);
    clock.advance(29min);
    runUntilIdle(clock);
    EXPECT_EQ(shareChecks, before + 2);
    clock.advance(1min);
    runUntilIdle(clock);
    EXPECT_EQ(shareChecks, before + 3);

    // Released, the service takes its loop with it.
    std::weak_ptr<DictationFailureReportService> weak = m_service;
    m_service.reset();
    runUntilIdle(clock);
    EXPECT_TRUE(weak.expired());
    clock.advance(1h);
    runUntilIdle(clock);
    EXPECT_EQ(shareChecks, before + 3);
}

TEST_F(FailureReportServiceTest, CleanUpDeletesMonthOldReportsAndSaysSoOnlyWhenItDid)
{
    runTask(m_service->cleanupOldReports(), clock);
    EXPECT_TRUE(logged(" Cleaned up ").isEmpty());

    reportOne();
    clock.setWallTime(clock.wallNow().addDays(31));
    reportOne();
    runTask(m_service->cleanupOldReports(), clock);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(logged(" Cleaned up 1 report(s) older than 30 days.").size(), 1);
}

} // namespace
} // namespace vorela
