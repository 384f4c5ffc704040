#include "Database/DictationSessions/dictation_session_storage.h"

#include "Database/app_database_schema.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using namespace DatabaseKit;
using Status = DictationSession::Status;
using Chunk = DictationSession::Chunk;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

DictationStorageError storageFailure(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<std::optional<DictationStorageError>> {
        try {
            co_await std::move(inner);
        } catch (const DictationStorageError& e) {
            co_return e;
        }
        co_return std::nullopt;
    };
    const std::optional<DictationStorageError> error = run(wrapper(std::move(task)));
    if (!error)
        ADD_FAILURE() << "the operation succeeded";
    return error.value_or(DictationStorageError::sessionNotFound({}));
}

template<typename R>
DictationStorageError storageFailure(QCoro::Task<R> task)
{
    auto ignoring = [](QCoro::Task<R> inner) -> QCoro::Task<void> { co_await std::move(inner); };
    return storageFailure(ignoring(std::move(task)));
}

DictationSession newSession(double startedAt = 1700000000.25)
{
    DictationSession s;
    s.id = QUuid::createUuid();
    s.startedAt = QDateTime::fromMSecsSinceEpoch(qint64(startedAt * 1000), QTimeZone::utc());
    s.targetAppName = QStringLiteral("Text Editor");
    s.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
    return s;
}

Chunk savedChunk(qint64 index)
{
    Chunk c;
    c.id = QUuid::createUuid();
    c.index = index;
    c.audioFilePath = QStringLiteral("/audio/sessions/S/chunk_%1.wav").arg(index, 3, 10, QLatin1Char('0'));
    c.startTime = double(index);
    c.endTime = double(index) + 1;
    return c;
}

class DictationSessionStorageTest : public ::testing::Test
{
protected:
    DictationSessionStorageTest()
    {
        run(database->openDatabase(
            DatabaseConfiguration{appDatabaseName(), dir.path(), appRecordTypes(), appMigrations(), false}));
    }

    StringRow rawRow(const QUuid& id)
    {
        const QList<StringRow> rows = run(database->fetchStringRows(
            "SELECT id, status, chunks_json, audio_file_path, transcription_text, CAST(completed_at AS TEXT) AS "
            "completed_at, used_stt_engine, strategy_type, target_app_name FROM dictation_sessions WHERE id = ?"_sql,
            {SQLArgument(id)}));
        return rows.isEmpty() ? StringRow() : rows.first();
    }

    qsizetype rowCount() { return run(database->fetchStringRows("SELECT id FROM dictation_sessions"_sql)).size(); }

    void insertRaw(const QUuid& id, const QString& status, const QString& chunksJson,
                   const QString& strategy = QStringLiteral("processedSTT"))
    {
        run(database->writeInTransaction([&](SQLiteWriteContext& c) {
            c.execute("INSERT INTO dictation_sessions (id, started_at, status, strategy_type, chunks_json, "
                      "transcription_text) VALUES (?, 12.5, ?, ?, ?, 'kept')"_sql,
                      {SQLArgument(id), status, strategy, chunksJson});
        }));
    }

    QTemporaryDir dir;
    std::shared_ptr<SQLiteDatabaseManager> database = std::make_shared<SQLiteDatabaseManager>();
    DatabaseDictationSessionStorage storage{database, std::make_shared<NoOpDictationAudioFileStorage>()};
};

