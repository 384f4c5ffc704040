#include "Database/Cleanup/dictation_audio_cleanup_service.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/Cleanup/tests/cleanup_test_support.h"
#include "Settings/user_defaults_store.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictation_session.h"
#include "Foundation/fake_clock.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = DictationSession::Status;
using testing::writeFile;

const QUuid idA = QUuid::fromString(QStringLiteral("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"));
const QUuid idB = QUuid::fromString(QStringLiteral("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB"));
const QUuid idC = QUuid::fromString(QStringLiteral("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC"));

// Each test gets its own storage root. The fake wall clock runs two hours ahead of the real
// one, so files made during the test are already older than the orphan minimum age.
class DictationAudioCleanupServiceTest : public testing::LoggingFixture
{
protected:
    struct Files
    {
        QString audio;
        QString logs;
        QString result;
    };

    Files layOut(const QString& userId, const QUuid& id) const
    {
        const DictationFolders folders = DictationFolders::forUser(userId);
        const QString name = sessionFolderName(id);
        Files files{folders.audio + QStringLiteral("/sessions/") + name,
                    folders.logs + QStringLiteral("/sessions/") + name,
                    folders.audio + QStringLiteral("/results/") + name + QStringLiteral(".wav")};
        writeFile(files.audio + QStringLiteral("/chunk_000.wav"));
        writeFile(files.logs + QStringLiteral("/session.log"));
        writeFile(files.result);
        return files;
    }

    DictationSession session(const QUuid& id, Status status, int startedDaysAgo, std::optional<int> completedDaysAgo,
                             std::optional<QString> result) const
    {
        DictationSession s;
        s.id = id;
        s.status = status;
        s.startedAt = now.addDays(-startedDaysAgo);
        if (completedDaysAgo)
            s.completedAt = now.addDays(-*completedDaysAgo);
        s.audioFilePath = std::move(result);
        s.chunks = {DictationSession::Chunk{.audioFilePath = QStringLiteral("/chunks/0.wav")}};
        s.transcriptionText = QStringLiteral("hello");
        return s;
    }

    void store(const QString& userId, const QList<DictationSession>& sessions)
    {
        DatabaseKit::SQLiteDatabaseManager manager;
        fdn::testing::runTask(manager.openDatabase(appDatabaseConfiguration(userId)));
        auto records = fdn::testing::runTask(manager.store<DictationSession>());
        for (const DictationSession& s : sessions)
            fdn::testing::runTask(records->insert(s));
        fdn::testing::runTask(manager.closeDatabase());
    }

    template<typename F>
    void write(const QString& userId, F block)
    {
        DatabaseKit::SQLiteDatabaseManager manager;
        fdn::testing::runTask(manager.openDatabase(appDatabaseConfiguration(userId)));
        fdn::testing::runTask(manager.writeInTransaction(std::move(block)));
        fdn::testing::runTask(manager.closeDatabase());
    }

    QList<DictationSession> rows(const QString& userId)
    {
        DatabaseKit::SQLiteDatabaseManager manager;
        fdn::testing::runTask(manager.openDatabase(appDatabaseConfiguration(userId)));
        auto records = fdn::testing::runTask(manager.store<DictationSession>());
        QList<DictationSession> all = fdn::testing::runTask(records->fetchAll(QStringLiteral("id"), true));
        fdn::testing::runTask(manager.closeDatabase());
        return all;
    }

    void runPass() { fdn::testing::runTask(service.runPass()); }

    // A pass waits on database threads; once it is over the loop sleeps on the clock.
    void waitUntilLoopSleeps()
    {
        fdn::testing::detail::pumpUntil([this] { return clock.sleeperCount() > 0; }, {});
    }

    std::vector<QString> messages(fdn::LogLevel level) const
    {
        std::vector<QString> out;
        for (const testing::LogLine& line : logs->lines()) {
            if (line.level == level && line.label == QLatin1String("com.vorela.ai-assistant.DictationAudioCleanup"))
                out.push_back(line.message);
        }
        return out;
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride rootOverride{root.path()};
    QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 2 * 3600, Qt::UTC);
    // Not the default clock: waiting for database work must not move it.
    fdn::FakeClock clock{now};
    DictationAudioCleanupService service{clock};
};

