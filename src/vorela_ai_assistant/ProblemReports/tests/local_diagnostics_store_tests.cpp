#include "ProblemReports/local_diagnostics_store.h"

#include "Foundation/fake_clock.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace vorela;
using fdn::testing::runTask;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Keeps the error lines the store writes.
class CapturingHandler final : public fdn::LogHandler
{
public:
    explicit CapturingHandler(std::shared_ptr<QStringList> lines)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_lines(std::move(lines))
    {
    }
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        if (level >= fdn::LogLevel::error)
            m_lines->append(message);
    }

private:
    std::shared_ptr<QStringList> m_lines;
};

TelemetryRecord record(double secondsAfterNow, TelemetryAttributes attributes = {},
                       std::optional<QUuid> session = std::nullopt)
{
    TelemetryRecord r;
    r.id = QUuid::createUuid();
    r.kind = TelemetryRecord::Kind::event;
    r.name = QStringLiteral("app.test");
    r.timestamp = kNow.addMSecs(qint64(secondsAfterNow * 1000));
    r.severity = TelemetrySeverity::warning;
    r.privacyClass = TelemetryPrivacyClass::operational;
    r.cardinality = TelemetryCardinality::medium;
    r.featureArea = TelemetryFeatureArea::support;
    r.sessionId = session;
    r.attributes = std::move(attributes);
    return r;
}

QList<TelemetryRecord> records(int count, double spacing = 1.0)
{
    QList<TelemetryRecord> list;
    for (int i = 0; i < count; ++i)
        list.append(record(i * spacing));
    return list;
}

class LocalDiagnosticsStoreTest : public ::testing::Test
{
protected:
    LocalDiagnosticsStoreTest()
    {
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap(
            [lines = errors](const QString&) { return std::make_unique<CapturingHandler>(lines); });
        clock.setWallTime(kNow);
        observer = center->addObserver(QString::fromLatin1(LocalDiagnosticsStore::didChangeNotification), nullptr,
                                       [this](const fdn::Notification&) { ++notifications; });
    }
    ~LocalDiagnosticsStoreTest() override
    {
        store.reset();
        fdn::testing::runUntilIdle();
        fdn::LoggingSystem::resetForTesting();
    }

