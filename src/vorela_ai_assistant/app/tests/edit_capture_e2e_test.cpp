// The real executable and what edit capture left queued by an earlier run: the signed-in user's
// capture rows go to the capture-report stand-in once after start, under the capture ids they were
// stored with, and leave the outbox; another account's row stays queued and is never sent. The
// user's edit jobs go to the transcript-diff stand-in once, and the word it suggests joins that
// user's dictionary while auto-learning runs; another account's jobs are removed unsent.

#include "e2e_support.h"

#include "Database/app_database_schema.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/EditOutbox/edit_analysis_store.h"
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "OnlineServiceStandIns/capture_report_fake.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/testing/run.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using vorela::CaptureRowOutbox;

// The capture ids still queued.
QStringList queuedCaptureIds()
{
    CaptureRowOutbox outbox(CaptureRowOutbox::defaultDatabasePath(), nullptr, 500,
                            std::make_shared<vorela::testing::NoObservability>());
    auto load = [&] { return outbox.loadEntriesLocked(); };
    QStringList ids;
    for (const auto& entry : outbox.ioQueue().sync(load))
        ids << QString::fromStdString(entry.row.header.captureId);
    ids.sort();
    return ids;
}

// How often a drain passed the other account's row by.
qsizetype deferrals()
{
    return vorela::e2e::loggedMessages()
        .filter(QStringLiteral("Capture row deferred for its owning account. capture_id=e2e-other-account"))
        .size();
}

QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// An account's edit-job store, where the outbox keeps it.
QString editJobFile(const QString& uid)
{
    return vorela::captureStorageDirectory() + QStringLiteral("/accounts/") + *vorela::sha256HexDigest(uid)
        + QStringLiteral("/edit-analysis-outbox.sqlite");
}

vorela::EditAnalysisOutboxEntry editJob(const QString& captureId, const QString& uid)
{
    vorela::EditAnalysisOutboxEntry entry;
    entry.job.captureId = captureId;
    entry.job.clientSessionId = QStringLiteral("session-") + captureId;
    entry.job.originalTranscript = QStringLiteral("deploy it with cube or nettys");
    entry.job.editedTranscript = QStringLiteral("deploy it with Kubernetes");
    entry.job.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    entry.ownerUserHash = vorela::sha256HexDigest(uid);
    entry.nextAttemptAt = entry.job.createdAt;
    return entry;
}

// The words of `uid`'s dictionary, from the database the program keeps for that user.
QStringList dictionaryWords(const QString& uid)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    auto configuration = DatabaseKit::DatabaseConfiguration::perUser(vorela::appDatabaseName(), uid,
                                                                     vorela::appRecordTypes(), vorela::appMigrations());
    fdn::testing::runTask(database->openDatabase(std::move(configuration)));
    vorela::DictationDictionaryStorage storage(database);
    QStringList words;
    for (const auto& entry : fdn::testing::runTask(storage.loadEntries()))
        words << entry.word;
    return words;
}

// The program with its reports and analyses pointed at the stand-ins.
class ProgramRun final : public vorela::e2e::ProgramRun
{
public:
    ProgramRun(const vorela::e2e::SignedInUser& user, const Platform::ServiceFakes::CaptureReportFake& reports,
               const Platform::ServiceFakes::TranscriptDiffServiceFake* analysis = nullptr)
        : vorela::e2e::ProgramRun(QStringLiteral(VORELA_EXECUTABLE), environment(user, reports, analysis))
    {
    }

    // Lets the program run on for `seconds` more.
    void runFor(int seconds)
    {
        const auto until = QDateTime::currentDateTimeUtc().addSecs(seconds);
        waitFor([&] { return QDateTime::currentDateTimeUtc() > until; });
    }

private:
    static QProcessEnvironment environment(const vorela::e2e::SignedInUser& user,
                                           const Platform::ServiceFakes::CaptureReportFake& reports,
                                           const Platform::ServiceFakes::TranscriptDiffServiceFake* analysis)
    {
        auto environment = vorela::e2e::applicationEnvironment(user);
        environment.insert(QStringLiteral("VORELA_CAPTURE_REPORT_BASE_URL"), reports.baseUrl().toString());
        if (analysis)
            environment.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_HTTP_URL"), analysis->baseUrl().toString());
        return environment;
    }
};

