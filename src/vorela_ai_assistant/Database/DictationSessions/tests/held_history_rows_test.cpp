// History rows made while the user's database would not open: held in their latest form through
// the session store a dictation writes to, and stored once, as the database opens.
#include "Database/DictationSessions/held_history_rows.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/DictationSessions/held_recordings.h"
#include "Database/DictationSessions/home_session_conversion.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/testing/run.h"
#include "HomeFlow/tests/home_wav_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using Status = DictationSession::Status;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

std::exception_ptr fullDisk()
{
    return std::make_exception_ptr(DatabaseKit::DatabaseKitError::queryFailed(
        QStringLiteral("CREATE TABLE"),
        std::make_exception_ptr(DatabaseKit::SQLiteError(13, 13, QStringLiteral("full")))));
}

DictationSession session(Status status, const QString& text = {})
{
    DictationSession row;
    row.id = QUuid::createUuid();
    row.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    row.status = status;
    if (!text.isEmpty())
        row.transcriptionText = text;
    return row;
}

struct Refused;

// A user of its own per test (the rows are the process's), whose database in a private folder
// opens only while `full` does not hold.
class HeldHistoryRowsTest : public ::testing::Test
{
protected:
    static QCoro::Task<DatabaseAccessor::DatabasePtr> openIn(QString path, bool full)
    {
        if (full)
            std::rethrow_exception(fullDisk());
        auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        // Named: a braced temporary in a co_await is destroyed twice by this compiler.
        const DatabaseKit::DatabaseConfiguration config{appDatabaseName(), path, appRecordTypes(), appMigrations(),
                                                        false};
        co_await manager->openDatabase(config);
        co_return manager;
    }

    DatabaseAccessor::Opener opener()
    {
        return [this](QString) { return openIn(folder.path(), full); };
    }

    template<typename Row>
    QList<Row> storedIn(const DatabaseAccessor::DatabasePtr& database)
    {
        auto rows = [](DatabaseAccessor::DatabasePtr db) -> QCoro::Task<QList<Row>> {
            auto store = co_await db->template store<Row>();
            co_return co_await store->fetchAll();
        };
        return run(rows(database));
    }

    // The recordings' places are in the user's own data folder.
    ~HeldHistoryRowsTest() override
    {
        QDir(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user)).removeRecursively();
    }

    void expectWrittenByTheNextProcess(const QString& spill, const Refused& dictation);

    QTemporaryDir folder;
    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool full = true;
    HeldHistoryRows& held = HeldHistoryRows::process();
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList spilledRecordings(const QString& spill)
{
    return QDir(spill + QStringLiteral("/recordings")).entryList(QDir::Files);
}

// A dictation whose whole recording the full data folder refused, and where that recording goes.
struct Refused
{
    DictationSession row;
    QString path;
    QByteArray wav;
};

Refused refused(const QString& user)
{
    Refused made{session(Status::succeeded, QStringLiteral("said on a full disk")), {}, {}};
    made.path = recordingAudioPath(DictationFolders::forUser(user).audio, QUuid::createUuid());
    made.row.audioFilePath = made.path;
    made.wav = QByteArray("RIFF") + QByteArray(4000, 'a');
    return made;
}

// The same, its row and recording held in `rows`.
Refused holdRefusedIn(HeldHistoryRows& rows, const QString& user)
{
    const Refused made = refused(user);
    EXPECT_EQ(rows.holdDictation(user, made.row), nullptr);
    EXPECT_TRUE(rows.holdRecording(user, made.path, made.wav));
    return made;
}

