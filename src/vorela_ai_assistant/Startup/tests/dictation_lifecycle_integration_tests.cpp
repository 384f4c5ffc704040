// The dictation lifecycle plug-in: an opening gate warms the recorder and sweeps each user's crash
// orphans once per process, keeping those whose saved speech survived for retry on Home; a
// closing gate cancels a dictation without leaving it undoable. The sweep runs over a real session
// database and real audio folders.
#include "Startup/dictation_lifecycle_integration.h"
#include "Startup/tests/kept_messages.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/DictationSessions/home_session_conversion.h"
#include "Database/app_database_schema.h"
#include "Database/stored_session_stats.h"
#include "DictationSession/dictation_session.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include "AudioRecordingKit/wav_export.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace vorela {
namespace {

using namespace DatabaseKit;
using DictationFlow::DictationState;
using Status = DictationSession::Status;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

using startup_testing::KeptMessages;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

// A canonical 16-bit mono 16 kHz WAVE file of `frames` samples of a constant level.
QByteArray wavBytes(qint64 frames)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 data = quint32(frames * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    for (qint64 i = 0; i < frames; ++i)
        out << qint16(1000);
    return bytes;
}

// A user's database and "DictationAudio" folder in a temporary folder.
struct UserStore
{
    UserStore()
    {
        run(database->openDatabase(
            DatabaseConfiguration{appDatabaseName(), dir.path(), appRecordTypes(), appMigrations(), false}));
    }

    QString audioFolder() const { return dir.filePath(QStringLiteral("DictationAudio")); }
    QString sessionFolder(const QUuid& id) const
    {
        return audioFolder() + QStringLiteral("/sessions/") + sessionFolderName(id);
    }

    QString recordingPath(const QUuid& id) const
    {
        return audioFolder() + QStringLiteral("/results/") + sessionFolderName(id) + QStringLiteral(".wav");
    }
    QString logPath(const QUuid& id) const
    {
        return dir.filePath(QStringLiteral("DictationLogs/")) + DictationSessionLogStorage::logFileName(id);
    }

    // `recording` is the whole recording's bytes (none: the row names no recording, as while
    // recording) and `chunk` the one chunk file's; the defaults are damaged ones.
    QUuid addSession(Status status, qint64 secondsAgo, bool withAudio = true,
                     std::optional<QByteArray> recording = QByteArray("RIFF"), QByteArray chunkBytes = "RIFF")
    {
        DictationSession session;
        session.id = QUuid::createUuid();
        session.startedAt = now.addSecs(-secondsAgo);
        session.status = status;
        if (withAudio) {
            // The whole recording and the session log, as a dictation stopped mid-way leaves them.
            if (recording)
                session.audioFilePath = recordingPath(session.id);
            for (const QString& path : {recordingPath(session.id), logPath(session.id)}) {
                const bool isRecording = path == recordingPath(session.id);
                if (isRecording && !recording)
                    continue;
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(isRecording ? *recording : QByteArray("RIFF"));
            }
            DictationSession::Chunk chunk;
            chunk.id = QUuid::createUuid();
            chunk.audioFilePath = sessionFolder(session.id) + QStringLiteral("/chunk_000.wav");
            chunk.endTime = 0.1;
            session.chunks.append(chunk);
        }
        run(rows.insertSession(session));
        if (withAudio) {
            QDir().mkpath(sessionFolder(session.id));
            QFile chunk(sessionFolder(session.id) + QStringLiteral("/chunk_000.wav"));
            EXPECT_TRUE(chunk.open(QIODevice::WriteOnly));
            chunk.write(chunkBytes);
        }
        return session.id;
    }

    bool hasRow(const QUuid& id) { return run(rows.loadSession(id)).has_value(); }
    std::optional<DictationSession> row(const QUuid& id) { return run(rows.loadSession(id)); }
    bool hasAudio(const QUuid& id) const { return QDir(sessionFolder(id)).exists(); }
    bool hasRecordingOrLog(const QUuid& id) const
    {
        return QFileInfo::exists(recordingPath(id)) || QFileInfo::exists(logPath(id));
    }