TEST_F(DictationSessionStorageTest, ASessionIsStoredThroughItsLifeAndReadBackWhole)
{
    DictationSession session = newSession();
    run(storage.insertSession(session));
    StringRow row = rawRow(session.id);
    EXPECT_EQ(row.value(QStringLiteral("status")), QStringLiteral("recording"));
    EXPECT_EQ(row.value(QStringLiteral("chunks_json")), QStringLiteral("[]"));
    EXPECT_EQ(row.value(QStringLiteral("strategy_type")), QStringLiteral("processedSTT"));
    EXPECT_FALSE(row.contains(QStringLiteral("audio_file_path")));
    EXPECT_FALSE(row.contains(QStringLiteral("used_stt_engine")));
    EXPECT_EQ(run(storage.loadSession(session.id)), session);

    session = session.appendingChunk(savedChunk(0)).appendingChunk(savedChunk(1));
    session.status = Status::processing;
    session.duration = 2.0;
    session.sampleRate = 16000;
    session.channels = 1;
    session = session.withAudioFilePath(QStringLiteral("/audio/results/R.wav"));
    run(storage.updateSession(session));
    EXPECT_EQ(run(storage.loadSession(session.id)), session);

    session = session.completed(QStringLiteral("hello there"),
                                QDateTime::fromMSecsSinceEpoch(1700000004750, QTimeZone::utc()));
    session.usedSTTEngine = QStringLiteral("Vorela Cloud");
    session = session.withInsertionApp(QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"));
    run(storage.updateSession(session));
    row = rawRow(session.id);
    EXPECT_EQ(row.value(QStringLiteral("used_stt_engine")), QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(row.value(QStringLiteral("completed_at")), QStringLiteral("1700000004.75"));
    EXPECT_EQ(run(storage.loadSession(session.id)), session);

    // Setting values back to none clears their columns.
    session = session.withAudioRemoved();
    session.usedSTTEngine.reset();
    run(storage.updateSession(session));
    row = rawRow(session.id);
    EXPECT_FALSE(row.contains(QStringLiteral("audio_file_path")));
    EXPECT_FALSE(row.contains(QStringLiteral("used_stt_engine")));
    const std::optional<DictationSession> stripped = run(storage.loadSession(session.id));
    ASSERT_TRUE(stripped);
    EXPECT_EQ(*stripped, session);
    EXPECT_EQ(stripped->chunks.size(), 2);
    EXPECT_EQ(stripped->chunks[1].audioFilePath, QString());
}

TEST_F(DictationSessionStorageTest, SessionsAreListedByStatusAndDeletedOneAtATime)
{
    DictationSession first = newSession(100).completed(QStringLiteral("one"));
    DictationSession second = newSession(200).completed(QStringLiteral("two"));
    DictationSession running = newSession(300);
    for (const DictationSession& s : {first, second, running})
        run(storage.insertSession(s));

    EXPECT_EQ(run(storage.loadSessions(Status::succeeded)), (QList<DictationSession>{first, second}));
    EXPECT_EQ(run(storage.loadSessions(Status::recording)), QList<DictationSession>{running});
    EXPECT_EQ(run(storage.loadSessions(Status::processing)), QList<DictationSession>());

    run(storage.deleteSession(first.id));
    run(storage.deleteSession(first.id));
    run(storage.deleteSession(QUuid::createUuid()));
    EXPECT_EQ(run(storage.loadSession(first.id)), std::nullopt);
    EXPECT_EQ(run(storage.loadSessions(Status::succeeded)), QList<DictationSession>{second});
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(DictationSessionStorageTest, ASecondInsertFailsAndUpdatingAnUnstoredSessionWritesNothing)
{
    const DictationSession session = newSession();
    run(storage.insertSession(session));
    const DictationStorageError duplicate = storageFailure(
        storage.insertSession(session.completed(QStringLiteral("x"))));
    EXPECT_EQ(duplicate.errorCase(), DictationStorageError::Case::databaseError);
    EXPECT_TRUE(duplicate.errorDescription().startsWith(QStringLiteral("Database operation failed: ")))
        << duplicate.errorDescription().toStdString();
    EXPECT_EQ(run(storage.loadSession(session.id)), session);

    run(storage.updateSession(newSession()));
    EXPECT_EQ(rowCount(), 1);
}

// The deferred insert of a session may fail (the database was not open yet); the final write then
// goes through the upsert so the dictation still reaches the history.
TEST_F(DictationSessionStorageTest, AnUpsertStoresASessionWhoseInsertFailedAndReplacesAStoredOne)
{
    DictationSession session = newSession();
    run(database->closeDatabase());
    EXPECT_EQ(storageFailure(storage.insertSession(session)).errorCase(), DictationStorageError::Case::databaseError);
    run(database->openDatabase(
        DatabaseConfiguration{appDatabaseName(), dir.path(), appRecordTypes(), appMigrations(), false}));

    session = session.appendingChunk(savedChunk(0));
    run(storage.updateSession(session));
    EXPECT_EQ(rowCount(), 0);

    session.status = Status::failed;
    run(storage.upsertSession(session));
    EXPECT_EQ(run(storage.loadSession(session.id)), session);

    session = session.completed(QStringLiteral("recovered"));
    run(storage.upsertSession(session));
    EXPECT_EQ(run(storage.loadSession(session.id)), session);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(DictationSessionStorageTest, WithTheDatabaseClosedEveryOperationFailsAsADatabaseError)
{
    const DictationSession session = newSession();
    run(storage.insertSession(session));
    run(database->closeDatabase());
    const DictationStorageError errors[] = {
        storageFailure(storage.insertSession(newSession())),     storageFailure(storage.updateSession(session)),
        storageFailure(storage.upsertSession(session)),          storageFailure(storage.loadSession(session.id)),
        storageFailure(storage.loadSessions(Status::recording)), storageFailure(storage.deleteSession(session.id)),
    };
    for (const DictationStorageError& error : errors) {
        EXPECT_EQ(error.errorCase(), DictationStorageError::Case::databaseError);
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Database operation failed: ")))
            << error.errorDescription().toStdString();
    }
}

TEST_F(DictationSessionStorageTest, RowsWithBrokenChunksReadWithoutThemAndAnUnknownStatusDoesNotRead)
{
    const QUuid broken = QUuid::createUuid();
    const QUuid otherStrategy = QUuid::createUuid();
    const QUuid unknownStatus = QUuid::createUuid();
    insertRaw(broken, QStringLiteral("succeeded"), QStringLiteral("[{\"id\": 3}"));
    insertRaw(otherStrategy, QStringLiteral("failed"), QStringLiteral("[]"), QStringLiteral("streaming"));
    insertRaw(unknownStatus, QStringLiteral("archived"), QStringLiteral("[]"));

    const std::optional<DictationSession> read = run(storage.loadSession(broken));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chunks, QList<Chunk>());
    EXPECT_EQ(read->status, Status::succeeded);
    EXPECT_EQ(read->transcriptionText, QStringLiteral("kept"));
    EXPECT_EQ(read->startedAt, QDateTime::fromMSecsSinceEpoch(12500, QTimeZone::utc()));
    EXPECT_EQ(run(storage.loadSessions(Status::succeeded)).size(), 1);

    const std::optional<DictationSession> other = run(storage.loadSession(otherStrategy));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->strategyType, DictationStrategyType::processedSTT);

    const DictationStorageError error = storageFailure(storage.loadSession(unknownStatus));
    EXPECT_EQ(error.errorCase(), DictationStorageError::Case::databaseError);
}

// A database whose first request for its connection waits until the test lets it go.
class GatedDatabase final : public DatabaseManager
{
public:
    explicit GatedDatabase(std::shared_ptr<SQLiteConnection> connection) : m_connection(std::move(connection)) {}

    fdn::OneShot<bool> gate;

    QCoro::Task<bool> isOpen() override { co_return true; }
    QCoro::Task<void> openDatabase(DatabaseConfiguration) override { co_return; }
    QCoro::Task<void> closeDatabase() override { co_return; }
    QCoro::Task<void> deleteDatabase() override { co_return; }

protected:
    QCoro::Task<std::shared_ptr<SQLiteConnection>> openConnection() override
    {
        if (m_calls++ == 0)
            co_await gate.wait();
        std::shared_ptr<SQLiteConnection> connection = m_connection;
        co_return connection;
    }

private:
    std::shared_ptr<SQLiteConnection> m_connection;
    int m_calls = 0;
};

TEST_F(DictationSessionStorageTest, OperationsLandInTheOrderTheyWereCalled)
{
    const QString path = DatabaseConfiguration{appDatabaseName(), dir.path(), {}, {}, false}.databasePath();
    auto gated = std::make_shared<GatedDatabase>(run(SQLiteConnection::open(path)));
    DatabaseDictationSessionStorage ordered(gated, std::make_shared<NoOpDictationAudioFileStorage>());

    const DictationSession session = newSession();
    const DictationSession finished = session.appendingChunk(savedChunk(0)).completed(QStringLiteral("done"));
    const DictationSession removed = newSession();
    // The insert waits for its connection; the calls after it must not overtake it.
    QCoro::Task<void> insert = ordered.insertSession(session);
    QCoro::Task<void> update = ordered.updateSession(finished);
    QCoro::Task<void> insertRemoved = ordered.insertSession(removed);
    QCoro::Task<void> remove = ordered.deleteSession(removed.id);
    gated->gate.resolve(true);
    run(std::move(insert));
    run(std::move(update));
    run(std::move(insertRemoved));
    run(std::move(remove));

    EXPECT_EQ(run(storage.loadSession(session.id)), finished);
    EXPECT_EQ(run(storage.loadSession(removed.id)), std::nullopt);
}

TEST(NoOpDictationSessionStorageTest, KeepsNothingAndNeverFails)
{
    NoOpDictationSessionStorage storage;
    const DictationSession session = newSession();
    run(storage.insertSession(session));
    run(storage.insertSession(session));
    run(storage.updateSession(session));
    run(storage.upsertSession(session));
    EXPECT_EQ(run(storage.loadSession(session.id)), std::nullopt);
    EXPECT_EQ(run(storage.loadSessions(Status::recording)), QList<DictationSession>());
    run(storage.deleteSession(session.id));
}

TEST(DictationStorageErrorTest, DescriptionsNameTheMissingSessionOrTheDatabaseCause)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_EQ(DictationStorageError::sessionNotFound(id).errorDescription(),
              QStringLiteral("Session 0F8FAD5B-D9CB-469F-A165-70867728950E not found in database"));
    const auto diskFull = std::make_exception_ptr(std::runtime_error("the disk is full"));
    EXPECT_EQ(QString::fromUtf8(DictationStorageError::databaseError(diskFull).what()),
              QStringLiteral("Database operation failed: the disk is full"));
}

} // namespace
} // namespace vorela