TEST_F(HeldHistoryRowsTest, EachRowGoesInOnceInItsLatestFormAsTheDatabaseOpens)
{
    int announced = 0;
    const DatabaseAccessor::Opener open = HeldHistoryRows::storingHeldRows(opener(), [&announced] { ++announced; });
    UnavailableDictationSessionStorage sessions(fullDisk(), user);
    EXPECT_TRUE(sessions.rowsHeldBecause());

    // A dictation as the manager writes it, and a press that heard nothing, its row deleted.
    DictationSession dictation = session(Status::recording);
    run(sessions.insertSession(dictation));
    dictation.status = Status::processing;
    run(sessions.updateSession(dictation));
    dictation.status = Status::succeeded;
    dictation.transcriptionText = QStringLiteral("the words typed on a full disk");
    run(sessions.upsertSession(dictation));
    const DictationSession empty = session(Status::recording);
    run(sessions.insertSession(empty));
    run(sessions.deleteSession(empty.id));
    // An update of a row never written changes nothing, as in the database.
    run(sessions.updateSession(session(Status::failed)));
    EXPECT_EQ(run(sessions.loadSession(dictation.id)), dictation);
    EXPECT_EQ(run(sessions.loadSessions(Status::succeeded)), QList<DictationSession>{dictation});
    EXPECT_EQ(run(sessions.loadSession(empty.id)), std::nullopt);
    const TTSSession reading{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1700000100, Qt::UTC),
                             QStringLiteral("a sentence read aloud"), QStringLiteral("gedit"), std::nullopt};
    held.holdReading(user, reading);

    // Still full: the opening fails as before, and the rows wait.
    EXPECT_THROW(run(open(user)), DatabaseKit::DatabaseKitError);
    EXPECT_TRUE(held.holdsAny(user));
    EXPECT_EQ(announced, 0);

    full = false;
    const DatabaseAccessor::DatabasePtr database = run(open(user));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation});
    EXPECT_EQ(storedIn<TTSSession>(database), QList<TTSSession>{reading});
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(held.holdsAny(user));
    EXPECT_FALSE(run(held.storeInto(user, database))) << "a row was stored twice";
    EXPECT_EQ(storedIn<DictationSession>(database).size(), 1);
}

// The database opened but would not take the rows (closed under them here): they wait, and the
// form held last is the one stored.
TEST_F(HeldHistoryRowsTest, RowsTheDatabaseRefusesWaitForTheNextStore)
{
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    DictationSession dictation = session(Status::processing);
    held.holdDictation(user, dictation);
    const DatabaseAccessor::DatabasePtr closed = run(opener()(user + QStringLiteral("-closed")));
    run(closed->closeDatabase());
    EXPECT_FALSE(run(held.storeInto(user, closed)));
    EXPECT_EQ(held.dictation(user, dictation.id), dictation);

    dictation.status = Status::failed;
    held.holdDictation(user, dictation);
    EXPECT_TRUE(run(held.storeInto(user, database)));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation});
    EXPECT_FALSE(held.holdsAny(user));
}

// A dictation begun while the database would not open, which another (Home) opens meanwhile:
// the dictation's later forms go into the opened database, and are held again should it refuse them.
TEST_F(HeldHistoryRowsTest, ADictationRunningAsTheDatabaseOpensWritesItsLaterFormsThere)
{
    const DatabaseAccessor::Opener open = HeldHistoryRows::storingHeldRows(opener(), {});
    UnavailableDictationSessionStorage sessions(fullDisk(), user);
    DictationSession dictation = session(Status::recording);
    run(sessions.insertSession(dictation));
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(open(user));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation});

    dictation.status = Status::processing;
    run(sessions.updateSession(dictation));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation});
    EXPECT_EQ(run(sessions.loadSession(dictation.id)), dictation);
    dictation.status = Status::succeeded;
    dictation.transcriptionText = QStringLiteral("typed once there was room");
    run(sessions.upsertSession(dictation));
    const DictationSession empty = session(Status::recording);
    run(sessions.insertSession(empty));
    run(sessions.deleteSession(empty.id));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation});
    EXPECT_EQ(run(sessions.loadSessions(Status::succeeded)), QList<DictationSession>{dictation});
    EXPECT_FALSE(held.holdsAny(user));

    run(database->closeDatabase());
    dictation.status = Status::failed;
    run(sessions.updateSession(dictation));
    EXPECT_EQ(held.dictation(user, dictation.id), dictation);
    run(sessions.deleteSession(dictation.id));
    EXPECT_FALSE(held.holdsAny(user));
}

// A form held while the rows are being written is written after them, not dropped, a second
// store begun meanwhile (the next dictation's) included.
TEST_F(HeldHistoryRowsTest, AFormHeldWhileTheRowsAreStoredIsStoredAfterThem)
{
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    UnavailableDictationSessionStorage sessions(fullDisk(), user);
    const DictationSession earlier = session(Status::succeeded, QStringLiteral("said first"));
    run(sessions.upsertSession(earlier));
    DictationSession dictation = session(Status::processing);
    run(sessions.insertSession(dictation));
    QCoro::Task<bool> storing = held.storeInto(user, database);
    QCoro::Task<bool> second = held.storeInto(user, database);
    dictation.status = Status::succeeded;
    dictation.transcriptionText = QStringLiteral("said as the first form went in");
    run(sessions.updateSession(dictation));
    EXPECT_TRUE(run(std::move(storing)));
    EXPECT_FALSE(run(std::move(second)));
    EXPECT_EQ(storedIn<DictationSession>(database), (QList<DictationSession>{earlier, dictation}));
    EXPECT_FALSE(held.holdsAny(user));
}

