#include "test_records.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <stop_token>

namespace DatabaseKitTests {
namespace {

using namespace std::chrono_literals;

// Never yields a row: it runs until something stops it.
const SQL endlessRead =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0"_sql;

struct ReaderTest : DatabaseTest
{
    std::shared_ptr<SQLiteDatabaseManager> manager = openManager(configuration());

    qint64 sampleCount(ReaderLane lane)
    {
        const QList<StringRow> rows = run(
            manager->fetchStringRowsOnReader(lane, "SELECT count(*) AS n FROM samples"_sql));
        return rows.first().value(QStringLiteral("n")).toLongLong();
    }
    void insertSample(const QString& name)
    {
        run(manager->writeInTransaction([name](SQLiteWriteContext& context) {
            context.execute("INSERT INTO samples (id, name, count, score, created_at) VALUES (?, ?, 1, 0, 0)"_sql,
                            {QUuid::createUuid().toString(QUuid::WithoutBraces), name});
        }));
    }
};

TEST_F(ReaderTest, ReadersSeeEveryCommitAndRefuseWrites)
{
    for (const ReaderLane lane : {ReaderLane::pages, ReaderLane::statistics}) {
        const qint64 before = sampleCount(lane);
        insertSample(QStringLiteral("seen"));
        EXPECT_EQ(sampleCount(lane), before + 1);

        const auto error = errorOf(manager->fetchStringRowsOnReader(lane, "DELETE FROM samples"_sql));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), DatabaseKitError::Kind::queryFailed);
        EXPECT_EQ(sampleCount(lane), before + 1);
    }
}

TEST_F(ReaderTest, AReadPastItsDeadlineFailsWithAClearErrorAndTheLaneKeepsServing)
{
    const auto error = errorOf(
        manager->fetchStringRowsOnReader(ReaderLane::pages, endlessRead, {}, {.deadline = 100ms}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::readTimedOut);
    EXPECT_EQ(error->description(),
              QStringLiteral("Reading the database took too long and was stopped: no answer within 0.1 seconds"));
    EXPECT_EQ(sampleCount(ReaderLane::pages), 0);
}

TEST_F(ReaderTest, AStoppedReadEndsCancelledWhetherItRunsOrWaits)
{
    std::stop_source stopped;
    stopped.request_stop();
    const auto early = errorOf(
        manager->fetchStringRowsOnReader(ReaderLane::pages, endlessRead, {}, {.stop = stopped.get_token()}));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->kind(), DatabaseKitError::Kind::readCancelled);

    std::stop_source running;
    QTimer::singleShot(50ms, [&running] { running.request_stop(); });
    const auto late = errorOf(
        manager->fetchStringRowsOnReader(ReaderLane::pages, endlessRead, {}, {.stop = running.get_token()}));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind(), DatabaseKitError::Kind::readCancelled);
    EXPECT_EQ(sampleCount(ReaderLane::pages), 0);
}

TEST_F(ReaderTest, AColumnReadYieldsTheFirstColumnsTextsWithinTheSameLimits)
{
    insertSample(QStringLiteral("b"));
    insertSample(QStringLiteral("a"));
    const QStringList names = run(
        manager->fetchStringColumnOnReader(ReaderLane::pages, "SELECT name, count FROM samples ORDER BY name"_sql));
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const QStringList mixed = run(manager->fetchStringColumnOnReader(
        ReaderLane::statistics,
        "SELECT column1 FROM (VALUES (7), (NULL), (2.5), ('x'), (CAST('\xC3\xA9' AS BLOB)))"_sql));
    EXPECT_EQ(
        mixed,
        (QStringList{QStringLiteral("7"), QStringLiteral("2.5"), QStringLiteral("x"), QString::fromUtf8("\xC3\xA9")}));

    const auto late = errorOf(
        manager->fetchStringColumnOnReader(ReaderLane::pages, endlessRead, {}, {.deadline = 100ms}));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind(), DatabaseKitError::Kind::readTimedOut);
    std::stop_source stopped;
    stopped.request_stop();
    const auto cancelled = errorOf(
        manager->fetchStringColumnOnReader(ReaderLane::pages, endlessRead, {}, {.stop = stopped.get_token()}));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind(), DatabaseKitError::Kind::readCancelled);
    const auto refused = errorOf(manager->fetchStringColumnOnReader(ReaderLane::pages, "DELETE FROM samples"_sql));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), DatabaseKitError::Kind::queryFailed);
    EXPECT_EQ(sampleCount(ReaderLane::pages), 2);
}

