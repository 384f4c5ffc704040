#include "Dictation/Results/Reports/dictation_failure_report_format.h"
#include "Dictation/Results/Reports/dictation_report_storage.h"

#include "report_test_support.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include <csignal>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using Status = DictationFailureReport::UploadStatus;
using Case = DictationReportStorageError::Case;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every entry name of a zip, sorted.
QStringList zipEntries(const QString& path)
{
    QStringList names;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names << QString::fromUtf8(zip_get_name(zip, i, 0));
    zip_discard(zip);
    names.sort();
    return names;
}

class ReportStorageTest : public fdn::testing::FakeClockTest
{
protected:
    ReportStorageTest() { clock.setWallTime(QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc())); }

    DictationReportStorage& storage() { return m_storage; }
    QStringList logLines() const { return m_lines->lines(); }

    void create(const DictationFailureReport& report, std::optional<QByteArray> log = std::nullopt,
                QStringList audio = {})
    {
        runTask(storage().createReport(report, std::move(log), std::move(audio)), clock);
    }

    template<typename T>
    DictationReportStorageError failure(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task), clock);
        } catch (const DictationReportStorageError& e) {
            return e;
        }
        ADD_FAILURE() << "no DictationReportStorageError";
        return DictationReportStorageError::zipFailed(QString());
    }

    QString source(const QString& name, const QByteArray& bytes = "RIFF....WAVE")
    {
        const QString path = m_sources.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(testing::writeFile(path, bytes));
        return path;
    }

    QTemporaryDir m_base;
    QTemporaryDir m_sources;
    std::shared_ptr<fdn::testing::CapturedLogLines> m_lines = std::make_shared<fdn::testing::CapturedLogLines>();
    DictationReportStorage m_storage{
        m_base.path() + QStringLiteral("/DictationReports"),
        fdn::Logger(QStringLiteral("storage"), std::make_shared<fdn::testing::CapturingLogHandler>(m_lines)), clock};
};

TEST_F(ReportStorageTest, CreateWritesManifestSessionLogAndTheAudioThatExists)
{
    const auto bare = testing::sampleReport();
    create(bare);
    EXPECT_EQ(entriesOf(storage().reportDirectory(bare.reportId)), QStringList{"manifest.json"});
    EXPECT_EQ(decodeFailureReport(testing::readFile(storage().reportDirectory(bare.reportId) + "/manifest.json")),
              bare);

    const auto full = testing::sampleReport();
    const QString missing = m_sources.filePath("gone.wav");
    create(full, QByteArray("log line\n"), {source("a/chunk-1.wav", "one"), missing, source("chunk-2.wav", "two")});
    const QString folder = storage().reportDirectory(full.reportId);
    EXPECT_EQ(entriesOf(folder), (QStringList{"audio", "manifest.json", "session.log"}));
    EXPECT_EQ(testing::readFile(folder + "/session.log"), QByteArray("log line\n"));
    EXPECT_EQ(entriesOf(folder + "/audio"), (QStringList{"chunk-1.wav", "chunk-2.wav"}));
    EXPECT_EQ(testing::readFile(folder + "/audio/chunk-2.wav"), QByteArray("two"));
    EXPECT_EQ(logLines()
                  .filter(" Created failure report " + idText(full.reportId) + " for session " + idText(full.sessionId))
                  .size(),
              1);

    // Only missing files: the folder is made, empty.
    const auto none = testing::sampleReport();
    create(none, QByteArray(), {missing});
    EXPECT_EQ(entriesOf(storage().reportDirectory(none.reportId)),
              (QStringList{"audio", "manifest.json", "session.log"}));
    EXPECT_TRUE(entriesOf(storage().reportDirectory(none.reportId) + "/audio").isEmpty());
}

TEST_F(ReportStorageTest, TwoChunksOfOneNameKeepTheFirstAndFailNamingBoth)
{
    const auto report = testing::sampleReport();
    const QString first = source("one/chunk.wav", "first");
    const QString second = source("two/chunk.wav", "second");
    const auto error = failure(storage().createReport(report, QByteArray("log"), {first, second}));
    const QString destination = storage().reportDirectory(report.reportId) + "/audio/chunk.wav";
    EXPECT_EQ(error.errorCase(), Case::fileCopyFailed);
    EXPECT_TRUE(error.message().startsWith("Failed to copy file from " + second + " to " + destination + ": "))
        << error.message().toStdString();
    EXPECT_EQ(testing::readFile(destination), QByteArray("first"));
    const auto listed = runTask(storage().listAllReports(), clock);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front(), report);
}

