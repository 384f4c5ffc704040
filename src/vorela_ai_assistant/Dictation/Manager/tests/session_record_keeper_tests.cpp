// The session's row and audio: the deferred insert, the final write that a purge silences, and
// the purge's steps, each reported when it fails while the next still runs.
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/held_history_rows.h"
#include "DatabaseKit/database_kit_error.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::MemoryAudioStorage;
using manager_testing::MemoryLogStorage;
using manager_testing::MemorySessionStorage;
using Op = MemorySessionStorage::Operation;

class SessionRecordKeeperTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<SessionRecordKeeper> make()
    {
        DictationSessionManagerConfiguration configuration;
        configuration.sessionId = sessionId;
        configuration.audioFileStorage = audio;
        configuration.logStorage = logs;
        configuration.reportCleanupFailure = [this](const QString& step, std::exception_ptr) {
            cleanupFailures << step;
        };
        return std::make_shared<SessionRecordKeeper>(configuration, storage);
    }

    DictationSession session(DictationSession::Status status) const
    {
        DictationSession row;
        row.id = sessionId;
        row.status = status;
        return row;
    }

    const QUuid sessionId = QUuid::createUuid();
    std::shared_ptr<MemorySessionStorage> storage = std::make_shared<MemorySessionStorage>();
    std::shared_ptr<MemoryAudioStorage> audio = std::make_shared<MemoryAudioStorage>();
    std::shared_ptr<MemoryLogStorage> logs = std::make_shared<MemoryLogStorage>();
    QStringList cleanupFailures;
};