TEST(EditCaptureEndToEnd, CaptureRowsLeftByAnEarlierRunAreReportedOnceUnderTheirIds)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    Platform::ServiceFakes::CaptureReportFake reports;
    {
        // As the earlier run's sink stored them.
        CaptureRowOutbox outbox(CaptureRowOutbox::defaultDatabasePath(), nullptr, 500,
                                std::make_shared<vorela::testing::NoObservability>());
        ASSERT_TRUE(outbox.append(vorela::testing::captureRow(QStringLiteral("e2e-capture-1")), user.uid()));
        ASSERT_TRUE(outbox.append(vorela::testing::captureRow(QStringLiteral("e2e-capture-2")), user.uid()));
        ASSERT_TRUE(
            outbox.append(vorela::testing::captureRow(QStringLiteral("e2e-other-account")), QStringLiteral("uid-b")));
    }
    const QStringList mine{QStringLiteral("e2e-capture-1"), QStringLiteral("e2e-capture-2")};

    {
        ProgramRun run(user, reports);
        // The drain reached the last row, after both of the user's.
        run.waitFor([&] { return reports.captureIds().size() >= 2 && deferrals() == 1; });
        run.runFor(2);
    }
    EXPECT_EQ(sorted(reports.captureIds()), mine);
    EXPECT_EQ(queuedCaptureIds(), QStringList{QStringLiteral("e2e-other-account")});

    // The next start finds only the other account's row and sends nothing.
    {
        ProgramRun run(user, reports);
        run.waitFor([&] { return deferrals() == 2; });
        run.runFor(2);
    }
    EXPECT_EQ(sorted(reports.captureIds()), mine);
    EXPECT_EQ(queuedCaptureIds(), QStringList{QStringLiteral("e2e-other-account")});
}

TEST(EditCaptureEndToEnd, EditJobsLeftByAnEarlierRunAreAnalysedOnceAndTheWordJoinsTheSignedInUsersDictionary)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    Platform::ServiceFakes::CaptureReportFake reports;
    Platform::ServiceFakes::TranscriptDiffServiceFake analysis;
    using Analysis = Platform::ServiceFakes::TranscriptDiffServiceFake;
    analysis.setSuggestions(
        QJsonArray{Analysis::suggestion(QStringLiteral("cube or nettys"), QStringLiteral("Kubernetes"), 0.9)});
    const QString other = QStringLiteral("uid-b");
    {
        vorela::EditAnalysisStore mine(editJobFile(user.uid()));
        mine.insertMissing({editJob(QStringLiteral("e2e-job-1"), user.uid())});
        vorela::EditAnalysisStore theirs(editJobFile(other));
        theirs.insertMissing({editJob(QStringLiteral("e2e-job-other"), other)});
    }
    auto jobsLeft = [&] { return vorela::EditAnalysisStore(editJobFile(user.uid())).load().size(); };

    {
        ProgramRun run(user, reports, &analysis);
        // The gate is open for the signed-in, onboarded user: learning from corrections runs.
        run.waitFor([&] {
            return !analysis.captureIds().isEmpty() && jobsLeft() == 0
                && vorela::e2e::logged(QStringLiteral("startAutoLearn()"));
        });
        run.runFor(2);
    }
    EXPECT_EQ(analysis.captureIds(), QStringList{QStringLiteral("e2e-job-1")});
    EXPECT_EQ(dictionaryWords(user.uid()), QStringList{QStringLiteral("Kubernetes")});
    // The other account's jobs went unsent, with their folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(editJobFile(other)).path()));
    EXPECT_FALSE(QFileInfo::exists(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(other)));
}

} // namespace
