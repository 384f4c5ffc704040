// A database whose files cannot be used as they stand is moved aside whole and never written
// over; a sound one keeps its history even when its log is lost, because the main file is
// brought up to date on close and whenever writes pause.

#include "test_records.h"

#include "Foundation/testing/log_capture.h"

#include <QFile>
#include <QRandomGenerator>

#include <functional>
#include <map>

namespace DatabaseKitTests {
namespace {

const QStringList kSuffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The rows of "samples" in the main file alone, read from a copy of it without its log; zero
// when the main file does not hold the table yet.
qint64 rowsInMainFileAlone(const QString& path)
{
    QTemporaryDir copyDir;
    const DatabaseConfiguration copy{QStringLiteral("copy"), copyDir.path(), {}, {}, false};
    if (!QFile::copy(path, copy.databasePath()))
        return -1;
    SQLiteDatabaseManager manager;
    run(manager.openDatabase(copy));
    qint64 count = 0;
    try {
        const auto rows = run(manager.fetchStringRows("SELECT CAST(count(*) AS TEXT) AS n FROM samples"_sql));
        count = rows.value(0).value(QStringLiteral("n")).toLongLong();
    } catch (const DatabaseKitError&) {
    }
    run(manager.closeDatabase());
    return count;
}

class DamageTest : public DatabaseTest
{
protected:
    // A history of `rows` samples as a crash leaves it: the main file, its log and its index,
    // copied while the writer still had them open; `checkpointed`, once writes paused long
    // enough for the main file to hold them all.
    std::map<QString, QByteArray> crashedSet(const DatabaseConfiguration& config, int rows, bool checkpointed = false)
    {
        auto manager = openManager(config);
        auto store = run(manager->store<Sample>());
        for (int i = 0; i < rows; ++i)
            run(store->insert(makeSample(QStringLiteral("row %1").arg(i), i)));
        if (checkpointed) {
            fdn::testing::detail::pumpUntil([&] { return rowsInMainFileAlone(config.databasePath()) == rows; },
                                            fdn::testing::Guard{std::chrono::milliseconds(15000), false});
            EXPECT_EQ(rowsInMainFileAlone(config.databasePath()), rows);
        }
        std::map<QString, QByteArray> files;
        for (const QString& suffix : kSuffixes)
            files[suffix] = readAll(config.databasePath() + suffix);
        return files;
    }

    void putBack(const DatabaseConfiguration& config, const std::map<QString, QByteArray>& files)
    {
        for (const QString& suffix : kSuffixes)
            QFile::remove(config.databasePath() + suffix);
        for (const auto& [suffix, bytes] : files)
            writeAll(config.databasePath() + suffix, bytes);
    }

    qint64 storedRows(SQLiteDatabaseManager& manager)
    {
        const auto rows = run(manager.fetchStringRows("SELECT CAST(count(*) AS TEXT) AS n FROM samples"_sql));
        return rows.value(0).value(QStringLiteral("n")).toLongLong();
    }
};

TEST_F(DamageTest, ASoundCrashedSetOpensWithItsWholeHistory)
{
    const auto config = configuration();
    const auto files = crashedSet(config, 40);
    ASSERT_FALSE(files.at(QStringLiteral("-wal")).isEmpty());
    QTemporaryDir other;
    auto moved = config;
    moved.directoryURL = other.path();
    putBack(moved, files);

    SQLiteDatabaseManager manager;
    run(manager.openDatabase(moved));
    EXPECT_EQ(storedRows(manager), 40);
    EXPECT_FALSE(manager.setAsideFolder());
    EXPECT_FALSE(QDir(other.filePath(QStringLiteral("damaged"))).exists());
}

TEST_F(DamageTest, ASetThatCannotBeOpenedAsItStandsIsMovedAsideWholeAndTheUserIsGivenItsFolder)
{
    struct Case
    {
        const char* name;
        std::function<void(std::map<QString, QByteArray>&)> spoil;
    };
    const qint64 frame = 24 + 4096;
    const std::vector<Case> cases{
        {"log of random bytes",
         [](auto& files) {
        QByteArray& wal = files[QStringLiteral("-wal")];
        for (char& byte : wal)
            byte = char(QRandomGenerator::global()->bounded(256));
         }},
        {"log cut inside a frame", [](auto& files) { files[QStringLiteral("-wal")].chop(1000); }},
        {"log cut between frames, its index still counting them",
         [frame](auto& files) { files[QStringLiteral("-wal")].truncate(32 + 2 * frame); }},
        {"log missing, its index holding frames", [](auto& files) { files.erase(QStringLiteral("-wal")); }},
        {"a frame's page overwritten",
         [frame](auto& files) {
        files[QStringLiteral("-wal")].replace(32 + frame + 24 + 100, 64, QByteArray(64, 'z'));
         }},
        {"main file not a database",
         [](auto& files) {
        files[QString()] = QByteArray("not a database at all\n") + QByteArray(8192, 'x');
        files.erase(QStringLiteral("-wal"));
        files.erase(QStringLiteral("-shm"));
         }},
        };
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir source;
        auto config = configuration();
        config.directoryURL = source.path();
        auto files = crashedSet(config, 40);
        ASSERT_GT(files.at(QStringLiteral("-wal")).size(), 32 + 4 * frame);
        damage.spoil(files);
        QTemporaryDir dir;
        config.directoryURL = dir.path();
        putBack(config, files);

        auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap(
            [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); });
        SQLiteDatabaseManager manager;
        run(manager.openDatabase(config));
        fdn::LoggingSystem::resetForTesting();

