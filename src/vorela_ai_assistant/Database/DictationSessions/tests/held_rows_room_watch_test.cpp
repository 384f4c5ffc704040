// What a full disk made us hold goes in once the data folder has room again, found by looking now
// and then, without the user's next dictation or reading.
#include "Database/DictationSessions/held_rows_room_watch.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class HeldRowsRoomWatchTest : public ::testing::Test
{
protected:
    ~HeldRowsRoomWatchTest() override
    {
        QDir(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user)).removeRecursively();
    }

    static QCoro::Task<DatabaseAccessor::DatabasePtr> openIn(QString path)
    {
        auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        // Named: a braced temporary in a co_await is destroyed twice by this compiler.
        const DatabaseKit::DatabaseConfiguration config{appDatabaseName(), path, appRecordTypes(), appMigrations(),
                                                        false};
        co_await manager->openDatabase(config);
        co_return manager;
    }

    std::shared_ptr<HeldRowsRoomWatch> makeWatch()
    {
        auto open = [this](QString userId) {
            opened << userId;
            return openIn(databaseFolder.path());
        };
        return std::make_shared<HeldRowsRoomWatch>(
            rows, open, [this] { ++storedCalls; }, clock,
            [this](const QString& folder) {
            looked << folder;
            return freeBytes;
            });
    }

    QList<DictationSession> stored()
    {
        auto fetch = [](QString path) -> QCoro::Task<QList<DictationSession>> {
            const DatabaseAccessor::DatabasePtr database = co_await openIn(path);
            auto store = co_await database->store<DictationSession>();
            QList<DictationSession> all = co_await store->fetchAll();
            co_await database->closeDatabase();
            co_return all;
        };
        return fdn::testing::runTask(fetch(databaseFolder.path()));
    }

    // A dictation held with its recording, as a full disk leaves it.
    DictationSession holdADictation()
    {
        DictationSession row;
        row.id = QUuid::createUuid();
        row.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        row.status = DictationSession::Status::succeeded;
        row.transcriptionText = QStringLiteral("said on a full disk");
        row.audioFilePath = recordingAudioPath(DictationFolders::forUser(user).audio, QUuid::createUuid());
        EXPECT_EQ(rows.holdDictation(user, row), nullptr);
        EXPECT_TRUE(rows.holdRecording(user, *row.audioFilePath, wav));
        return row;
    }

    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray wav = QByteArray("RIFF") + QByteArray(2000, 'w');
    QTemporaryDir spill;
    QTemporaryDir databaseFolder;
    HeldHistoryRows rows{spill.path()};
    fdn::FakeClock clock;
    qint64 freeBytes = 0;
    QStringList looked;
    QStringList opened;
    int storedCalls = 0;
};

// Held rows and their recording go in after room is made, with no other use of the database;
// while the folder is still full, nothing opens it.
TEST_F(HeldRowsRoomWatchTest, HeldRowsGoInOnceTheDataFolderHasRoom)
{
    const DictationSession row = holdADictation();
    const std::shared_ptr<HeldRowsRoomWatch> watch = makeWatch();
    watch->start(3s);
    // The watch is asleep before the clock moves.
    fdn::testing::runUntilIdle(clock);
    clock.advance(2s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(looked.isEmpty());

    clock.advance(1s);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !looked.isEmpty(); }, 5s, &clock));
    EXPECT_EQ(looked, QStringList{DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user)});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(rows.holdsAny(user));

    freeBytes = HeldRowsRoomWatch::room;
    clock.advance(3s);
    // The database opens on a thread of its own.
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return storedCalls > 0; }, 10s, &clock));
    EXPECT_EQ(opened, QStringList{user});
    EXPECT_EQ(storedCalls, 1);
    EXPECT_FALSE(rows.holdsAny(user));
    EXPECT_EQ(stored(), QList<DictationSession>{row});
    QFile recording(*row.audioFilePath);
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
    EXPECT_EQ(recording.readAll(), wav);

    // Nothing held: later looks open nothing.
    looked.clear();
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(looked.isEmpty());
    EXPECT_EQ(opened, QStringList{user});
    fdn::testing::runTask(watch->stop());
}

// A database that still does not open, though the folder has room, keeps what is held for the
// next look.
TEST_F(HeldRowsRoomWatchTest, ADatabaseThatStillDoesNotOpenIsTriedAgain)
{
    holdADictation();
    int refusals = 1;
    auto open = [&](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
        opened << userId;
        if (refusals-- > 0)
            throw DatabaseKit::DatabaseKitError::queryFailed(QStringLiteral("CREATE TABLE"), nullptr);
        return openIn(databaseFolder.path());
    };
    freeBytes = HeldRowsRoomWatch::room;
    const auto watch = std::make_shared<HeldRowsRoomWatch>(
        rows, open, [this] { ++storedCalls; }, clock, [this](const QString&) { return freeBytes; });
    fdn::testing::runTask(watch->look());
    EXPECT_TRUE(rows.holdsAny(user));
    EXPECT_EQ(storedCalls, 0);
    fdn::testing::runTask(watch->look());
    EXPECT_FALSE(rows.holdsAny(user));
    EXPECT_EQ(storedCalls, 1);
    EXPECT_EQ(opened, (QStringList{user, user}));
}

// The free space of a folder not made yet is that of the nearest folder that is there.
TEST(HeldRowsRoomWatchFreeBytes, AFolderNotMadeYetCountsItsParentsRoom)
{
    const QTemporaryDir parent;
    const qint64 there = HeldRowsRoomWatch::freeBytesBelow(parent.path());
    EXPECT_GT(there, 0);
    const qint64 below = HeldRowsRoomWatch::freeBytesBelow(parent.filePath(QStringLiteral("not/made/yet")));
    // The same filesystem: within what other writers took meanwhile.
    EXPECT_GT(below, 0);
    EXPECT_LT(std::abs(below - there), qint64(64) << 20);
}

} // namespace
} // namespace vorela