    QTemporaryDir dir;
    std::shared_ptr<SQLiteDatabaseManager> database = std::make_shared<SQLiteDatabaseManager>();
    DatabaseDictationSessionStorage rows{database, std::make_shared<NoOpDictationAudioFileStorage>()};
};

struct OrphanSweeperTest : ::testing::Test
{
    DictationOrphanSweeper::Result sweep(std::shared_ptr<DictationSessionStorage> storage = nullptr,
                                         std::shared_ptr<DictationAudioFileStorageProtocol> audio = nullptr)
    {
        if (!audio)
            audio = std::make_shared<DictationAudioFileStorage>(store.audioFolder());
        if (!storage)
            storage = std::make_shared<DatabaseDictationSessionStorage>(store.database, audio);
        return run(DictationOrphanSweeper::sweep(
            storage, audio, now, fdn::Logger(QStringLiteral("test"), std::make_shared<KeptMessages>(messages)),
            std::make_shared<DictationSessionLogStorage>(store.dir.filePath(QStringLiteral("DictationLogs"))), live));
    }

    UserStore store;
    std::shared_ptr<QStringList> messages = std::make_shared<QStringList>();
    // The sessions this test's process runs.
    std::shared_ptr<LiveDictationSessions> live = std::make_shared<LiveDictationSessions>();
};

TEST_F(OrphanSweeperTest, RemovesUnfinishedSessionsSixtySecondsOldWithTheirAudioAndNothingElse)
{
    const QUuid young = store.addSession(Status::recording, 59);
    const QUuid exactlyOld = store.addSession(Status::recording, 60);
    const QUuid processing = store.addSession(Status::processing, 2 * 86'400);
    const QUuid succeeded = store.addSession(Status::succeeded, 30 * 86'400);
    const QUuid failed = store.addSession(Status::failed, 30 * 86'400);
    const QUuid withoutAudio = store.addSession(Status::processing, 600, false);

    EXPECT_EQ(sweep().deleted, 3);

    for (const QUuid& kept : {young, succeeded, failed}) {
        EXPECT_TRUE(store.hasRow(kept));
        EXPECT_TRUE(store.hasAudio(kept));
        EXPECT_TRUE(store.hasRecordingOrLog(kept));
    }
    for (const QUuid& gone : {exactlyOld, processing, withoutAudio}) {
        EXPECT_FALSE(store.hasRow(gone));
        EXPECT_FALSE(store.hasAudio(gone));
        EXPECT_FALSE(store.hasRecordingOrLog(gone)) << "the whole recording and the session log go too";
    }
    // A session whose folder was already gone counts without a warning.
    EXPECT_EQ(*messages, QStringList{"orphan sweep deleted 3 crash-orphaned session(s)"});
}

TEST_F(OrphanSweeperTest, NoOrphansLogsNothingAndCountsNothing)
{
    store.addSession(Status::succeeded, 86'400);
    EXPECT_EQ(sweep().deleted, 0);
    EXPECT_TRUE(messages->isEmpty());
}

// Saved speech is a whole recording or a chunk saved while the user still spoke, each a WAVE file
// with at least one frame: Home retries from the chunks.
TEST_F(OrphanSweeperTest, AnOrphanWithSavedSpeechIsKeptForRetryOnHomeAndAnyOtherGoes)
{
    const QByteArray whole = wavBytes(1600);
    const struct
    {
        const char* name;
        std::optional<QByteArray> recording;
        QByteArray chunk;
        bool kept;
    } cases[] = {
        {"a whole recording", whole, "RIFF", true},
        {"a header without samples", wavBytes(0), "RIFF", false},
        {"cut inside its header", whole.left(30), "RIFF", false},
        {"not a WAVE file", QByteArray(2000, 'x'), "RIFF", false},
        {"an empty file", QByteArray(), "RIFF", false},
        {"killed while recording, a chunk saved", std::nullopt, whole, true},
        {"a damaged recording, a chunk saved", QByteArray("RIFF"), whole, true},
        {"killed while recording, a chunk without samples", std::nullopt, wavBytes(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        const QUuid id = store.addSession(c.recording ? Status::processing : Status::recording, 600, true, c.recording,
                                          c.chunk);

        const DictationOrphanSweeper::Result result = sweep();

        EXPECT_EQ(result.keptForRetry, c.kept ? 1 : 0);
        EXPECT_EQ(result.deleted, c.kept ? 0 : 1);
        EXPECT_EQ(store.hasAudio(id), c.kept);
        EXPECT_EQ(store.hasRecordingOrLog(id), c.kept);
        if (!c.kept) {
            EXPECT_FALSE(store.hasRow(id));
            continue;
        }
        EXPECT_EQ(*messages, QStringList{"orphan sweep kept 1 interrupted session(s) with saved audio for retry"});
        const std::optional<DictationSession> kept = store.row(id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, Status::failed);
        // Home lists it as a failed dictation that can be retried from its chunks, with the
        // recording it names.
        const HomeFlow::HomeDictationSession home = HomeSessionServiceAdapter::makeHomeDictationSession(
            *kept, QStringLiteral("u1"));
        EXPECT_EQ(home.transcriptionState(), HomeFlow::HomeTranscriptionState::failed);
        EXPECT_EQ(home.audioChunkURLs().size(), 1);
        EXPECT_EQ(home.audioFileURL().has_value(), c.recording.has_value());

        // No later sweep takes it: it leaves as a failed dictation does, retried or deleted.
        messages->clear();
        EXPECT_EQ(sweep().keptForRetry, 0);
        EXPECT_EQ(store.row(id), kept);
        EXPECT_TRUE(messages->isEmpty());
        run(store.rows.deleteSession(id));
    }
}

// A row no session of this process claims is known orphaned whatever its age: speech that was
// saved is offered at once. Only a deletion waits for the row to be 60 s old, and a row this
// process's session still claims is never touched.
TEST_F(OrphanSweeperTest, AnUnclaimedRecordingIsOfferedAtOnceAndAClaimedRowIsLeftAlone)
{
    enum class Outcome { kept, left, deleted };
    const struct
    {
        const char* name;
        Status status;
        qint64 secondsAgo;
        bool wholeRecording;
        bool savedChunk;
        bool claimed;
        Outcome outcome;
    } cases[] = {
        {"released 5 s ago, its process gone", Status::processing, 5, true, false, false, Outcome::kept},
        {"killed while recording 5 s ago", Status::recording, 5, true, false, false, Outcome::kept},
        {"killed while recording 5 s ago, a chunk saved", Status::recording, 5, false, true, false, Outcome::kept},
        {"young without a recording", Status::processing, 5, false, false, false, Outcome::left},
        {"claimed, young", Status::processing, 5, true, true, true, Outcome::left},
        {"claimed, an hour old", Status::processing, 3'600, true, true, true, Outcome::left},
        {"claimed, an hour old, without a recording", Status::recording, 3'600, false, false, true, Outcome::left},
        {"unclaimed, an hour old, without a recording", Status::recording, 3'600, false, false, false,
         Outcome::deleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = store.addSession(c.status, c.secondsAgo, true,
                                          c.wholeRecording ? wavBytes(1600) : QByteArray("RIFF"),
                                          c.savedChunk ? wavBytes(1600) : QByteArray("RIFF"));
        std::shared_ptr<const LiveDictationSessions::Claim> claim;
        if (c.claimed)
            claim = LiveDictationSessions::claim(live, id);

        const DictationOrphanSweeper::Result result = sweep();

        EXPECT_EQ(result.keptForRetry, c.outcome == Outcome::kept ? 1 : 0);
        EXPECT_EQ(result.deleted, c.outcome == Outcome::deleted ? 1 : 0);
        const std::optional<DictationSession> row = store.row(id);
        EXPECT_EQ(row.has_value(), c.outcome != Outcome::deleted);
        EXPECT_EQ(store.hasAudio(id), c.outcome != Outcome::deleted);
        if (row) {
            EXPECT_EQ(row->status, c.outcome == Outcome::kept ? Status::failed : c.status);
        }
        claim.reset();
        run(store.rows.deleteSession(id));
    }
}

// The rows of one status cannot be read, the other's can; each deletion or audio removal can fail.
// Killed while the user spoke with no pause: the captured recording holds the speech after the
// last chunk a pause closed (all of it when none did). The sweep saves that as one more chunk,
// so Home's retry hears it, and the captured recording goes.
TEST_F(OrphanSweeperTest, TheCapturedSpeechAfterTheLastChunkBecomesAChunkOfTheKeptSession)
{
    // Frame i of the captured recording holds the value i, so a chunk shows which stretch it holds.
    const auto pcmOf = [](qint64 from, qint64 frames) {
        QByteArray pcm;
        for (qint64 i = from; i < from + frames; ++i) {
            const qint16 value = qint16(i % 30000);
            pcm.append(reinterpret_cast<const char*>(&value), 2);
        }
        return pcm;
    };
    const auto header = [](qint64 dataSize) {
        return AudioRecordingKit::AudioExportUtility::wavHeader(dataSize, 16000, 1, 16);
    };
    const struct
    {
        const char* name;
        // Frames in the chunk a pause closed; none when no pause did.
        std::optional<qint64> chunkFrames;
        QByteArray captured;
        // The chunk the sweep adds: its first frame and its frames; none when it adds none.
        std::optional<std::pair<qint64, qint64>> added;
        bool kept;
    } cases[] = {
        {"no pause, sizes as written", std::nullopt, header(32000 * 2) + pcmOf(0, 32000), std::pair{0, 32000}, true},
        {"no pause, sizes never written", std::nullopt, header(0) + pcmOf(0, 32000), std::pair{0, 32000}, true},
        {"no pause, killed inside an append after the first", std::nullopt, header(16000 * 2) + pcmOf(0, 24000) + "x",
         std::pair{0, 24000}, true},
        {"speech after a chunk", 8000, header(0) + pcmOf(0, 40000), std::pair{8000, 32000}, true},
        {"nothing after the chunk", 8000, header(0) + pcmOf(0, 8800), std::nullopt, true},
        {"cut inside its header", std::nullopt, header(0).left(30), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        DictationSession session;
        session.id = QUuid::createUuid();
        session.startedAt = now.addSecs(-5);
        session.status = Status::recording;
        QDir().mkpath(store.sessionFolder(session.id));
        if (c.chunkFrames) {
            DictationSession::Chunk chunk;
            chunk.id = QUuid::createUuid();
            chunk.audioFilePath = store.sessionFolder(session.id) + QStringLiteral("/chunk_000.wav");
            chunk.endTime = double(*c.chunkFrames) / 16000;
            session.chunks.append(chunk);
            QFile file(chunk.audioFilePath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(AudioRecordingKit::AudioExportUtility::exportToWAV(pcmOf(0, *c.chunkFrames), 16000, 1));
        }
        const QString capturedPath = store.sessionFolder(session.id) + QStringLiteral("/recording.wav");
        {
            QFile file(capturedPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.captured);
        }
        run(store.rows.insertSession(session));

        const DictationOrphanSweeper::Result result = sweep();

        EXPECT_EQ(result.keptForRetry, c.kept ? 1 : 0);
        const std::optional<DictationSession> row = store.row(session.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.kept ? Status::failed : Status::recording);
        EXPECT_EQ(QFileInfo::exists(capturedPath), !c.kept) << "kept while it holds speech no chunk has";
        const qsizetype before = session.chunks.size();
        ASSERT_EQ(row->chunks.size(), before + (c.added ? 1 : 0));
        if (c.added) {
            const DictationSession::Chunk& tail = row->chunks.last();
            EXPECT_EQ(tail.index, before);
            EXPECT_DOUBLE_EQ(tail.startTime, double(c.added->first) / 16000);
            EXPECT_DOUBLE_EQ(tail.endTime, double(c.added->first + c.added->second) / 16000);
            QFile file(tail.audioFilePath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(
                file.readAll(),
                AudioRecordingKit::AudioExportUtility::exportToWAV(pcmOf(c.added->first, c.added->second), 16000, 1));
            // Home offers it and its retry reads every chunk.
            EXPECT_EQ(
                HomeSessionServiceAdapter::makeHomeDictationSession(*row, QStringLiteral("u1")).audioChunkURLs().size(),
                before + 1);
        }
        run(store.rows.deleteSession(session.id));
    }
}

class FailingRows final : public DictationSessionStorage
{
public:
    explicit FailingRows(std::shared_ptr<DictationSessionStorage> rows) : m_rows(std::move(rows)) {}

    std::optional<Status> unreadable;
    std::optional<QUuid> undeletable;
    std::optional<QUuid> unwritable;

    QCoro::Task<void> insertSession(DictationSession session) override { return m_rows->insertSession(session); }
    QCoro::Task<void> updateSession(DictationSession session) override
    {
        if (session.id == unwritable)
            throw DictationStorageError::databaseError(std::make_exception_ptr(std::runtime_error("disk is full")));
        co_await m_rows->updateSession(session);
    }
    QCoro::Task<void> upsertSession(DictationSession session) override { return m_rows->upsertSession(session); }
    QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) override { return m_rows->loadSession(id); }
    QCoro::Task<QList<DictationSession>> loadSessions(Status status) override
    {
        if (status == unreadable)
            throw DictationStorageError::databaseError(std::make_exception_ptr(std::runtime_error("disk I/O error")));
        co_return co_await m_rows->loadSessions(status);
    }
    QCoro::Task<void> deleteSession(QUuid id) override
    {
        if (id == undeletable)
            throw DictationStorageError::databaseError(
                std::make_exception_ptr(std::runtime_error("database is locked")));
        co_await m_rows->deleteSession(id);
    }

private:
    std::shared_ptr<DictationSessionStorage> m_rows;
};

class FailingAudio final : public DictationAudioFileStorageProtocol
{
public:
    QCoro::Task<QString> saveChunk(QUuid, qint64, QByteArray, double, qint64) override { co_return QString(); }
    QCoro::Task<QString> saveRecordingAudio(QUuid, QByteArray) override { co_return QString(); }
    QCoro::Task<void> deleteSessionAudio(QUuid sessionId) override
    {
        throw DictationAudioFileError(DictationFileError::Kind::permissionDenied, sessionFolderName(sessionId));
        co_return;
    }
    QCoro::Task<void> deleteFile(QString) override { co_return; }
};

TEST_F(OrphanSweeperTest, EachFailureIsAWarningAndTheSweepGoesOn)
{
    const QUuid recording = store.addSession(Status::recording, 3'600);
    const QUuid stuck = store.addSession(Status::processing, 3'600);
    const QUuid processing = store.addSession(Status::processing, 7'200);
    const QUuid interrupted = store.addSession(Status::processing, 7'200, true, wavBytes(1600));
    auto rows = std::make_shared<FailingRows>(std::make_shared<DatabaseDictationSessionStorage>(
        store.database, std::make_shared<NoOpDictationAudioFileStorage>()));
    rows->unreadable = Status::recording;
    rows->undeletable = stuck;
    rows->unwritable = interrupted;

    EXPECT_EQ(sweep(rows, std::make_shared<FailingAudio>()).deleted, 1);

    EXPECT_TRUE(store.hasRow(recording));
    // The row that stayed keeps its audio; the row that went is counted though its audio stayed.
    EXPECT_TRUE(store.hasRow(stuck));
    EXPECT_TRUE(store.hasAudio(stuck));
    EXPECT_FALSE(store.hasRow(processing));
    // A session that could not be marked for retry stays whole for the next launch's sweep.
    EXPECT_EQ(store.row(interrupted)->status, Status::processing);
    EXPECT_TRUE(store.hasAudio(interrupted));
    EXPECT_TRUE(store.hasRecordingOrLog(interrupted));
    ASSERT_EQ(messages->size(), 5) << messages->join('\n').toStdString();
    EXPECT_TRUE(messages->at(0).startsWith("orphan sweep failed to query recording sessions: "));
    // The three processing sessions come in no fixed order.
    const QStringList middle = messages->mid(1, 3);
    const auto hasLineStarting = [&](const QString& start) {
        return std::any_of(middle.begin(), middle.end(), [&](const QString& line) { return line.startsWith(start); });
    };
    EXPECT_TRUE(hasLineStarting(QStringLiteral("orphan sweep failed to delete session ")
                                + stuck.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ")));
    EXPECT_TRUE(hasLineStarting(QStringLiteral("orphan sweep failed to delete audio for session ")
                                + processing.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ")));
    EXPECT_TRUE(hasLineStarting(QStringLiteral("orphan sweep failed to keep session ")
                                + interrupted.toString(QUuid::WithoutBraces).toUpper()
                                + QStringLiteral(" for retry: ")));
    EXPECT_EQ(messages->at(4), "orphan sweep deleted 1 crash-orphaned session(s)");
}

// The plug-in over the store, a scripted dictation state and the gate.
struct LifecycleHarness
{
    LifecycleHarness()
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        gateStream.emplace(std::move(stream));
        gate.emplace(std::move(continuation));
        DictationLifecycleIntegration::Services s;
        s.gateStream = [this] {
            fdn::AsyncStream<bool> out = std::move(*gateStream);
            gateStream.reset();
            return out;
        };
        s.dictationState = [this] { return state; };
        s.prewarmRecorder = [this] { ++prewarms; };
        s.cancelDictation = [this] {
            ++cancels;
            // The first cancel of a recording leaves it undoable; the next one finalizes it.
            state = state == DictationState::Case::recording ? DictationState::Case::cancelled
                                                             : DictationState::Case::idle;
        };
        s.currentUserId = [this] { return userId; };
        s.currentUserDatabase = [this]() -> QCoro::Task<std::shared_ptr<SQLiteDatabaseManager>> {
            ++databaseOpens;
            if (databaseFails)
                throw DatabaseKitError::notOpen();
            co_return std::shared_ptr<SQLiteDatabaseManager>(store.database);
        };
        s.audioFolder = [this](const QString& key) {
            audioKeys.push_back(key);
            return store.audioFolder();
        };
        s.now = [] { return now; };
        s.center = center;
        integration = std::make_shared<DictationLifecycleIntegration>(std::move(s),
                                                                      std::make_shared<KeptMessages>(messages));
    }

    void gateIs(bool open)
    {
        gate->yield(open);
        settle();
    }

    // The sweep waits on the database's own thread.
    void settle()
    {
        fdn::testing::runUntilIdle();
        fdn::testing::detail::pumpUntil([this] { return integration->lastSweep().isFinished(); }, {});
    }

    UserStore store;
    std::optional<fdn::AsyncStream<bool>> gateStream;
    std::optional<fdn::StreamContinuation<bool>> gate;
    DictationState::Case state = DictationState::Case::idle;
    std::optional<QString> userId = QStringLiteral("user-a");
    int prewarms = 0;
    int cancels = 0;
    int databaseOpens = 0;
    bool databaseFails = false;
    QStringList audioKeys;
    std::shared_ptr<QStringList> messages = std::make_shared<QStringList>();
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    std::shared_ptr<DictationLifecycleIntegration> integration;
};

struct DictationLifecycleIntegrationTest : ::testing::Test, LifecycleHarness
{
};

TEST_F(DictationLifecycleIntegrationTest, AClosedGateAtStartChangesNothing)
{
    run(integration->onDelayedInit());
    gateIs(false);
    EXPECT_EQ(integration->previousEnabled(), false);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(prewarms, 0);
    EXPECT_TRUE(messages->isEmpty());
}

TEST_F(DictationLifecycleIntegrationTest, SignOutAndInAgainWarmsEachTimeCancelsOnceAndSweepsTheUserOnce)
{
    const QUuid orphan = store.addSession(Status::recording, 120);
    run(integration->onDelayedInit());
    gateIs(true);
    EXPECT_FALSE(store.hasRow(orphan));
    EXPECT_FALSE(store.hasAudio(orphan));
    EXPECT_EQ(audioKeys, QStringList{"user-a"});

    // Recording when the user signs out: cancelled, and the undo window closed at once.
    state = DictationState::Case::recording;
    gateIs(false);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(state, DictationState::Case::idle);

    const QUuid later = store.addSession(Status::recording, 120);
    gateIs(true);
    EXPECT_EQ(prewarms, 2);
    EXPECT_EQ(databaseOpens, 1);
    EXPECT_TRUE(store.hasRow(later));
    EXPECT_EQ(*messages,
              (QStringList{"gate enabled - warming recorder", "orphan sweep deleted 1 crash-orphaned session(s)",
                           "gate disabled - cancelling active dictation",
                           "cancelActiveDictationSkippingUndoWindow: finalizing undoable cancellation",
                           "gate enabled - warming recorder"}));

    // Another user is swept in turn.
    gateIs(false);
    userId = QStringLiteral("user-b");
    gateIs(true);
    EXPECT_FALSE(store.hasRow(later));
    EXPECT_EQ(integration->sweptUserIds(), (std::set<QString>{"user-a", "user-b"}));
}

TEST_F(DictationLifecycleIntegrationTest, AKeptInterruptedSessionTellsHomeToReload)
{
    int reloads = 0;
    const fdn::NotificationToken observer = center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                                                [&](const fdn::Notification&) { ++reloads; });
    store.addSession(Status::processing, 600);
    run(integration->onDelayedInit());
    gateIs(true);
    EXPECT_EQ(reloads, 0) << "a swept session changes nothing Home lists";

    const QUuid interrupted = store.addSession(Status::processing, 600, true, wavBytes(1600));
    userId = QStringLiteral("user-b");
    gateIs(true);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(store.row(interrupted)->status, Status::failed);
}

TEST_F(DictationLifecycleIntegrationTest, AnIdleCancelIsNotRepeated)
{
    run(integration->onDelayedInit());
    gateIs(true);
    gateIs(false);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(messages->contains("cancelActiveDictationSkippingUndoWindow: finalizing undoable cancellation"));
}

TEST_F(DictationLifecycleIntegrationTest, AGateOpeningDuringADictationPostponesTheSweep)
{
    const QUuid orphan = store.addSession(Status::processing, 3'600);
    state = DictationState::Case::transcribing;
    run(integration->onDelayedInit());
    gateIs(true);
    EXPECT_TRUE(messages->contains(
        "orphan sweep skipped - a dictation session is live; will retry on a later idle gate-enable"));
    EXPECT_TRUE(integration->sweptUserIds().empty());
    EXPECT_TRUE(store.hasRow(orphan));

    state = DictationState::Case::idle;
    gateIs(true);
    EXPECT_FALSE(store.hasRow(orphan));
}

TEST_F(DictationLifecycleIntegrationTest, ASweepThatCannotStartIsNotRetriedForThatUser)
{
    const struct
    {
        const char* name;
        bool liveBeforeTheTaskRuns;
        bool databaseFails;
        const char* line;
    } cases[] = {
        {"a dictation became live", true, false, "orphan sweep aborted - a dictation session became live during setup"},
        {"the database does not open", false, true, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleHarness fixture;
        const QUuid orphan = fixture.store.addSession(Status::recording, 3'600);
        fixture.databaseFails = c.databaseFails;
        fixture.integration->sweepOrphanedSessionsOncePerUser();
        if (c.liveBeforeTheTaskRuns)
            fixture.state = DictationState::Case::recording;
        fixture.settle();
        fixture.state = DictationState::Case::idle;
        fixture.integration->sweepOrphanedSessionsOncePerUser();
        fixture.settle();
        EXPECT_TRUE(fixture.store.hasRow(orphan));
        EXPECT_EQ(fixture.integration->sweptUserIds(), std::set<QString>{"user-a"});
        if (c.line)
            EXPECT_EQ(*fixture.messages, QStringList{c.line});
        else
            EXPECT_TRUE(fixture.messages->isEmpty());
    }
}

TEST_F(DictationLifecycleIntegrationTest, NobodySignedInSweepsTheAnonymousFolder)
{
    userId.reset();
    run(integration->onDelayedInit());
    gateIs(true);
    EXPECT_EQ(audioKeys, QStringList{"anonymous"});
    EXPECT_EQ(integration->sweptUserIds(), std::set<QString>{"anonymous"});
}

TEST_F(DictationLifecycleIntegrationTest, NoGateValueIsAppliedAfterTermination)
{
    run(integration->onDelayedInit());
    gateIs(true);
    integration->willTerminate();
    state = DictationState::Case::recording;
    gateIs(false);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(integration->previousEnabled(), true);
}

} // namespace
} // namespace vorela