// A quit while the database still would not open: the next process over the same folder holds
// the rows again and stores them; a file it cannot read is left as it is.
TEST_F(HeldHistoryRowsTest, RowsHeldAtAQuitAreHeldAgainByTheNextProcess)
{
    const QTemporaryDir spill;
    const DictationSession dictation = session(Status::succeeded, QStringLiteral("said before the quit"));
    const TTSSession reading{QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(1700000100123, Qt::UTC),
                             QStringLiteral("read before the quit"), std::nullopt, std::nullopt};
    QFile unreadable(spill.filePath(QStringLiteral("dictations-unreadable.json")));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("{ not what was written");
    unreadable.close();
    {
        HeldHistoryRows before(spill.path());
        before.holdDictation(user, dictation);
        before.holdReading(user, reading);
    }
    const QStringList files = QDir(spill.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
    // The dictations', the readings' and the unreadable one.
    ASSERT_EQ(files.size(), 3) << files.join(u' ').toStdString();
    for (const QString& name : files) {
        if (name != QStringLiteral("dictations-unreadable.json")) {
            // Qt names the owner's bits twice, as the owner's and as this user's.
            const QFileDevice::Permissions users(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            EXPECT_EQ(QFile::permissions(spill.filePath(name)) & ~users,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }

    HeldHistoryRows after(spill.path());
    EXPECT_EQ(after.dictation(user, dictation.id), dictation);
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_TRUE(run(after.storeInto(user, database)));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation});
    EXPECT_EQ(storedIn<TTSSession>(database), QList<TTSSession>{reading});
    EXPECT_EQ(QDir(spill.path()).entryList({QStringLiteral("*.json")}, QDir::Files),
              QStringList{QStringLiteral("dictations-unreadable.json")});
    EXPECT_FALSE(HeldHistoryRows(spill.path()).holdsAny(user));
}

// Where the recording waits: in the spill folder's files, or in memory when the spill folder
// cannot take it either. Either way it is written to its place, and the row then names a file
// that is there.
class HeldRecordingTest : public HeldHistoryRowsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HeldRecordingTest, ARecordingTheDataFolderRefusedIsWrittenToItsPlaceBeforeItsRow)
{
    const bool spillable = GetParam();
    const QTemporaryDir spill;
    // A folder below a file cannot be made.
    QFile blocker(spill.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString spillFolder = spillable ? spill.path() : blocker.fileName();
    HeldHistoryRows rows(spillFolder);
    const Refused dictation = holdRefusedIn(rows, user);
    EXPECT_TRUE(rows.holdsAny(user));
    EXPECT_FALSE(QFile::exists(dictation.path));
    if (spillable) {
        const QStringList spilled = spilledRecordings(spillFolder);
        ASSERT_EQ(spilled.size(), 1);
        const QString file = spillFolder + QStringLiteral("/recordings/") + spilled.first();
        EXPECT_EQ(readFile(file), dictation.wav);
        const QFileDevice::Permissions users(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        EXPECT_EQ(QFile::permissions(file) & ~users, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_TRUE(run(rows.storeInto(user, database)));
    EXPECT_EQ(readFile(dictation.path), dictation.wav);
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation.row});
    EXPECT_FALSE(rows.holdsAny(user));
    EXPECT_EQ(spilledRecordings(spill.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(HeldRecordings, HeldRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& where) {
    return where.param ? std::string("InTheSpillFolder") : std::string("InMemory");
});

// The user deletes the dictation while it is held: its recording goes with it, and nothing of it
// reaches the data folder once there is room.
TEST_F(HeldHistoryRowsTest, AHeldRecordingGoesWithItsRow)
{
    const QTemporaryDir spill;
    HeldHistoryRows rows(spill.path());
    const Refused dictation = holdRefusedIn(rows, user);
    EXPECT_EQ(rows.dropDictation(user, dictation.row.id), nullptr);
    EXPECT_FALSE(rows.holdsAny(user));
    EXPECT_EQ(spilledRecordings(spill.path()), QStringList());

    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_FALSE(run(rows.storeInto(user, database)));
    EXPECT_FALSE(QFile::exists(dictation.path));
    EXPECT_TRUE(storedIn<DictationSession>(database).isEmpty());
}

// A quit while the disk is still full: the next process holds the recording again with its row
// and writes it; a spilled recording no held row names, holding no audio, is not taken back.
TEST_F(HeldHistoryRowsTest, ARecordingHeldAtAQuitIsWrittenByTheNextProcess)
{
    const QTemporaryDir spill;
    const Refused dictation = refused(user);
    const Refused dropped = refused(user);
    {
        HeldHistoryRows before(spill.path());
        before.holdDictation(user, dictation.row);
        ASSERT_TRUE(before.holdRecording(user, dictation.path, dictation.wav));
        ASSERT_TRUE(before.holdRecording(user, dropped.path, dropped.wav));
    }
    HeldHistoryRows after(spill.path());
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_TRUE(run(after.storeInto(user, database)));
    EXPECT_EQ(readFile(dictation.path), dictation.wav);
    EXPECT_FALSE(QFile::exists(dropped.path));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation.row});
}

// The next process over `spill`, the database open, writes `dictation`'s recording with its row
// and holds nothing after.
void HeldHistoryRowsTest::expectWrittenByTheNextProcess(const QString& spill, const Refused& dictation)
{
    HeldHistoryRows next(spill);
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_TRUE(run(next.storeInto(user, database)));
    EXPECT_EQ(readFile(dictation.path), dictation.wav);
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation.row});
    EXPECT_FALSE(next.holdsAny(user));
    EXPECT_EQ(spilledRecordings(spill), QStringList());
}

// A recording spilled by an earlier build, named by its path's hash alone, goes in with its row.
TEST_F(HeldHistoryRowsTest, ARecordingAnEarlierBuildSpilledIsWrittenWithItsRow)
{
    const QTemporaryDir spill;
    const Refused dictation = refused(user);
    HeldHistoryRows(spill.path()).holdDictation(user, dictation.row);
    const QByteArray key =
        QCryptographicHash::hash(dictation.path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    QFile earlier(spill.filePath(QStringLiteral("recordings/") + QString::fromLatin1(key) + QStringLiteral(".wav")));
    ASSERT_TRUE(QDir().mkpath(spill.filePath(QStringLiteral("recordings"))));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(dictation.wav);
    earlier.close();

    expectWrittenByTheNextProcess(spill.path(), dictation);
}

// A quit while a recording is held in memory only (the runtime folder was full too): what has
// room by now takes it, so that it is not lost, and the next process writes it with its row.
struct RoomAtTheQuit
{
    const char* name;
    bool inTheDataFolder;
};

class RecordingInMemoryAtAQuitTest : public HeldHistoryRowsTest, public ::testing::WithParamInterface<RoomAtTheQuit>
{
};

TEST_P(RecordingInMemoryAtAQuitTest, WhatHasRoomNowTakesIt)
{
    const QTemporaryDir spill;
    // The spill folder's recordings cannot be made while a file stands in their place, nor the
    // data folder's while one stands in place of its audio folder.
    QFile spillBlocker(spill.filePath(QStringLiteral("recordings")));
    ASSERT_TRUE(spillBlocker.open(QIODevice::WriteOnly));
    spillBlocker.close();
    const QString audio = DictationFolders::forUser(user).audio;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(audio).path()));
    QFile dataBlocker(audio);
    ASSERT_TRUE(dataBlocker.open(QIODevice::WriteOnly));
    dataBlocker.close();
    HeldHistoryRows rows(spill.path());
    const Refused dictation = holdRefusedIn(rows, user);

    ASSERT_TRUE(QFile::remove(GetParam().inTheDataFolder ? audio : spillBlocker.fileName()));
    EXPECT_EQ(run(rows.keepRecordingsForQuit()), 0);
    EXPECT_EQ(readFile(dictation.path), GetParam().inTheDataFolder ? dictation.wav : QByteArray());

    QFile::remove(audio);
    expectWrittenByTheNextProcess(spill.path(), dictation);
}