QCoro::Task<void> readUntilStopped(std::shared_ptr<SQLiteDatabaseManager> manager, ReaderLane lane,
                                   std::stop_token token, std::shared_ptr<bool> ended)
{
    ReadLimits limits;
    limits.deadline = 10s;
    limits.stop = token;
    SQLArguments none;
    try {
        co_await manager->fetchStringRowsOnReader(lane, endlessRead, none, limits);
    } catch (const DatabaseKitError&) {
    }
    *ended = true;
}

// Whether `other` finishes while an endless read holds `lane`; the read is stopped afterwards.
QCoro::Task<bool> finishesBesideEndlessRead(std::shared_ptr<SQLiteDatabaseManager> manager, ReaderLane lane,
                                            std::function<QCoro::Task<void>()> other)
{
    std::stop_source stop;
    auto readEnded = std::make_shared<bool>(false);
    const std::stop_token token = stop.get_token();
    auto read = fdn::spawn(fdn::mainExecutor(), [manager, lane, token, readEnded] {
        return readUntilStopped(manager, lane, token, readEnded);
    });
    co_await QCoro::sleepFor(50ms);
    co_await other();
    const bool finishedFirst = !*readEnded;
    stop.request_stop();
    co_await read.finished();
    co_return finishedFirst;
}

TEST_F(ReaderTest, NeitherSavesNorTheOtherLaneWaitBehindALongRead)
{
    struct Case
    {
        const char* name;
        ReaderLane busyLane;
        std::function<QCoro::Task<void>(std::shared_ptr<SQLiteDatabaseManager>)> other;
    };
    const std::vector<Case> cases = {
        {"a save beside a page read", ReaderLane::pages,
         [](std::shared_ptr<SQLiteDatabaseManager> m) -> QCoro::Task<void> {
             co_await m->writeInTransaction(
                 [](SQLiteWriteContext& context) {
            context.execute("INSERT INTO samples (id, name, count, score, created_at) VALUES ('w', 'w', 1, 0, 0)"_sql);
             });
         }},
        {"a page beside a statistics read", ReaderLane::statistics,
         [](std::shared_ptr<SQLiteDatabaseManager> m) -> QCoro::Task<void> {
             const SQLArguments none;
             const ReadLimits limits;
             co_await m->fetchStringRowsOnReader(ReaderLane::pages, "SELECT count(*) FROM samples"_sql, none, limits);
         }},
        {"a main-connection read beside a page read", ReaderLane::pages,
         [](std::shared_ptr<SQLiteDatabaseManager> m) -> QCoro::Task<void> {
             const SQLArguments none;
             co_await m->fetchStringRows("SELECT count(*) FROM samples"_sql, none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = [m = manager, &c] { return c.other(m); };
        EXPECT_TRUE(run(finishesBesideEndlessRead(manager, c.busyLane, other)));
    }
}

TEST_F(ReaderTest, ClosingEndsTheReadersAndReopeningMakesNewOnes)
{
    EXPECT_EQ(sampleCount(ReaderLane::statistics), 0);
    run(manager->closeDatabase());
    const auto error = errorOf(manager->fetchStringRowsOnReader(ReaderLane::statistics, "SELECT 1"_sql));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::notOpen);

    // Reopened, the lanes get readers of the new open.
    run(manager->openDatabase(configuration()));
    insertSample(QStringLiteral("after reopening"));
    EXPECT_EQ(sampleCount(ReaderLane::statistics), 1);
    EXPECT_EQ(sampleCount(ReaderLane::pages), 1);
}

} // namespace
} // namespace DatabaseKitTests