TEST_F(SessionRecordKeeperTest, AFailedDeferredInsertIsLoggedAndTheFinalWriteStillStoresTheRow)
{
    const qsizetype logFrom = manager_testing::capturedProcessLog()->lines().size();
    storage->failing[Op::insert] = true;
    const auto keeper = make();
    keeper->startDeferredInsert(session(DictationSession::Status::recording));
    runUntilIdle(clock);
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_TRUE(manager_testing::capturedProcessLog()
                    ->lines()
                    .mid(logFrom)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Deferred session persistence failed: ")));

    runTask(keeper->storeFinal(session(DictationSession::Status::succeeded)), clock);
    ASSERT_EQ(storage->rows.count(sessionId), 1U);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
}

TEST_F(SessionRecordKeeperTest, NothingIsWrittenAfterAPurgeAndASecondPurgeDoesNothing)
{
    const auto keeper = make();
    keeper->startDeferredInsert(session(DictationSession::Status::recording));
    runTask(keeper->purge(nullptr), clock);
    EXPECT_TRUE(keeper->isPurged());
    EXPECT_TRUE(storage->rows.empty());
    runTask(keeper->storeFinal(session(DictationSession::Status::succeeded)), clock);
    runTask(keeper->purge(nullptr), clock);
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(storage->calls, (std::vector<Op>{Op::insert, Op::remove}));
    EXPECT_EQ(audio->deletedSessions, std::vector<QUuid>{sessionId});
    EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
}

// Every whole recording saved through the keeper goes with the purge, one whose save ends after
// the purge (the stop's background save, overtaken by a cancel) at once.
TEST_F(SessionRecordKeeperTest, APurgeRemovesEveryRecordingSavedBeforeOrAfterIt)
{
    for (const bool savedFirst : {true, false}) {
        SCOPED_TRACE(savedFirst ? "saved before the purge" : "saved after the purge");
        audio = std::make_shared<MemoryAudioStorage>();
        const auto keeper = make();
        if (savedFirst) {
            runTask(keeper->saveRecording(QByteArray("first")), clock);
            runTask(keeper->saveRecording(QByteArray("again")), clock);
        }
        runTask(keeper->purge(nullptr), clock);
        if (!savedFirst)
            runTask(keeper->saveRecording(QByteArray("late")), clock);
        EXPECT_EQ(audio->recordingSaves, savedFirst ? 2 : 1);
        EXPECT_EQ(audio->files.keys(), QStringList());
        EXPECT_TRUE(cleanupFailures.isEmpty());
    }
}

TEST_F(SessionRecordKeeperTest, EachFailedPurgeStepIsReportedAndTheNextStepStillRuns)
{
    struct Case
    {
        bool audioFails;
        bool rowFails;
        QStringList reported;
    };
    const std::vector<Case> cases{
        {false, false, {}},
        {true, false, {QStringLiteral("audio")}},
        {false, true, {QStringLiteral("db_row")}},
        {true, true, {QStringLiteral("audio"), QStringLiteral("db_row")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported.join(QLatin1Char(',')).toStdString());
        storage = std::make_shared<MemorySessionStorage>();
        audio = std::make_shared<MemoryAudioStorage>();
        logs = std::make_shared<MemoryLogStorage>();
        cleanupFailures.clear();
        audio->failDeletes = c.audioFails;
        storage->failing[Op::remove] = c.rowFails;
        const auto keeper = make();
        runTask(keeper->purge(nullptr), clock);
        EXPECT_EQ(cleanupFailures, c.reported);
        EXPECT_EQ(storage->calls, std::vector<Op>{Op::remove});
        EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
    }
}

TEST_F(SessionRecordKeeperTest, APurgeWaitsForTheDeferredInsertSoTheRowCannotComeBack)
{
    storage->insertGate = fdn::OneShot<bool>();
    const auto keeper = make();
    keeper->startDeferredInsert(session(DictationSession::Status::recording));
    bool purged = false;
    auto purge = [&]() -> QCoro::Task<void> {
        co_await keeper->purge(nullptr);
        purged = true;
    };
    purge();
    runUntilIdle(clock);
    EXPECT_FALSE(purged);
    EXPECT_TRUE(audio->deletedSessions.empty());
    storage->insertGate->resolve(true);
    runUntilIdle(clock);
    EXPECT_TRUE(purged);
    EXPECT_TRUE(storage->rows.empty());
}

// The process's sweep leaves the row alone while anything of the session may still write it.
TEST_F(SessionRecordKeeperTest, TheSessionIsLiveUntilTheKeeperAndItsInsertHaveEnded)
{
    const LiveDictationSessions& live = *LiveDictationSessions::process();
    storage->insertGate = fdn::OneShot<bool>();
    auto keeper = make();
    EXPECT_TRUE(live.isLive(sessionId)) << "live before its row is first written";
    keeper->startDeferredInsert(session(DictationSession::Status::recording));
    runUntilIdle(clock);
    keeper.reset();
    EXPECT_TRUE(live.isLive(sessionId)) << "the insert under way still writes the row";
    storage->insertGate->resolve(true);
    runUntilIdle(clock);
    EXPECT_FALSE(live.isLive(sessionId));
}

// The user's database would not open (a full disk at the start): the final row is held for that
// user until it opens, and the stop tells the dictation as going into the history then, with any
// audio the disk could not take.
struct HeldRowCase
{
    const char* name;
    bool recordingLost;
    DictationFlow::DictationNotKept::What told;
};

class SessionRecordKeeperHeldRowTest : public SessionRecordKeeperTest, public ::testing::WithParamInterface<HeldRowCase>
{
};

TEST_P(SessionRecordKeeperHeldRowTest, IsToldAsGoingIntoTheHistoryOnceItOpens)
{
    const HeldRowCase& c = GetParam();
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto full = std::make_exception_ptr(DatabaseKit::DatabaseKitError::queryFailed(
        QStringLiteral("CREATE TABLE"),
        std::make_exception_ptr(DatabaseKit::SQLiteError(13, 13, QStringLiteral("database or disk is full")))));
    DictationSessionManagerConfiguration configuration;
    configuration.sessionId = sessionId;
    configuration.databaseUnavailable = full;
    configuration.databaseOwner = user;
    configuration.audioFileStorage = audio;
    const auto keeper = std::make_shared<SessionRecordKeeper>(configuration, nullptr);
    if (c.recordingLost)
        keeper->noteUnsaved(SessionRecordKeeper::Unsaved::recording,
                            std::make_exception_ptr(DictationAudioFileError(DictationFileError::Kind::diskFull, "/a")));

    DictationSession final = session(DictationSession::Status::succeeded);
    final.transcriptionText = QStringLiteral("typed on a full disk");
    runTask(keeper->storeFinal(final), clock);
    EXPECT_EQ(HeldHistoryRows::process().dictation(user, sessionId), final);
    EXPECT_EQ(keeper->notKept(final), (DictationFlow::DictationNotKept{c.told, true, true}));
    HeldHistoryRows::process().dropDictation(user, sessionId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionRecordKeeperHeldRowTest,
    ::testing::Values(HeldRowCase{"AudioKept", false, DictationFlow::DictationNotKept::What::history},
                      HeldRowCase{"RecordingLost", true, DictationFlow::DictationNotKept::What::recording}),
    [](const ::testing::TestParamInfo<HeldRowCase>& param) { return std::string(param.param.name); });

// The full disk refuses the whole recording too: beside a held row it is held with it, under the
// place the row names, and told as going into the history with the row; deleted, it goes with it.
// With the database open nothing is held and the refusal is thrown as before.
TEST_F(SessionRecordKeeperTest, ARecordingTheFullDiskRefusedBesideAHeldRowIsHeldWithIt)
{
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    audio->failRecordings = true;
    audio->audioFolder = DictationFolders::forUser(user).audio;
    DictationSessionManagerConfiguration configuration;
    configuration.sessionId = sessionId;
    configuration.databaseUnavailable = std::make_exception_ptr(DatabaseKit::DatabaseKitError::queryFailed(
        QStringLiteral("CREATE TABLE"),
        std::make_exception_ptr(DatabaseKit::SQLiteError(13, 13, QStringLiteral("database or disk is full")))));
    configuration.databaseOwner = user;
    configuration.audioFileStorage = audio;
    const auto keeper = std::make_shared<SessionRecordKeeper>(configuration, nullptr);

    const QString path = runTask(keeper->saveRecording(QByteArray("RIFF") + QByteArray(100, 'r')), clock);
    EXPECT_TRUE(path.startsWith(audio->audioFolder + QStringLiteral("/results/"))) << path.toStdString();
    EXPECT_TRUE(HeldHistoryRows::process().holdsAny(user));
    DictationSession final = session(DictationSession::Status::succeeded).withAudioFilePath(path);
    final.transcriptionText = QStringLiteral("typed on a full disk");
    runTask(keeper->storeFinal(final), clock);
    EXPECT_EQ(keeper->notKept(final),
              (DictationFlow::DictationNotKept{DictationFlow::DictationNotKept::What::history, true, true}));

    runTask(keeper->purge(nullptr), clock);
    EXPECT_FALSE(HeldHistoryRows::process().holdsAny(user));

    const auto open = make();
    EXPECT_THROW(runTask(open->saveRecording(QByteArray("RIFF")), clock), DictationAudioFileError);
}

// A full disk is told as such whether the file store or the database says so, through the errors
// that carry theirs; anything else is a write that failed for another reason.
TEST(SessionRecordKeeperSpace, AFullDiskIsKnownThroughEveryErrorThatCarriesIt)
{
    const auto sqlite = [](int code) {
        return std::make_exception_ptr(DatabaseKit::DatabaseKitError::queryFailed(
            QStringLiteral("INSERT"),
            std::make_exception_ptr(DatabaseKit::SQLiteError(code, code, QStringLiteral("x")))));
    };
    struct Case
    {
        const char* name;
        std::exception_ptr error;
        bool outOfSpace;
    };
    const Case cases[] = {
        {"a chunk file", std::make_exception_ptr(DictationAudioFileError(DictationFileError::Kind::diskFull, "/a")),
         true},
        {"a refused file",
         std::make_exception_ptr(DictationAudioFileError(DictationFileError::Kind::permissionDenied, "/a")), false},
        {"the database", std::make_exception_ptr(DictationStorageError::databaseError(sqlite(13))), true},
        {"the database, busy", std::make_exception_ptr(DictationStorageError::databaseError(sqlite(5))), false},
        {"a session error over the database",
         std::make_exception_ptr(DictationSessionError::storageFailed(
             std::make_exception_ptr(DictationStorageError::databaseError(sqlite(13))))),
         true},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk I/O error")), false},
        {"none", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionRecordKeeper::isOutOfSpace(c.error), c.outOfSpace);
    }
}

} // namespace
} // namespace vorela