TEST_F(ReportStorageTest, UpdateReplacesTheManifestOfAStoredReportOnly)
{
    auto report = testing::sampleReport();
    create(report, QByteArray("log"));
    report.uploadStatus = Status::uploaded;
    runTask(storage().updateReport(report), clock);
    EXPECT_EQ(runTask(storage().listAllReports(), clock).front().uploadStatus, Status::uploaded);
    EXPECT_EQ(testing::readFile(storage().reportDirectory(report.reportId) + "/session.log"), QByteArray("log"));

    runTask(storage().deleteReport(report), clock);
    const auto error = failure(storage().updateReport(report));
    EXPECT_EQ(error.errorCase(), Case::reportNotFound);
    EXPECT_EQ(error.message(), "Report not found: " + idText(report.reportId));
    EXPECT_FALSE(QFileInfo::exists(storage().reportDirectory(report.reportId)));
}

TEST_F(ReportStorageTest, ListingSkipsWhatIsNotAWholeReport)
{
    EXPECT_TRUE(runTask(storage().listAllReports(), clock).empty());
    EXPECT_TRUE(runTask(storage().pendingReports(), clock).empty());
    EXPECT_EQ(runTask(storage().deleteReportsOlderThan(0), clock), 0);

    const auto good = testing::sampleReport();
    create(good);
    const QString reports = storage().reportsDirectory();
    const auto corrupt = [&](const QString& name, const QByteArray& manifest) {
        QDir().mkpath(reports + "/" + name);
        EXPECT_TRUE(testing::writeFile(reports + "/" + name + "/manifest.json", manifest));
    };
    QDir().mkpath(reports + "/no-manifest");
    corrupt("invalid-json", "{ not json");
    auto badStatus = encodeFailureReport(testing::sampleReport());
    badStatus.replace("\"pending\"", "\"Pending\"");
    corrupt("bad-status", badStatus);
    // A valid document, but past the size any manifest has.
    auto huge = encodeFailureReport(testing::sampleReport());
    huge.append(QByteArray(DictationReportStorage::maxManifestBytes, ' '));
    corrupt("oversize", huge);
    corrupt(".hidden", encodeFailureReport(testing::sampleReport()));
    EXPECT_TRUE(testing::writeFile(reports + "/loose-file.json", encodeFailureReport(testing::sampleReport())));
    // A link to a report folder elsewhere is not a report of ours.
    const auto elsewhere = testing::sampleReport();
    DictationReportStorage other(m_sources.path(), std::nullopt, clock);
    runTask(other.createReport(elsewhere, std::nullopt, {}), clock);
    ASSERT_TRUE(QFile::link(other.reportDirectory(elsewhere.reportId), reports + "/linked"));

    const auto listed = runTask(storage().listAllReports(), clock);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front(), good);
    QStringList warnings;
    for (const QString& line : logLines())
        if (line.contains(" Skipping corrupt report at "))
            warnings << line;
    ASSERT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    for (const char* name : {"invalid-json", "bad-status", "oversize"})
        EXPECT_EQ(warnings.filter(reports + "/" + name + ": ").size(), 1) << name;
}

TEST_F(ReportStorageTest, PendingTakesWhatIsDueNow)
{
    const QDateTime now = clock.wallNow();
    struct Row
    {
        const char* name;
        Status status;
        std::optional<QDateTime> nextRetryAfter;
        bool due;
    };
    const Row rows[] = {
        {"pending", Status::pending, std::nullopt, true},
        {"failed, no retry time", Status::failed, std::nullopt, true},
        {"failed, due exactly now", Status::failed, now, true},
        {"failed, due later", Status::failed, now.addSecs(1), false},
        {"uploaded", Status::uploaded, std::nullopt, false},
        {"abandoned", Status::abandoned, std::nullopt, false},
        // Written by a process that ended mid-attempt.
        {"uploading, cut off", Status::uploading, std::nullopt, true},
    };
    std::map<QUuid, const Row*> byId;
    // Written as an earlier run of the program left them.
    DictationReportStorage earlierRun(storage().baseDirectory(), std::nullopt, clock);
    for (const Row& row : rows) {
        auto report = testing::sampleReport();
        report.uploadStatus = row.status;
        report.nextRetryAfter = row.nextRetryAfter;
        runTask(earlierRun.createReport(report, std::nullopt, {}), clock);
        byId[report.reportId] = &row;
    }
    std::set<std::string> due;
    for (const auto& report : runTask(storage().pendingReports(), clock))
        due.insert(byId.at(report.reportId)->name);
    std::set<std::string> expected;
    for (const Row& row : rows)
        if (row.due)
            expected.insert(row.name);
    EXPECT_EQ(due, expected);

    // An attempt of this process that is under way is not due a second time.
    auto mine = testing::sampleReport();
    create(mine);
    mine.uploadStatus = Status::uploading;
    runTask(storage().updateReport(mine), clock);
    for (const auto& report : runTask(storage().pendingReports(), clock))
        EXPECT_NE(report.reportId, mine.reportId);
}