    QString databaseDirectory() const { return dir.filePath(QStringLiteral("Diagnostics")); }
    QString databasePath() const { return databaseDirectory() + QStringLiteral("/diagnostics.db"); }
    LocalDiagnosticsStore& makeStore(LocalDiagnosticsStore::Limits limits = {})
    {
        store = std::make_unique<LocalDiagnosticsStore>(fdn::mainExecutor(), databaseDirectory(), clock, limits,
                                                        center);
        return *store;
    }
    void append(TelemetryRoute route, QList<TelemetryRecord> list)
    {
        runTask(store->appendBatch(route, std::move(list)));
    }
    QList<DiagnosticEventSnapshot> fetch(QDateTime since, qint64 limit, bool ascending)
    {
        return runTask(store->fetchEvents(since, limit, ascending));
    }
    // Runs SQL straight on the file, as another program would.
    void execute(const QByteArray& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(databasePath().toUtf8().constData(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
    qint64 rowCount() { return runTask(store->fetchEvents(kNow.addYears(-1), 0, true)).size(); }
    // Names of all rows, oldest first.
    QStringList rowNames()
    {
        QStringList names;
        for (const auto& event : runTask(store->fetchEvents(kNow.addYears(-1), 0, true)))
            names << event.name;
        return names;
    }

    QTemporaryDir dir;
    fdn::FakeClock clock;
    std::shared_ptr<QStringList> errors = std::make_shared<QStringList>();
    const std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    int notifications = 0;
    fdn::NotificationToken observer;
    std::unique_ptr<LocalDiagnosticsStore> store;
};

TEST_F(LocalDiagnosticsStoreTest, EmptyBatchOpensNothingAndPostsNothing)
{
    makeStore();
    append(TelemetryRoute::localDiagnostic, {});
    EXPECT_FALSE(QDir(databaseDirectory()).exists());
    EXPECT_EQ(store->writesSincePurge(), 0);
    EXPECT_EQ(notifications, 0);
}

// The quit's close comes while a batch is on its way: the batch is stored first, and the main
// file alone then holds every row; a later batch opens the file again.
TEST_F(LocalDiagnosticsStoreTest, TheQuitsCloseStoresTheBatchUnderWayAndLeavesTheMainFileWhole)
{
    makeStore();
    append(TelemetryRoute::localDiagnostic, records(3));
    const fdn::TaskHandle<void> batch = fdn::spawn(fdn::mainExecutor(), [this]() -> QCoro::Task<void> {
        co_await store->appendBatch(TelemetryRoute::localDiagnostic, records(2));
    });
    const fdn::TaskHandle<void> close = fdn::spawn(fdn::mainExecutor(),
                                                   [this]() -> QCoro::Task<void> { co_await store->close(); });
    fdn::testing::detail::pumpUntil([&] { return batch.isFinished() && close.isFinished(); }, {});

    EXPECT_TRUE(errors->isEmpty()) << errors->join('\n').toStdString();
    const QFileInfo log(databasePath() + QStringLiteral("-wal"));
    EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size();
    QTemporaryDir copyFolder;
    const QString copy = copyFolder.filePath(QStringLiteral("alone.db"));
    ASSERT_TRUE(QFile::copy(databasePath(), copy));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM diagnostic_events", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 5);
    sqlite3_finalize(count);
    sqlite3_close(db);

    append(TelemetryRoute::localDiagnostic, records(1));
    EXPECT_EQ(rowCount(), 6);
}

TEST_F(LocalDiagnosticsStoreTest, RetentionRunsOncePerFiftyStoredRecords)
{
    makeStore();
    append(TelemetryRoute::localDiagnostic, records(49));
    EXPECT_EQ(store->writesSincePurge(), 49);
    EXPECT_EQ(notifications, 1);
    append(TelemetryRoute::localDiagnostic, records(1));
    EXPECT_EQ(store->writesSincePurge(), 0);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(rowCount(), 50);
}

TEST_F(LocalDiagnosticsStoreTest, StoresEveryFieldUnderTheGivenRoute)
{
    makeStore();
    const QUuid session = QUuid::createUuid();
    TelemetryRecord r = record(0,
                               {{TelemetryAttributeKey("flow.stage"), TelemetryValue("insert")},
                                {TelemetryAttributeKey("count"), TelemetryValue(3)},
                                {TelemetryAttributeKey("when"), TelemetryValue(kNow)}},
                               session);
    r.routeHint = TelemetryRoute::localDiagnostic;
    append(TelemetryRoute::cloudSignal, {r});

    const auto events = fetch(kNow, 0, true);
    ASSERT_EQ(events.size(), 1);
    const DiagnosticEventSnapshot& e = events.first();
    EXPECT_EQ(e.recordId, r.id);
    EXPECT_NE(e.id, r.id);
    EXPECT_EQ(e.route, TelemetryRoute::cloudSignal);
    EXPECT_EQ(e.kind, "event");
    EXPECT_EQ(e.name, "app.test");
    EXPECT_EQ(e.timestamp, r.timestamp);
    EXPECT_EQ(e.severity, TelemetrySeverity::warning);
    EXPECT_EQ(e.privacyClass, TelemetryPrivacyClass::operational);
    EXPECT_EQ(e.cardinality, TelemetryCardinality::medium);
    EXPECT_EQ(e.featureArea, TelemetryFeatureArea::support);
    EXPECT_EQ(e.sessionId, session);
    const std::map<QString, TelemetryValue> expected{
        {"flow.stage", TelemetryValue("insert")}, {"count", TelemetryValue(3)}, {"when", TelemetryValue(kNow)}};
    EXPECT_EQ(e.attributes, expected);
}

TEST_F(LocalDiagnosticsStoreTest, RecordWithoutSessionIsExportedWithoutTheKey)
{
    makeStore();
    append(TelemetryRoute::localDiagnostic, {record(0)});
    const auto events = fetch(kNow, 0, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_FALSE(events.first().sessionId.has_value());

    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::iso8601;
    const QJsonObject object = QJsonDocument::fromJson(encoder.encode(events.first())).object();
    EXPECT_FALSE(object.contains("sessionId"));
    EXPECT_EQ(object.value("route").toString(), "localDiagnostic");
    EXPECT_EQ(object.value("attributes").toObject(), QJsonObject());
}

TEST_F(LocalDiagnosticsStoreTest, FetchOrderAndLimits)
{
    makeStore();
    QList<TelemetryRecord> list;
    for (int t = 10; t >= 1; --t)
        list.append(record(t));
    append(TelemetryRoute::localDiagnostic, list);

    const auto timesOf = [](const QList<DiagnosticEventSnapshot>& events) {
        QList<qint64> times;
        for (const auto& e : events)
            times.append(kNow.secsTo(e.timestamp));
        return times;
    };
    EXPECT_EQ(timesOf(fetch(kNow.addSecs(1), 3, false)), (QList<qint64>{8, 9, 10}));
    EXPECT_TRUE(fetch(kNow, 0, false).isEmpty());
    EXPECT_TRUE(fetch(kNow, -1, false).isEmpty());
    EXPECT_EQ(timesOf(fetch(kNow.addSecs(8), 1, true)), (QList<qint64>{8, 9, 10}));
}

QByteArray insertRow(const QByteArray& name, qint64 seconds)
{
    return "INSERT INTO diagnostic_events VALUES('"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + "','"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + "','localDiagnostic','event','"
        + name + "'," + QByteArray::number(seconds) + ",'info','none','low','app',NULL,'{}');";
}

TEST_F(LocalDiagnosticsStoreTest, RetentionKeepsThirtyDays)
{
    makeStore();
    runTask(store->openIfNeeded());
    execute(insertRow("old", kNow.toSecsSinceEpoch() - 31 * 86400)
            + insertRow("kept", kNow.toSecsSinceEpoch() - 29 * 86400));
    runTask(store->enforceRetention());
    const auto events = fetch(kNow.addYears(-1), 0, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().name, "kept");
}

TEST_F(LocalDiagnosticsStoreTest, RetentionRemovesTheOldestRowsBeyondTheCap)
{
    EXPECT_EQ(LocalDiagnosticsStore::Limits{}.maxRecordCount, 20000);
    makeStore({.maxRecordCount = 4});
    runTask(store->openIfNeeded());
    // Inserted out of time order: the cap keeps the newest by time, not the last inserted.
    const qint64 base = kNow.toSecsSinceEpoch() - 1000;
    QByteArray sql;
    for (const int t : {3, 6, 1, 7, 4, 2, 5})
        sql += insertRow("t" + QByteArray::number(t), base + t);
    execute(sql);

    runTask(store->enforceRetention());
    EXPECT_EQ(rowNames(), (QStringList{"t4", "t5", "t6", "t7"}));
    runTask(store->enforceRetention());
    EXPECT_EQ(rowNames(), (QStringList{"t4", "t5", "t6", "t7"}));
}

TEST_F(LocalDiagnosticsStoreTest, StoredBatchesRunRetentionAtTheGivenInterval)
{
    makeStore({.maxRecordCount = 2, .writesBetweenPurges = 3});
    const auto named = [](const char* name, double secondsAfterNow) {
        TelemetryRecord r = record(secondsAfterNow);
        r.name = QString::fromLatin1(name);
        return r;
    };
    append(TelemetryRoute::localDiagnostic, {named("b", 2), named("a", 1)});
    EXPECT_EQ(store->writesSincePurge(), 2);
    EXPECT_EQ(rowNames(), (QStringList{"a", "b"}));
    append(TelemetryRoute::localDiagnostic, {named("c", 3)});
    EXPECT_EQ(store->writesSincePurge(), 0);
    EXPECT_EQ(rowNames(), (QStringList{"b", "c"}));
    // Over the cap until the next run.
    append(TelemetryRoute::localDiagnostic, {named("d", 0)});
    EXPECT_EQ(store->writesSincePurge(), 1);
    EXPECT_EQ(rowNames(), (QStringList{"d", "b", "c"}));
}

TEST_F(LocalDiagnosticsStoreTest, FailingRetentionKeepsTheBatchAndPostsNothing)
{
    makeStore();
    runTask(store->openIfNeeded());
    execute(insertRow("old", kNow.toSecsSinceEpoch() - 31 * 86400)
            + "CREATE TRIGGER keep BEFORE DELETE ON diagnostic_events BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    append(TelemetryRoute::localDiagnostic, records(50));

    EXPECT_EQ(store->writesSincePurge(), 0);
    EXPECT_EQ(notifications, 0);
    ASSERT_EQ(errors->size(), 1);
    EXPECT_EQ(errors->first(),
              "Failed to persist diagnostics batch: DatabaseKit#"
                  + QString::number(int(DatabaseKit::DatabaseKitError::Kind::queryFailed)) + ":DatabaseKitError");
    EXPECT_EQ(rowCount(), 51);
}

TEST_F(LocalDiagnosticsStoreTest, UnknownStoredNamesFallBackAndBadAttributesFailTheFetch)
{
    makeStore();
    append(TelemetryRoute::localDiagnostic, {record(0)});
    execute("UPDATE diagnostic_events SET route = 'elsewhere', severity = 'loud', feature_area = 'garden'");
    auto events = fetch(kNow, 0, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().route, TelemetryRoute::localDiagnostic);
    EXPECT_EQ(events.first().severity, TelemetrySeverity::info);
    EXPECT_EQ(events.first().featureArea, TelemetryFeatureArea::app);

    execute("UPDATE diagnostic_events SET attributes_json = '{not json'");
    EXPECT_THROW(fetch(kNow, 0, true), fdn::DecodingError);
}

TEST_F(LocalDiagnosticsStoreTest, UnencodableRecordEndsTheBatchKeepingEarlierRows)
{
    makeStore();
    QList<TelemetryRecord> list = records(4);
    list[2].attributes[TelemetryAttributeKey("ratio")] = TelemetryValue(std::nan(""));
    append(TelemetryRoute::localDiagnostic, list);

    EXPECT_EQ(store->writesSincePurge(), 0);
    EXPECT_EQ(notifications, 0);
    ASSERT_EQ(errors->size(), 1);
    EXPECT_TRUE(errors->first().startsWith("Failed to persist diagnostics batch: ")) << errors->first().toStdString();
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(LocalDiagnosticsStoreTest, UnopenableDatabaseIsRetriedOnEveryBatch)
{
    QFile blocker(databaseDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    makeStore();
    append(TelemetryRoute::localDiagnostic, records(2));
    append(TelemetryRoute::localDiagnostic, records(2));
    EXPECT_EQ(errors->size(), 2);
    EXPECT_EQ(notifications, 0);

    ASSERT_TRUE(QFile::remove(databaseDirectory()));
    append(TelemetryRoute::localDiagnostic, records(2));
    EXPECT_EQ(errors->size(), 2);
    EXPECT_EQ(notifications, 1);
}

TEST_F(LocalDiagnosticsStoreTest, BatchesArrivingDuringTheFirstOpenWaitForIt)
{
    makeStore();
    auto first = fdn::spawn(fdn::mainExecutor(),
                            [this] { return store->appendBatch(TelemetryRoute::localDiagnostic, records(2)); });
    auto second = fdn::spawn(fdn::mainExecutor(),
                             [this] { return store->appendBatch(TelemetryRoute::cloudSignal, records(3)); });
    // The database works on its own thread: wait for both tasks, not just for this thread.
    runTask([](fdn::AnyTask a, fdn::AnyTask b) -> QCoro::Task<void> {
        co_await a.finished();
        co_await b.finished();
    }(first, second));
    EXPECT_TRUE(errors->isEmpty()) << errors->join('\n').toStdString();
    EXPECT_EQ(rowCount(), 5);
    EXPECT_EQ(notifications, 2);
}

TEST(DiagnosticsErrorSummary, HoldsNoMessageText)
{
    const QString summary = diagnosticsErrorSummary(
        std::make_exception_ptr(fdn::EncodingError(QStringLiteral("secret detail"))));
    EXPECT_FALSE(summary.contains("secret"));
    EXPECT_TRUE(summary.contains('#'));
}

} // namespace
