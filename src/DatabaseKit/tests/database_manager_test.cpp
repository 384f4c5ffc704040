#include "test_records.h"

#include "Foundation/paths.h"
#include "Foundation/testing/log_capture.h"

#include <QFile>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace DatabaseKitTests {
namespace {

DatabaseMigration migration(const QString& identifier, std::vector<QString>* ran, bool fails = false)
{
    return DatabaseMigration{identifier, [identifier, ran, fails](DatabaseMigrationContext& context) {
                                 ran->push_back(identifier);
                                 context.createTable(QStringLiteral("made_by_") + identifier,
                                                     [](TableSchemaBuilder& t) {
            t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true});
                                 });
                                 if (fails)
                                     throw std::runtime_error("boom");
                             }};
}

QStringList tableNames(SQLiteDatabaseManager& manager)
{
    QStringList names;
    for (const StringRow& row :
         run(manager.fetchStringRows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"_sql)))
        names.append(row.value(QStringLiteral("name")));
    return names;
}

// Reads the file's tables without going through a manager.
QStringList tableNamesOnDisk(const DatabaseConfiguration& config)
{
    SQLiteDatabaseManager manager;
    run(manager.openDatabase(DatabaseConfiguration{config.name, config.directoryURL, {}, {}, false}));
    QStringList names = tableNames(manager);
    run(manager.closeDatabase());
    return names;
}

// Whether another process finds the byte range of `file` write-locked, as SQLite locks it while
// a connection has the database open: a process that could take it would think itself the
// file's only user, and wipe the shared index or delete the log under us.
bool lockedForOthers(const QString& file, off_t start, off_t length)
{
    const QByteArray name = QFile::encodeName(file);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(name.constData(), O_RDWR);
        struct flock lock
        {
        };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using ManagerTest = DatabaseTest;

TEST_F(ManagerTest, OpenCreatesMissingFoldersAndTheFile)
{
    const auto config = configuration();
    ASSERT_FALSE(QDir(config.directoryURL).exists());
    auto manager = openManager(config);
    EXPECT_TRUE(run(manager->isOpen()));
    EXPECT_TRUE(QFile::exists(config.databasePath()));
    EXPECT_TRUE(tableNames(*manager).contains(QStringLiteral("samples")));

    char value[16] = {};
    const ssize_t size = ::getxattr(QFile::encodeName(config.directoryURL).constData(), "user.xdg.robots.backup", value,
                                    sizeof(value));
    if (size < 0 && errno == ENOTSUP)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(QByteArray(value, int(size)), QByteArray("false"));
}

TEST_F(ManagerTest, ConnectionSettings)
{
    auto manager = openManager(configuration());
    const auto pragma = [&](SQL sql) {
        return run(manager->writeInTransaction(
            [sql](SQLiteWriteContext& context) { return context.fetchRows(sql).first().columns().first().second; }));
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"_sql), SQLValue(QStringLiteral("wal")));
    EXPECT_EQ(pragma("PRAGMA synchronous"_sql), SQLValue(qint64(1)));
    EXPECT_EQ(pragma("PRAGMA foreign_keys"_sql), SQLValue(qint64(1)));
    EXPECT_EQ(pragma("PRAGMA busy_timeout"_sql), SQLValue(qint64(2000)));
    // A double-quoted word is a name, never a string.
    const auto error = errorOf(manager->fetchStringRows("SELECT \"nope\" AS x"_sql));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::queryFailed);
}

TEST_F(ManagerTest, SecondOpenIsRefusedAndTheFirstStaysOpen)
{
    auto manager = openManager(configuration());
    const auto error = errorOf(manager->openDatabase(configuration()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::alreadyOpen);
    EXPECT_EQ(error->description(), QStringLiteral("Database is already open."));
    EXPECT_TRUE(run(manager->isOpen()));
    EXPECT_EQ(run(run(manager->store<Sample>())->count()), 0);
}

// Another part of the program opens a file that is already open here (a clean-up beside the
// signed-in history): closing a descriptor of a file drops every lock the process holds on it.
TEST_F(ManagerTest, ASecondOpenOfAFileInUseHereKeepsItsLocks)
{
    const auto config = configuration();
    auto first = openManager(config);
    run(run(first->store<Sample>())->insert(makeSample(QStringLiteral("kept"))));
    const QString path = config.databasePath();
    // The shared index's "dead man" byte and the main file's shared range.
    const auto held = [&] {
        return lockedForOthers(path + QStringLiteral("-shm"), 128, 1) && lockedForOthers(path, 0x40000002, 510);
    };
    ASSERT_TRUE(held());

    auto second = openManager(config);
    EXPECT_TRUE(held());
    run(second->closeDatabase());
    EXPECT_TRUE(held());
    run(run(first->store<Sample>())->insert(makeSample(QStringLiteral("after"))));
    EXPECT_EQ(run(run(first->store<Sample>())->count()), 2);
}

// Two parts of the program opening one file at the same moment (a start after a crash opens the
// history and its clean-up together): neither may touch the file by hand while the other's
// connection is coming up, or the locks that connection just took are gone.
TEST_F(ManagerTest, TwoOpensOfOneFileAtOnceKeepTheirLocks)
{
    const auto config = configuration();
    const QString path = config.databasePath();
    openManager(config).reset(); // the file, its log and index on disk, as a crash leaves them
    for (int round = 0; round < 200; ++round) {
        SQLiteDatabaseManager first;
        SQLiteDatabaseManager second;
        // Both started before either has finished: a task runs until its first wait.
        auto opening = first.openDatabase(config);
        auto alsoOpening = second.openDatabase(config);
        run(std::move(opening));
        run(std::move(alsoOpening));
        ASSERT_TRUE(lockedForOthers(path + QStringLiteral("-shm"), 128, 1)) << "round " << round;
        run(first.closeDatabase());
        run(second.closeDatabase());
    }
}

TEST_F(ManagerTest, OperationsBeforeOpenThrowNotOpen)
{
    SQLiteDatabaseManager manager;
    for (const auto& error : {errorOf(manager.store<Sample>()), errorOf(manager.fetchStringRows("SELECT 1"_sql)),
                              errorOf(manager.writeInTransaction([](SQLiteWriteContext&) {}))}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), DatabaseKitError::Kind::notOpen);
        EXPECT_EQ(error->description(), QStringLiteral("Database is not open. Call openDatabase() first."));
    }
    run(manager.closeDatabase());
    run(manager.deleteDatabase());
    EXPECT_FALSE(run(manager.isOpen()));
}

TEST_F(ManagerTest, MigrationsRunOnceEachInListOrder)
{
    std::vector<QString> ran;
    auto manager = openManager(
        configuration({migration(QStringLiteral("A"), &ran), migration(QStringLiteral("B"), &ran)}));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    const auto ledger = run(manager->fetchStringRows("SELECT identifier FROM _db_migrations ORDER BY rowid"_sql));
    ASSERT_EQ(ledger.size(), 2);
    EXPECT_EQ(ledger[0].value(QStringLiteral("identifier")), QStringLiteral("A"));
    run(manager->closeDatabase());

    ran.clear();
    run(manager->openDatabase(
        configuration({migration(QStringLiteral("A"), &ran), migration(QStringLiteral("B"), &ran)})));
    EXPECT_TRUE(ran.empty());
    run(manager->closeDatabase());

    run(manager->openDatabase(configuration({migration(QStringLiteral("A"), &ran), migration(QStringLiteral("B"), &ran),
                                             migration(QStringLiteral("C"), &ran)})));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("C")}));
}