TEST_F(DictationAudioCleanupServiceTest, WithoutStorageRootNoUserIsVisited)
{
    EXPECT_THAT(service.storedUserIds(), IsEmpty());
    runPass();
    EXPECT_THAT(logs->lines(), IsEmpty());
}

TEST_F(DictationAudioCleanupServiceTest, OnlyRealFoldersHoldingADatabaseAreUsers)
{
    store(QStringLiteral("alice"), {});
    store(QStringLiteral("bob"), {});
    const QString storageRoot =
        QFileInfo(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(QStringLiteral("x"))).absolutePath();
    writeFile(storageRoot + QStringLiteral("/no-database/notes.txt"));
    writeFile(storageRoot + QStringLiteral("/.hidden/app.db"));
    writeFile(storageRoot + QStringLiteral("/a:b/app.db"));
    ASSERT_TRUE(QFile::link(storageRoot + QStringLiteral("/alice"), storageRoot + QStringLiteral("/linked")));

    QStringList ids = service.storedUserIds();
    ids.sort();
    EXPECT_EQ(ids, QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
    EXPECT_THAT(messages(fdn::LogLevel::debug),
                ::testing::UnorderedElementsAre(
                    QStringLiteral("Not a user's storage folder, left out of the clean-up: a:b"),
                    QStringLiteral("Not a user's storage folder, left out of the clean-up: linked")));
}

TEST_F(DictationAudioCleanupServiceTest, APassWithoutACutoffSaysWhyItDoesNothing)
{
    const QString user = QStringLiteral("undated-user");
    const Files files = layOut(user, idA);
    store(user, {session(idA, Status::recording, 40, std::nullopt, std::nullopt)});
    fdn::FakeClock undated{QDateTime()};
    DictationAudioCleanupService undatedService{undated};

    fdn::testing::runTask(undatedService.runPass());

    EXPECT_TRUE(QFileInfo::exists(files.audio));
    EXPECT_THAT(messages(fdn::LogLevel::warning),
                ElementsAre(QStringLiteral("No date 30 days before now; clean-up pass skipped")));
}

TEST_F(DictationAudioCleanupServiceTest, OldFinishedSessionLosesItsFilesAndKeepsItsRow)
{
    const QString user = QStringLiteral("finished-user");
    const Files files = layOut(user, idA);
    store(user, {session(idA, Status::succeeded, 32, 31, files.result)});

    runPass();

    EXPECT_FALSE(QFileInfo::exists(files.audio));
    EXPECT_FALSE(QFileInfo::exists(files.logs));
    EXPECT_FALSE(QFileInfo::exists(files.result));
    const QList<DictationSession> stored = rows(user);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].audioFilePath, std::nullopt);
    EXPECT_EQ(stored[0].chunks, QList<DictationSession::Chunk>{DictationSession::Chunk{.audioFilePath = QString()}});
    EXPECT_EQ(stored[0].transcriptionText, QStringLiteral("hello"));
    EXPECT_EQ(stored[0].status, Status::succeeded);
    EXPECT_THAT(messages(fdn::LogLevel::info),
                ElementsAre(QStringLiteral("Cleaning audio from 1 old sessions for finished-user")));

    // Not selected again.
    runPass();
    EXPECT_EQ(messages(fdn::LogLevel::info).size(), 1u);
}