TEST_F(ReportStorageTest, AgeCleanUpDeletesOnlyWhatIsOlderThanTheCutoff)
{
    const QDateTime now = clock.wallNow();
    const auto old = testing::sampleReport(now.addDays(-31));
    const auto atCutoff = testing::sampleReport(now.toLocalTime().addDays(-30));
    const auto recent = testing::sampleReport(now.addDays(-2));
    for (const auto& report : {old, atCutoff, recent})
        create(report);
    runTask(storage().createZipArchive(old), clock);

    EXPECT_EQ(runTask(storage().deleteReportsOlderThan(30), clock), 1);
    EXPECT_FALSE(QFileInfo::exists(storage().reportDirectory(old.reportId)));
    EXPECT_FALSE(QFileInfo::exists(storage().zipPath(old.reportId)));
    EXPECT_EQ(runTask(storage().listAllReports(), clock).size(), 2u);

    // Zero days: everything made before this moment.
    const auto justNow = testing::sampleReport(now);
    create(justNow);
    EXPECT_EQ(runTask(storage().deleteReportsOlderThan(0), clock), 2);
    ASSERT_EQ(runTask(storage().listAllReports(), clock).size(), 1u);
}

TEST_F(ReportStorageTest, DeletingAnUnknownReportKeepsItsZip)
{
    const auto report = testing::sampleReport();
    QDir().mkpath(storage().reportsDirectory());
    ASSERT_TRUE(testing::writeFile(storage().zipPath(report.reportId), "zip"));
    runTask(storage().deleteReport(report), clock);
    EXPECT_TRUE(QFileInfo::exists(storage().zipPath(report.reportId)));
}

TEST_F(ReportStorageTest, ZipHoldsTheFolderAsItsTopEntryWithRegularFilesOnly)
{
    const auto report = testing::sampleReport();
    create(report, QByteArray("log"), {source("chunk-1.wav")});
    const QString folder = storage().reportDirectory(report.reportId);
    const QString secret = source("secret.txt", "not part of the report");
    ASSERT_TRUE(QFile::link(secret, folder + "/audio/linked.wav"));
    ASSERT_TRUE(QFile::link(m_sources.path(), folder + "/linked-folder"));
    ASSERT_TRUE(testing::writeFile(folder + "/manifest.json.Ab12Cd", "cut off"));

    const QString zip = runTask(storage().createZipArchive(report), clock);
    EXPECT_EQ(zip, storage().zipPath(report.reportId));
    const QString id = idText(report.reportId);
    EXPECT_EQ(
        zipEntries(zip),
        (QStringList{id + "/", id + "/audio/", id + "/audio/chunk-1.wav", id + "/manifest.json", id + "/session.log"}));
    EXPECT_FALSE(QFileInfo::exists(zip + ".partial"));

    // A second zip replaces the first.
    QFile::remove(folder + "/session.log");
    runTask(storage().createZipArchive(report), clock);
    EXPECT_FALSE(zipEntries(zip).contains(id + "/session.log"));

    const auto unknown = testing::sampleReport();
    const auto error = failure(storage().createZipArchive(unknown));
    EXPECT_EQ(error.errorCase(), Case::reportNotFound);
    EXPECT_FALSE(QFileInfo::exists(storage().zipPath(unknown.reportId)));
}

TEST_F(ReportStorageTest, LeftoverZipsGoAndThoseOfThisProcessStay)
{
    const auto mine = testing::sampleReport();
    create(mine);
    runTask(storage().createZipArchive(mine), clock);
    const QString reports = storage().reportsDirectory();
    const QString stale = reports + "/" + idText(QUuid::createUuid()) + ".zip";
    const QString partial = reports + "/" + idText(QUuid::createUuid()) + ".zip.partial";
    ASSERT_TRUE(testing::writeFile(stale, "old"));
    ASSERT_TRUE(testing::writeFile(partial, "half"));

    EXPECT_EQ(runTask(storage().removeLeftoverArchives(), clock), 2);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(storage().zipPath(mine.reportId)));
    EXPECT_TRUE(QFileInfo::exists(storage().reportDirectory(mine.reportId) + "/manifest.json"));
}

TEST(ReportStorageKill, AManifestKilledMidWriteIsTheOldOrTheNewOne)
{
    QTemporaryDir base;
    const QUuid id = QUuid::createUuid();
    DictationReportStorage storage(base.path());
    for (int round = 0; round < 20; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(VORELA_MANIFEST_UNTIL_KILLED), {base.path(), idText(id)});
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << "the writer did not start";
        QThread::msleep(QRandomGenerator::global()->bounded(5, 60));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        writer.waitForFinished(5000);

        const auto listed = runTask(storage.listAllReports());
        ASSERT_EQ(listed.size(), 1u) << "round " << round;
        const auto& report = listed.front();
        EXPECT_EQ(report.failureReason.size(), 200000 + 100000 * report.uploadAttempts) << "round " << round;
    }
}

} // namespace
} // namespace vorela
