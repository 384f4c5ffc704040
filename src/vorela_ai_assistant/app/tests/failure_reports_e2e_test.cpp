// The real executable and the failure reports a user's folder holds: with sharing on, a pending
// report goes to the storage stand-in once after start, and a report an earlier run left in the
// middle of its upload goes again to the same object; with sharing off nothing leaves.

#include "e2e_support.h"

#include "Database/app_database_schema.h"
#include "Dictation/Results/Reports/dictation_report_storage.h"
#include "OnlineServiceStandIns/object_storage_fake.h"
#include "Settings/json_value.h"
#include "Settings/local_settings_storage.h"

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/testing/run.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using Fake = Platform::ServiceFakes::ObjectStorageFake;
using fdn::testing::runTask;
using vorela::DictationFailureReport;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString reportsFolder(const QString& uid)
{
    return DatabaseKit::DatabaseConfiguration::storageDirectoryURL(uid) + QStringLiteral("/DictationReports");
}

DictationFailureReport pendingReport(const QString& uid)
{
    DictationFailureReport report;
    report.reportId = QUuid::createUuid();
    report.sessionId = QUuid::createUuid();
    report.userId = uid;
    report.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    report.failureReason = QStringLiteral("The microphone stopped");
    report.errorType = QStringLiteral("AudioRecorderError");
    report.metadata.macOSVersion = QStringLiteral("6.1.0");
    report.metadata.appVersion = QStringLiteral("1.0");
    report.metadata.buildNumber = QStringLiteral("1");
    report.metadata.engine = QStringLiteral("Vorela Cloud");
    report.metadata.sessionMode = QStringLiteral("processed");
    return report;
}

DictationFailureReport storedReport(vorela::DictationReportStorage& storage)
{
    const auto all = runTask(storage.listAllReports());
    return all.size() == 1 ? all.front() : DictationFailureReport();
}

// The program with its failure-report uploads pointed at `storage`.
class ProgramRun final : public vorela::e2e::ProgramRun
{
public:
    ProgramRun(const vorela::e2e::SignedInUser& user, const Fake& storage)
        : vorela::e2e::ProgramRun(QStringLiteral(VORELA_EXECUTABLE), environment(user, storage))
    {
    }

private:
    static QProcessEnvironment environment(const vorela::e2e::SignedInUser& user, const Fake& storage)
    {
        auto environment = vorela::e2e::applicationEnvironment(user);
        QUrl bucket = storage.baseUrl();
        bucket.setPath(QStringLiteral("/e2e-bucket"));
        environment.insert(QStringLiteral("VORELA_TEST_REPORT_STORAGE_URL"), bucket.toString());
        return environment;
    }
};

TEST(FailureReportsEndToEnd, APendingReportIsUploadedOnceAndACutOffUploadGoesToTheSameObject)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    Fake cloud;
    vorela::DictationReportStorage storage(reportsFolder(user.uid()));
    auto report = pendingReport(user.uid());
    runTask(storage.createReport(report, QByteArray("session log\n"), {}));
    const QString objectPath = "mac-app/dictation-reports/" + user.uid() + "/" + idText(report.reportId) + ".zip";

    {
        ProgramRun run(user, cloud);
        run.waitFor(
            [&] { return storedReport(storage).uploadStatus == DictationFailureReport::UploadStatus::uploaded; });
    }
    auto objects = cloud.objects();
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects.count(objectPath), 1u);
    const auto& object = objects.at(objectPath);
    EXPECT_EQ(object.uploads, 1);
    EXPECT_EQ(object.bucket, QStringLiteral("e2e-bucket"));
    EXPECT_EQ(object.contentType, QByteArray("application/zip"));
    EXPECT_TRUE(object.data.startsWith("PK"));
    EXPECT_TRUE(object.authorization.startsWith("Bearer ") && object.authorization.size() > 20);
    EXPECT_EQ(object.description.value("metadata").toObject().value("sessionId").toString(), idText(report.sessionId));
    EXPECT_FALSE(QFileInfo::exists(storage.zipPath(report.reportId)));
    // The object's address holds the user id: it reaches no log.
    EXPECT_FALSE(vorela::e2e::logFiles(qEnvironmentVariable("XDG_DATA_HOME")).contains(objectPath.toUtf8()));

    // As a run killed during its upload leaves it.
    report = storedReport(storage);
    report.uploadStatus = DictationFailureReport::UploadStatus::uploading;
    runTask(storage.updateReport(report));
    {
        QFile leftover(storage.zipPath(report.reportId));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("half a zip");
    }
    {
        ProgramRun run(user, cloud);
        run.waitFor(
            [&] { return storedReport(storage).uploadStatus == DictationFailureReport::UploadStatus::uploaded; });
    }
    objects = cloud.objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects.at(objectPath).uploads, 2);
    EXPECT_FALSE(QFileInfo::exists(storage.zipPath(report.reportId)));
}

TEST(FailureReportsEndToEnd, WithSharingOffNothingLeaves)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    {
        // The user's settings as the program keeps them: sharing switched off.
        auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        auto configuration = DatabaseKit::DatabaseConfiguration::perUser(
            vorela::appDatabaseName(), user.uid(), vorela::appRecordTypes(), vorela::appMigrations());
        runTask(database->openDatabase(std::move(configuration)));
        vorela::LocalSettingsStorage settings(
            [database](QString) -> QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseManager>> { co_return database; },
            user.uid());
        runTask(settings.saveSnapshot({{QStringLiteral("general.shareFailedSessionLogs"), vorela::JSONValue(false)}}));
    }
    Fake cloud;
    vorela::DictationReportStorage storage(reportsFolder(user.uid()));
    const auto report = pendingReport(user.uid());
    runTask(storage.createReport(report, std::nullopt, {}));

    {
        ProgramRun run(user, cloud);
        run.waitFor([] { return vorela::e2e::logged(QStringLiteral("Delayed initialization completed")); });
        // The retry pass reads the setting once the user's settings are loaded; give it time.
        const auto until = QDateTime::currentDateTimeUtc().addSecs(5);
        run.waitFor([&] { return QDateTime::currentDateTimeUtc() > until; });
    }
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_EQ(storedReport(storage).uploadStatus, DictationFailureReport::UploadStatus::pending);
}

} // namespace