TEST_F(DictationAudioCleanupServiceTest, RetentionWindowDecidesWhatIsTouched)
{
    const QString user = QStringLiteral("window-user");
    const Files noCompletion = layOut(user, idA);
    const Files recentlyCompleted = layOut(user, idB);
    const Files alreadyCleared = layOut(user, idC);
    store(user,
          {session(idA, Status::succeeded, 31, std::nullopt, noCompletion.result),
           session(idB, Status::failed, 40, 29, recentlyCompleted.result),
           session(idC, Status::succeeded, 60, 60, std::nullopt)});

    runPass();

    // Judged by its start when it has no completion.
    EXPECT_FALSE(QFileInfo::exists(noCompletion.audio));
    EXPECT_FALSE(QFileInfo::exists(noCompletion.result));
    for (const Files& kept : {recentlyCompleted, alreadyCleared}) {
        EXPECT_TRUE(QFileInfo::exists(kept.audio));
        EXPECT_TRUE(QFileInfo::exists(kept.logs));
    }
    EXPECT_TRUE(QFileInfo::exists(recentlyCompleted.result));
    EXPECT_EQ(rows(user).size(), 3);
}

TEST_F(DictationAudioCleanupServiceTest, StaleUnfinishedSessionIsDeletedAndItsResultReclaimed)
{
    const QString user = QStringLiteral("stale-user");
    const Files stale = layOut(user, idA);
    const Files young = layOut(user, idB);
    store(user,
          {session(idA, Status::recording, 31, std::nullopt, std::nullopt),
           session(idB, Status::processing, 29, std::nullopt, young.result)});

    runPass();

    EXPECT_FALSE(QFileInfo::exists(stale.audio));
    EXPECT_FALSE(QFileInfo::exists(stale.logs));
    EXPECT_FALSE(QFileInfo::exists(stale.result));
    EXPECT_TRUE(QFileInfo::exists(young.audio));
    EXPECT_TRUE(QFileInfo::exists(young.result));
    const QList<DictationSession> stored = rows(user);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id, idB);
    EXPECT_THAT(messages(fdn::LogLevel::info),
                ElementsAre(QStringLiteral("Removing 1 stale sessions for stale-user"),
                            QStringLiteral("Reclaimed 1 orphaned dictation file(s) for stale-user")));
}

TEST_F(DictationAudioCleanupServiceTest, AnUnparseableIdSkipsTheOrphanSweep)
{
    const QString user = QStringLiteral("odd-user");
    const Files orphan = layOut(user, idA);
    write(user, [](DatabaseKit::SQLiteWriteContext& db) {
        using namespace DatabaseKit::literals;
        db.execute("INSERT INTO dictation_sessions (id, started_at, status, chunks_json) VALUES (?, ?, ?, ?)"_sql,
                   {QStringLiteral("not-a-uuid"), 0.0, QStringLiteral("succeeded"), QStringLiteral("[]")});
    });

    runPass();

    EXPECT_TRUE(QFileInfo::exists(orphan.audio));
    EXPECT_THAT(messages(fdn::LogLevel::error),
                ElementsAre(QStringLiteral("Unparseable session ids for odd-user; skipping orphan file sweep")));
}

TEST_F(DictationAudioCleanupServiceTest, ADatabaseThatCannotOpenIsLoggedAndTheNextUserStillRuns)
{
    const QString storageRoot =
        QFileInfo(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(QStringLiteral("x"))).absolutePath();
    ASSERT_TRUE(QDir().mkpath(storageRoot + QStringLiteral("/broken/app.db")));
    const Files files = layOut(QStringLiteral("fine"), idA);
    store(QStringLiteral("fine"), {session(idA, Status::succeeded, 31, 31, files.result)});

    runPass();

    const std::vector<QString> errors = messages(fdn::LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Failed to open DB for broken: ")));
    EXPECT_FALSE(QFileInfo::exists(files.result));
}

// A stored path is outside input: the pass never deletes beyond the user's folder.
TEST_F(DictationAudioCleanupServiceTest, AResultPathOutsideTheUserFolderIsLeftAlone)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.wav"));
    writeFile(victim);
    const QString user = QStringLiteral("escape-user");
    const Files files = layOut(user, idA);
    const QString resultsFolder = QFileInfo(files.result).absolutePath();
    store(user,
          {session(idA, Status::succeeded, 31, 31,
                   resultsFolder + QStringLiteral("/../../../../../../../../../..") + victim)});

    runPass();

    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_FALSE(QFileInfo::exists(files.audio));
    const std::vector<QString> warnings = messages(fdn::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].startsWith(
        QStringLiteral("Result audio delete failed for AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA: ")));
    EXPECT_EQ(rows(user).value(0).audioFilePath, std::nullopt);
}