INSTANTIATE_TEST_SUITE_P(Rooms, RecordingInMemoryAtAQuitTest,
                         ::testing::Values(RoomAtTheQuit{"TheDataFolder", true},
                                           RoomAtTheQuit{"TheRuntimeFolder", false}),
                         [](const ::testing::TestParamInfo<RoomAtTheQuit>& room) { return room.param.name; });

QByteArray wavOf(double seconds)
{
    HomeFlow::testing::WavSpec spec;
    spec.seconds = seconds;
    return HomeFlow::testing::wavBytes(spec);
}

// A recording an earlier process spilled that no held row names (the rows' spill failed, or the
// process died before it): the next process holds a failed row for it, which Home shows once the
// database opens, with the recording in its place for Retry.
TEST_F(HeldHistoryRowsTest, ASpilledRecordingNoRowNamesGetsAFailedRowForRetry)
{
    const QTemporaryDir spill;
    const QString path = recordingAudioPath(DictationFolders::forUser(user).audio, QUuid::createUuid());
    const QByteArray wav = wavOf(0.5);
    {
        HeldHistoryRows before(spill.path());
        ASSERT_TRUE(before.holdRecording(user, path, wav));
    }
    HeldHistoryRows after(spill.path());
    const QList<DictationSession> failed = after.dictations(user, Status::failed);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().audioFilePath, path);
    EXPECT_EQ(failed.first().duration, 0.5);
    EXPECT_EQ(failed.first().sampleRate, 16000);

    // A process after it takes the row and its recording back, and makes no second row.
    HeldHistoryRows later(spill.path());
    EXPECT_EQ(later.dictations(user, Status::failed), failed);
    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_TRUE(run(later.storeInto(user, database)));
    EXPECT_EQ(readFile(path), wav);
    const QList<DictationSession> stored = storedIn<DictationSession>(database);
    EXPECT_EQ(stored, failed);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(HomeSessionServiceAdapter::makeHomeDictationSession(stored.first(), user).canRetryTranscript());
    EXPECT_EQ(spilledRecordings(spill.path()), QStringList());
}