TEST_F(ManagerTest, FailedMigrationUndoesTheWholeOpen)
{
    std::vector<QString> ran;
    SQLiteDatabaseManager manager;
    const auto error = errorOf(manager.openDatabase(
        configuration({migration(QStringLiteral("A"), &ran), migration(QStringLiteral("B"), &ran, true)})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::migrationFailed);
    EXPECT_EQ(error->subject(), QStringLiteral("B"));
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Migration 'B' failed: ")));
    EXPECT_FALSE(run(manager.isOpen()));

    const QStringList tables = tableNamesOnDisk(configuration());
    EXPECT_FALSE(tables.contains(QStringLiteral("_db_migrations")));
    EXPECT_FALSE(tables.contains(QStringLiteral("made_by_A")));
    EXPECT_FALSE(tables.contains(QStringLiteral("samples")));
}

TEST_F(ManagerTest, FailedMigrationKeepsTheLastGoodOne)
{
    std::vector<QString> ran;
    run(openManager(configuration({migration(QStringLiteral("A"), &ran)}))->closeDatabase());

    SQLiteDatabaseManager manager;
    const auto error = errorOf(
        manager.openDatabase(configuration({migration(QStringLiteral("A"), &ran), migration(QStringLiteral("B"), &ran),
                                            migration(QStringLiteral("C"), &ran, true)})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->subject(), QStringLiteral("C"));

    auto reopened = openManager(configuration({migration(QStringLiteral("A"), &ran)}));
    const auto ledger = run(reopened->fetchStringRows("SELECT identifier FROM _db_migrations"_sql));
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger[0].value(QStringLiteral("identifier")), QStringLiteral("A"));
    const QStringList tables = tableNames(*reopened);
    EXPECT_TRUE(tables.contains(QStringLiteral("made_by_A")));
    EXPECT_FALSE(tables.contains(QStringLiteral("made_by_B")));
}

TEST_F(ManagerTest, EmptyMigrationListMakesNoLedger)
{
    auto manager = openManager(configuration());
    const QStringList tables = tableNames(*manager);
    EXPECT_FALSE(tables.contains(QStringLiteral("_db_migrations")));
    EXPECT_TRUE(tables.contains(QStringLiteral("samples")));
    EXPECT_EQ(
        run(manager->fetchStringRows("SELECT name FROM sqlite_master WHERE name = 'idx_samples_name'"_sql)).size(), 1);
}

TEST_F(ManagerTest, ExistingRecordTableIsLeftAsItIs)
{
    const DatabaseMigration makeOwnTable{QStringLiteral("own"), [](DatabaseMigrationContext& context) {
                                             context.executeSQL("CREATE TABLE samples (id TEXT, other INTEGER)"_sql);
                                         }};
    auto manager = openManager(configuration({makeOwnTable}));
    const auto columns = run(manager->fetchStringRows("SELECT name FROM pragma_table_info('samples')"_sql));
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[1].value(QStringLiteral("name")), QStringLiteral("other"));
    EXPECT_TRUE(run(manager->fetchStringRows(
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'samples'"_sql))
                    .isEmpty());
}

TEST_F(ManagerTest, RecordTableThatCannotBeCreatedIsReported)
{
    struct Empty
    {
        QUuid id;
        static QString tableName() { return QStringLiteral("empty"); }
        static void defineSchema(TableSchemaBuilder&) {}
    };
    SQLiteDatabaseManager manager;
    const auto error = errorOf(manager.openDatabase(
        configuration({}, {RecordType{QStringLiteral("Empty"), Empty::tableName(), &Empty::defineSchema}})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::tableCreationFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Failed to create table 'empty': ")));
    EXPECT_FALSE(run(manager.isOpen()));
}

TEST_F(ManagerTest, DeleteRemovesTheFileAndItsCompanions)
{
    SQLiteDatabaseManager never;
    run(never.deleteDatabase());

    const auto config = configuration();
    auto manager = openManager(config);
    run(run(manager->store<Sample>())->insert(makeSample(QStringLiteral("a"))));
    ASSERT_TRUE(QFile::exists(config.databasePath() + QStringLiteral("-wal")));
    run(manager->deleteDatabase());
    EXPECT_FALSE(run(manager->isOpen()));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(config.databasePath() + QString::fromUtf8(suffix))) << suffix;
    EXPECT_TRUE(QDir(config.directoryURL).exists());

    run(manager->openDatabase(config));
    EXPECT_EQ(run(run(manager->store<Sample>())->count()), 0);
}

TEST_F(ManagerTest, CloseTwiceAndReopen)
{
    auto manager = openManager(configuration());
    run(manager->closeDatabase());
    run(manager->closeDatabase());
    EXPECT_FALSE(run(manager->isOpen()));
    run(manager->openDatabase(configuration()));
    EXPECT_TRUE(run(manager->isOpen()));
}

TEST_F(ManagerTest, CallsDuringAnOpenSeeItClosedAndTheOpenStillCompletes)
{
    auto manager = std::make_shared<SQLiteDatabaseManager>();
    QCoro::Task<void> opening = manager->openDatabase(configuration());

    const auto second = errorOf(manager->openDatabase(configuration()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind(), DatabaseKitError::Kind::alreadyOpen);
    const auto store = errorOf(manager->store<Sample>());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->kind(), DatabaseKitError::Kind::notOpen);
    run(manager->closeDatabase());

    run(std::move(opening));
    EXPECT_TRUE(run(manager->isOpen()));
}

TEST_F(ManagerTest, FileThatIsNotADatabaseIsMovedAsideUntouched)
{
    const auto config = configuration();
    QDir().mkpath(config.directoryURL);
    QByteArray garbage(8192, 'x');
    garbage.prepend("not a database at all\n");
    {
        QFile file(config.databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }

    SQLiteDatabaseManager manager;
    run(manager.openDatabase(config));
    EXPECT_TRUE(run(manager.isOpen()));
    const std::optional<QString> folder = manager.setAsideFolder();
    ASSERT_TRUE(folder);

    QFile file(*folder + QStringLiteral("/test.db"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
    EXPECT_FALSE(QFile::exists(*folder + QStringLiteral("/test.db-wal")));
}

// A damaged file is said to be damaged the moment it opens, and moved aside as it is. One whose header
// still reads as a database but whose pages are spoilt (a disk fault, a copy cut short) opens
// without complaint in SQLite: what the user reads aloud would then be lost without a word.
TEST_F(ManagerTest, DamagedDatabaseIsReportedAtOpenAndKeptAside)
{
    struct Case
    {
        const char* name;
        qsizetype offset;
        qsizetype length;
    };
    // Pages are 4096 bytes; page 1 holds the header and the schema.
    for (const Case& damage : {Case{"pages after the schema", 4096, 3 * 4096}, Case{"the header", 0, 100}}) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir dir;
        auto config = configuration();
        config.directoryURL = dir.path();
        {
            auto manager = openManager(config);
            auto store = run(manager->store<Sample>());
            for (int i = 0; i < 200; ++i)
                run(store->insert(makeSample(QStringLiteral("row %1 ").arg(i).repeated(20), i)));
            run(manager->closeDatabase());
        }
        QByteArray bytes;
        {
            QFile file(config.databasePath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            bytes = file.readAll();
            ASSERT_GT(bytes.size(), damage.offset + damage.length);
            bytes.replace(damage.offset, damage.length, QByteArray(damage.length, '\x5a'));
            file.seek(0);
            file.write(bytes);
        }

        auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap(
            [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); });
        std::optional<QString> folder;
        {
            SQLiteDatabaseManager manager;
            run(manager.openDatabase(config));
            EXPECT_TRUE(run(manager.isOpen()));
            folder = manager.setAsideFolder();
        }
        fdn::LoggingSystem::resetForTesting();

        ASSERT_TRUE(folder);
        const QStringList damaged = captured->lines().filter(QStringLiteral("Database file is damaged"));
        ASSERT_EQ(damaged.size(), 1) << captured->lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(damaged.first().contains(config.databasePath()));

        QFile file(*folder + QStringLiteral("/test.db"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
}

TEST_F(ManagerTest, DirectoryThatCannotBeMadeIsReported)
{
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto config = configuration();
    config.directoryURL = blocker.fileName() + QStringLiteral("/inner");

    SQLiteDatabaseManager manager;
    const auto error = errorOf(manager.openDatabase(config));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::directoryCreationFailed);
    EXPECT_EQ(error->subject(), config.directoryURL);
}

TEST_F(ManagerTest, WriteBlockCommitsOrRollsBack)
{
    auto manager = openManager(configuration());
    const Sample sample = makeSample(QStringLiteral("kept"));
    run(run(manager->store<Sample>())->insert(sample));

    EXPECT_THROW(run(manager->writeInTransaction([](SQLiteWriteContext& context) {
                     context.deleteAll<Sample>();
                     throw std::runtime_error("stop");
                 })),
                 std::runtime_error);
    EXPECT_EQ(run(run(manager->store<Sample>())->count()), 1);

    const qint64 changed = run(manager->writeInTransaction([](SQLiteWriteContext& context) {
        const qint64 n = context.executeAndReturnChanges("UPDATE samples SET count = count + 1"_sql);
        context.deleteWhere<Sample>("name = ?"_sql, {QStringLiteral("kept")});
        return n;
    }));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(run(run(manager->store<Sample>())->count()), 0);
}

TEST_F(ManagerTest, ReadsCannotWrite)
{
    auto manager = openManager(configuration());
    run(run(manager->store<Sample>())->insert(makeSample(QStringLiteral("a"))));
    const auto error = errorOf(manager->fetchStringRows("DELETE FROM samples RETURNING id"_sql));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::queryFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Query failed [DELETE FROM samples RETURNING id]: ")));
    EXPECT_EQ(run(run(manager->store<Sample>())->count()), 1);
    // The connection is writable again after the failed read.
    run(run(manager->store<Sample>())->insert(makeSample(QStringLiteral("b"))));
}

TEST_F(ManagerTest, StringRowsLeaveOutNullsAndTakeTheLaterDuplicate)
{
    auto manager = openManager(configuration());
    const auto rows = run(
        manager->fetchStringRows("SELECT 'a' AS x, NULL AS y, 'b' AS x, CAST(? AS TEXT) AS n"_sql, {42}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("x")), QStringLiteral("b"));
    EXPECT_FALSE(rows[0].contains(QStringLiteral("y")));
    EXPECT_EQ(rows[0].value(QStringLiteral("n")), QStringLiteral("42"));
}

TEST_F(ManagerTest, ArgumentsBindAsStored)
{
    auto manager = openManager(configuration());
    const QUuid uuid = QUuid::createUuid();
    const auto rows = run(manager->fetchStringRows(
        "SELECT ? AS u, typeof(?) AS dt, CAST(? AS TEXT) AS d, typeof(?) AS bt, CAST(? AS TEXT) AS b"_sql,
        {uuid, QDateTime::fromMSecsSinceEpoch(2500, Qt::UTC), QDateTime::fromMSecsSinceEpoch(2500, Qt::UTC), true,
         true}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("u")), uuid.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(rows[0].value(QStringLiteral("dt")), QStringLiteral("real"));
    EXPECT_EQ(rows[0].value(QStringLiteral("d")), QStringLiteral("2.5"));
    EXPECT_EQ(rows[0].value(QStringLiteral("bt")), QStringLiteral("integer"));
    EXPECT_EQ(rows[0].value(QStringLiteral("b")), QStringLiteral("1"));
}

TEST(StorageDirectoryTest, UserIdBecomesOneFolder)
{
    const QString base = fdn::paths::applicationSupportDirectory()
        + QStringLiteral("/com.vorela.ai-assistant/storage/");
    EXPECT_EQ(DatabaseConfiguration::storageDirectoryURL(QStringLiteral("a/b:c")), base + QStringLiteral("a-b-c"));
    EXPECT_EQ(DatabaseConfiguration::storageDirectoryURL(QStringLiteral("../x")), base + QStringLiteral("..-x"));
    const auto config = DatabaseConfiguration::perUser(QStringLiteral("app"), QStringLiteral("u1"), {}, {});
    EXPECT_EQ(config.databasePath(), base + QStringLiteral("u1/app.db"));
    EXPECT_FALSE(config.enableTracing);
}

TEST(StorageDirectoryTest, IdsThatNameNoFolderOfTheirOwnAreRefused)
{
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        try {
            DatabaseConfiguration::storageDirectoryURL(id);
            ADD_FAILURE() << "accepted '" << id.toStdString() << "'";
        } catch (const DatabaseKitError& error) {
            EXPECT_EQ(error.kind(), DatabaseKitError::Kind::directoryCreationFailed);
            EXPECT_TRUE(error.description().contains(QStringLiteral("cannot name a storage folder")));
        }
    }
}

} // namespace
} // namespace DatabaseKitTests