// The live database, its journal files and everything else beside the dictation folders stay,
// however a stored path leads there.
TEST_F(DictationAudioCleanupServiceTest, StoredPathsReachNothingBeyondTheDictationFolders)
{
    const QString user = QStringLiteral("hostile-user");
    const Files legit = layOut(user, idA);
    // The application's own connection stays open through the pass, and with it the journal files.
    DatabaseKit::SQLiteDatabaseManager application;
    fdn::testing::runTask(application.openDatabase(appDatabaseConfiguration(user)));
    const QString database = QDir(DictationFolders::forUser(user).user).filePath(QStringLiteral("app.db"));
    for (const char* suffix : {"-wal", "-shm"})
        ASSERT_TRUE(QFileInfo::exists(database + QLatin1String(suffix))) << suffix;
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::vector<testing::HostilePath> hostile = testing::layOutHostilePaths(
        DictationFolders::forUser(user), UserDefaultsStore(user).defaults().filePath(), outside.path());
    QList<DictationSession> sessions{session(idA, Status::succeeded, 32, 31, legit.result)};
    for (const testing::HostilePath& path : hostile)
        sessions.append(session(QUuid::createUuid(), Status::succeeded, 32, 31, path.stored));
    auto records = fdn::testing::runTask(application.store<DictationSession>());
    for (const DictationSession& s : sessions)
        fdn::testing::runTask(records->insert(s));

    runPass();

    EXPECT_FALSE(QFileInfo::exists(legit.result));
    EXPECT_FALSE(QFileInfo::exists(legit.audio));
    for (const testing::HostilePath& path : hostile)
        EXPECT_TRUE(QFileInfo::exists(path.victim)) << path.name;
    EXPECT_EQ(fdn::testing::runTask(records->count()), sessions.size());
    fdn::testing::runTask(application.closeDatabase());
}

TEST_F(DictationAudioCleanupServiceTest, PassesRepeatEveryDayOfContinuousTimeUntilCancelled)
{
    const QString user = QStringLiteral("daily-user");
    store(user, {});
    service.start();
    ASSERT_TRUE(service.scheduledTask().has_value());
    waitUntilLoopSleeps();

    // Day two: a session ages past the window; time asleep counts toward the next pass.
    const Files files = layOut(user, idA);
    store(user, {session(idA, Status::succeeded, 30, 30, files.result)});
    clock.simulateSystemSleep(20h);
    clock.advance(3h);
    waitUntilLoopSleeps();
    EXPECT_TRUE(QFileInfo::exists(files.result));
    clock.advance(1h);
    waitUntilLoopSleeps();
    EXPECT_FALSE(QFileInfo::exists(files.result));

    const fdn::TaskHandle<void> task = *service.scheduledTask();
    service.stop();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(service.scheduledTask().has_value());
    EXPECT_THAT(messages(fdn::LogLevel::error), IsEmpty());
    EXPECT_THAT(messages(fdn::LogLevel::warning), IsEmpty());
}

TEST_F(DictationAudioCleanupServiceTest, AfterTheServiceIsGoneTheLoopOnlySleepsUntilCancelled)
{
    const QString user = QStringLiteral("released-user");
    store(user, {});
    auto released = std::make_unique<DictationAudioCleanupService>(clock);
    released->start();
    const fdn::TaskHandle<void> task = *released->scheduledTask();
    waitUntilLoopSleeps();
    released.reset();

    const Files files = layOut(user, idA);
    store(user, {session(idA, Status::recording, 40, std::nullopt, std::nullopt)});
    clock.advance(49h);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(QFileInfo::exists(files.audio));
    EXPECT_EQ(rows(user).size(), 1);
    EXPECT_FALSE(task.isFinished());

    task.cancel();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(task.isFinished());
}

} // namespace
} // namespace vorela