// One that holds no audio to retry is removed, with no row.
TEST_F(HeldHistoryRowsTest, ASpilledRecordingNoRowNamesWithoutAudioIsRemoved)
{
    const std::pair<const char*, QByteArray> broken[] = {
        {"no WAV", QByteArray("RIFF") + QByteArray(4000, 'a')},
        {"a WAV without frames", wavOf(0)},
        {"a WAV cut short", wavOf(0.1).left(30)},
    };
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        const QTemporaryDir spill;
        const QString path = recordingAudioPath(DictationFolders::forUser(user).audio, QUuid::createUuid());
        {
            HeldHistoryRows before(spill.path());
            ASSERT_TRUE(before.holdRecording(user, path, bytes));
            ASSERT_EQ(spilledRecordings(spill.path()).size(), 1);
        }
        HeldHistoryRows after(spill.path());
        EXPECT_FALSE(after.holdsAny(user));
        EXPECT_EQ(spilledRecordings(spill.path()), QStringList());
        EXPECT_TRUE(QDir(spill.path()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
    }
}

// A spilled recording that is gone (the runtime folder cleared) is lost, and keeps neither its
// row nor anything else waiting.
TEST_F(HeldHistoryRowsTest, ASpilledRecordingThatIsGoneLetsItsRowGoIn)
{
    const QTemporaryDir spill;
    HeldHistoryRows rows(spill.path());
    const Refused dictation = holdRefusedIn(rows, user);
    ASSERT_TRUE(QDir(spill.filePath(QStringLiteral("recordings"))).removeRecursively());

    full = false;
    const DatabaseAccessor::DatabasePtr database = run(opener()(user));
    EXPECT_TRUE(run(rows.storeInto(user, database)));
    EXPECT_EQ(storedIn<DictationSession>(database), QList<DictationSession>{dictation.row});
    EXPECT_FALSE(QFile::exists(dictation.path));
    EXPECT_FALSE(rows.holdsAny(user));
}

// Memory holds recordings only up to its bound, and only for a place among the user's recordings.
TEST_F(HeldHistoryRowsTest, WhatCannotBeHeldIsRefused)
{
    const QTemporaryDir spill;
    QFile blocker(spill.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HeldRecordings recordings(blocker.fileName(), 6000);
    const Refused first = refused(user);
    const Refused second = refused(user);
    EXPECT_TRUE(recordings.hold(user, first.path, first.wav));
    EXPECT_FALSE(recordings.hold(user, second.path, second.wav));
    recordings.drop(user, first.path);
    EXPECT_TRUE(recordings.hold(user, second.path, second.wav));
    EXPECT_FALSE(recordings.hold(user, folder.filePath(QStringLiteral("elsewhere.wav")), first.wav));
}

} // namespace
} // namespace vorela