        // A new, empty history in the usual place.
        EXPECT_EQ(storedRows(manager), 0);
        const std::optional<QString> folder = manager.setAsideFolder();
        ASSERT_TRUE(folder);
        EXPECT_TRUE(folder->startsWith(dir.filePath(QStringLiteral("damaged/test.db-")))) << folder->toStdString();
        // Every file of the set, byte for byte, and nothing of the new one.
        for (const QString& suffix : kSuffixes) {
            SCOPED_TRACE(suffix.toStdString());
            const QString kept = *folder + QStringLiteral("/test.db") + suffix;
            const auto original = files.find(suffix);
            if (original == files.end()) {
                EXPECT_FALSE(QFile::exists(kept));
                continue;
            }
            EXPECT_EQ(readAll(kept), original->second);
        }
        const QStringList lines = captured->lines().filter(QStringLiteral("Database file is damaged"));
        ASSERT_EQ(lines.size(), 1) << captured->lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().contains(*folder));
        run(manager.closeDatabase());
    }
}

// A kill in the middle of a commit leaves its frames half written after the last commit the
// index counts; SQLite drops them on opening, and every commit before them is kept.
TEST_F(DamageTest, AFrameAKillCutShortAfterTheLastCommitLeavesTheSetInPlace)
{
    const qint64 frame = 24 + 4096;
    struct Case
    {
        const char* name;
        qint64 pageBytesWritten;
        bool checkpointed;
    };
    const std::vector<Case> cases{
        {"frame header written, the page not", 0, false},
        {"page cut short", 1000, false},
        {"whole frame, its page of other bytes", 4096, false},
        {"page cut short, every commit already in the main file", 1000, true},
    };
    for (const Case& torn : cases) {
        SCOPED_TRACE(torn.name);
        QTemporaryDir source;
        auto config = configuration();
        config.directoryURL = source.path();
        auto files = crashedSet(config, 40, torn.checkpointed);
        QByteArray& wal = files[QStringLiteral("-wal")];
        ASSERT_EQ((wal.size() - 32) % frame, 0);
        // The next frame's header, its salts those of the log, over a page not (or not wholly) written.
        wal += wal.mid(wal.size() - frame, 24) + QByteArray(torn.pageBytesWritten, 'z');
        QTemporaryDir dir;
        config.directoryURL = dir.path();
        putBack(config, files);

        SQLiteDatabaseManager manager;
        run(manager.openDatabase(config));
        EXPECT_EQ(storedRows(manager), 40);
        EXPECT_FALSE(manager.setAsideFolder());
        run(manager.closeDatabase());
    }
}

// Another connection on the file (a clean-up pass, a reader) keeps SQLite's own close from
// copying the log: the manager's close does it anyway.
TEST_F(DamageTest, ClosingLeavesTheHistoryInTheMainFileWhileAnotherConnectionIsOpen)
{
    const auto config = configuration();
    auto other = openManager(config);
    {
        auto manager = openManager(config);
        auto store = run(manager->store<Sample>());
        for (int i = 0; i < 30; ++i)
            run(store->insert(makeSample(QStringLiteral("row %1").arg(i), i)));
        run(manager->closeDatabase());
    }
    EXPECT_EQ(rowsInMainFileAlone(config.databasePath()), 30);
    run(other->closeDatabase());
}

TEST_F(DamageTest, AfterWritesPauseTheMainFileAloneHoldsTheHistory)
{
    const auto config = configuration();
    auto manager = openManager(config);
    auto store = run(manager->store<Sample>());
    for (int i = 0; i < 30; ++i)
        run(store->insert(makeSample(QStringLiteral("row %1").arg(i), i)));
    ASSERT_LT(rowsInMainFileAlone(config.databasePath()), 30);

    qint64 seen = 0;
    fdn::testing::detail::pumpUntil(
        [&] {
        seen = rowsInMainFileAlone(config.databasePath());
        return seen == 30;
        },
        fdn::testing::Guard{std::chrono::milliseconds(15000), false});
    EXPECT_EQ(seen, 30);
}

} // namespace
} // namespace DatabaseKitTests
