#pragma once
// A session manager over a recording session fed by hand, the speech-to-text service double,
// stores kept in memory that can be made to fail, and the process log captured.

#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QMap>
#include <QStringList>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorela::manager_testing {

// The kinds of the states, in order.
inline std::vector<DictationSessionManagerState::Kind> kindsOf(const std::vector<DictationSessionManagerState>& states)
{
    std::vector<DictationSessionManagerState::Kind> kinds;
    for (const auto& state : states)
        kinds.push_back(state.kind());
    return kinds;
}

// The manager's error that `run` throws; none when it returns.
template<typename F>
std::optional<DictationSessionError> sessionErrorOf(F&& run)
{
    try {
        run();
    } catch (const DictationSessionError& error) {
        return error;
    }
    return std::nullopt;
}

// Every process log line of the test program, captured from the first call on.
inline std::shared_ptr<fdn::testing::CapturedLogLines> capturedProcessLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

// The rows by id; each operation can be made to fail.
class MemorySessionStorage final : public DictationSessionStorage
{
public:
    enum class Operation { insert, update, upsert, remove };
    std::map<QUuid, DictationSession> rows;
    std::map<Operation, bool> failing;
    std::vector<Operation> calls;
    // When set, insertSession waits until it is resolved.
    std::optional<fdn::OneShot<bool>> insertGate;

    QCoro::Task<void> insertSession(DictationSession session) override
    {
        enter(Operation::insert);
        if (auto gate = insertGate)
            co_await gate->wait();
        if (rows.count(session.id))
            throw DictationStorageError::databaseError(std::make_exception_ptr(std::runtime_error("duplicate row")));
        rows[session.id] = session;
    }
    QCoro::Task<void> updateSession(DictationSession session) override
    {
        enter(Operation::update);
        if (rows.count(session.id))
            rows[session.id] = session;
        co_return;
    }
    QCoro::Task<void> upsertSession(DictationSession session) override
    {
        enter(Operation::upsert);
        rows[session.id] = session;
        co_return;
    }
    QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) override
    {
        std::optional<DictationSession> row;
        if (rows.count(id))
            row = rows.at(id);
        co_return row;
    }
    QCoro::Task<QList<DictationSession>> loadSessions(DictationSession::Status) override
    {
        co_return QList<DictationSession>();
    }
    QCoro::Task<void> deleteSession(QUuid id) override
    {
        enter(Operation::remove);
        rows.erase(id);
        co_return;
    }
    int count(Operation operation) const
    {
        int n = 0;
        for (Operation call : calls)
            n += call == operation ? 1 : 0;
        return n;
    }

private:
    void enter(Operation operation)
    {
        calls.push_back(operation);
        if (failing.count(operation) && failing.at(operation))
            throw DictationStorageError::databaseError(std::make_exception_ptr(std::runtime_error("disk I/O error")));
    }
};

// Chunk and recording files by path, in memory.
class MemoryAudioStorage final : public DictationAudioFileStorageProtocol
{
public:
    QMap<QString, QByteArray> files;
    bool failChunks = false;
    bool failRecordings = false;
    QString audioFolder;
    bool failDeletes = false;
    int recordingSaves = 0;
    // Each chunk file's last content, also once it has been deleted.
    QMap<QString, QByteArray> chunksWritten;
    std::vector<QUuid> deletedSessions;

    QCoro::Task<QString> saveChunk(QUuid sessionId, qint64 index, QByteArray pcmData, double, qint64) override
    {
        const QString path = QStringLiteral("sessions/") + sessionFolderName(sessionId)
            + QString::asprintf("/chunk_%03lld.wav", static_cast<long long>(index));
        if (failChunks)
            throw DictationAudioFileError(DictationFileError::Kind::diskFull, path);
        files[path] = pcmData;
        chunksWritten[path] = pcmData;
        co_return path;
    }
    QCoro::Task<QString> saveRecordingAudio(QUuid fileId, QByteArray data) override
    {
        ++recordingSaves;
        const QString path = QStringLiteral("results/") + sessionFolderName(fileId) + QStringLiteral(".wav");
        if (failRecordings)
            throw DictationAudioFileError(DictationFileError::Kind::diskFull, path);
        files[path] = data;
        co_return path;
    }
    // Where a refused recording is to go: none unless `audioFolder` names one.
    QString recordingAudioPath(QUuid fileId) const override
    {
        return audioFolder.isEmpty() ? QString() : vorela::recordingAudioPath(audioFolder, fileId);
    }
    QCoro::Task<void> deleteSessionAudio(QUuid sessionId) override
    {
        deletedSessions.push_back(sessionId);
        if (failDeletes)
            throw DictationAudioFileError(DictationFileError::Kind::permissionDenied, sessionFolderName(sessionId));
        const QString prefix = QStringLiteral("sessions/") + sessionFolderName(sessionId);
        for (const QString& path : files.keys()) {
            if (path.startsWith(prefix))
                files.remove(path);
        }
        // The recording as captured lies in the same folder.
        captured.erase(sessionId);
        co_return;
    }
    QCoro::Task<void> deleteFile(QString path) override
    {
        files.remove(path);
        co_return;
    }
    // The recording as captured, per session; each append as it came.
    std::map<QUuid, std::vector<QByteArray>> captured;
    bool failCaptured = false;
    int capturedAppendCalls = 0;
    QCoro::Task<void> appendCapturedAudio(QUuid sessionId, QByteArray pcmData, double, qint64) override
    {
        ++capturedAppendCalls;
        if (failCaptured)
            throw DictationAudioFileError(DictationFileError::Kind::diskFull, sessionFolderName(sessionId));
        captured[sessionId].push_back(pcmData);
        co_return;
    }
    QCoro::Task<void> deleteCapturedAudio(QUuid sessionId) override
    {
        captured.erase(sessionId);
        co_return;
    }
    QStringList chunkFiles() const
    {
        QStringList out;
        for (const QString& path : files.keys()) {
            if (path.startsWith(QStringLiteral("sessions/")))
                out << path;
        }
        return out;
    }
};

// The session log's text per session.
class MemoryLogStorage final : public DictationSessionLogStorageProtocol
{
public:
    QMap<QUuid, QByteArray> logs;
    std::vector<QUuid> deleted;

    QCoro::Task<void> appendLog(QByteArray data, QUuid sessionId) override
    {
        logs[sessionId] += data;
        co_return;
    }
    QCoro::Task<QByteArray> readLog(QUuid sessionId) override
    {
        const QByteArray text = logs.value(sessionId);
        co_return text;
    }
    QCoro::Task<void> deleteSessionLogs(QUuid sessionId) override
    {
        deleted.push_back(sessionId);
        logs.remove(sessionId);
        co_return;
    }
};

// A session's stores in memory, its row keeper and its live record: where a part's test starts.
class LiveSessionFixture
{
protected:
    LiveSessionFixture() = default;
    // For a fixture whose parts take the record as they are made.
    explicit LiveSessionFixture(bool recording) { makeLiveSession(recording); }

    // With `recording`, the record is recording and its row is stored.
    void makeLiveSession(bool recording = true)
    {
        DictationSessionManagerConfiguration configuration;
        configuration.sessionId = sessionId;
        configuration.audioFileStorage = audio;
        records = std::make_shared<SessionRecordKeeper>(configuration, storage);
        live = std::make_shared<LiveSession>(sessionId, records);
        if (!recording)
            return;
        DictationSession session;
        session.id = sessionId;
        session.status = DictationSession::Status::recording;
        live->record() = session;
        storage->rows[sessionId] = session;
    }

    // A segment of `length` seconds from `start`, speech from its start.
    static AudioSegment segmentAt(double start, double length)
    {
        AudioSegment made;
        made.startTime = start;
        made.endTime = start + length;
        made.pcmData = QByteArray(static_cast<qsizetype>(length * 100), '\x02');
        made.speechStartTime = start;
        made.sampleRate = 16000;
        made.channels = 1;
        return made;
    }

    const QUuid sessionId = QUuid::createUuid();
    std::shared_ptr<MemorySessionStorage> storage = std::make_shared<MemorySessionStorage>();
    std::shared_ptr<MemoryAudioStorage> audio = std::make_shared<MemoryAudioStorage>();
    std::shared_ptr<record_testing::KeptSessionLog> log = std::make_shared<record_testing::KeptSessionLog>();
    std::shared_ptr<SessionRecordKeeper> records;
    std::shared_ptr<LiveSession> live;
};

struct Insertion
{
    QString text;
    bool useStandardWriter = false;
};

class ManagerTest : public fdn::testing::FakeClockTest
{
protected:
    ManagerTest() { capturedProcessLog(); }

    void TearDown() override
    {
        for (auto& [operation, shot] : stt->holds)
            shot.resolve(true);
        if (storage->insertGate)
            storage->insertGate->resolve(true);
        fdn::testing::runUntilIdle(clock);
        manager.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<ProcessedSTTSessionManager> make(bool withLog = true)
    {
        DictationSessionManagerConfiguration configuration;
        configuration.sessionId = sessionId;
        configuration.persistsSession = true;
        configuration.recordSession = record;
        configuration.audioFileStorage = audio;
        if (keepsNoFiles)
            configuration.audioFileStorage = std::make_shared<NoOpDictationAudioFileStorage>();
        if (withLog)
            configuration.logStorage = logs;
        configuration.sttSessionService = stt;
        configuration.autoCopySetting = autoCopy;
        configuration.targetAppName = QStringLiteral("Editor");
        configuration.targetAppBundleId = QStringLiteral("org.example.editor");
        configuration.reportCleanupFailure = [this](const QString& step, std::exception_ptr) {
            cleanupFailures << step;
        };
        ProcessedSTTSessionManager::Parts parts;
        parts.storage = storage;
        parts.clock = &clock;
        parts.insertText = [this](QString text, bool useStandardWriter, InsertionPlace,
                                  std::optional<CaptureBoundaryPreparer>) -> QCoro::Task<InsertionReport> {
            insertions.push_back({text, useStandardWriter});
            InsertionReport report;
            report.success = true;
            co_return report;
        };
        manager = ProcessedSTTSessionManager::create(configuration, parts);
        return manager;
    }

    void start()
    {
        fdn::testing::runTask(manager->startRecording(false), clock);
        fdn::testing::runUntilIdle(clock);
    }

    // The detector hears speech in its first `speechCalls` chunks, then a confirmed silence: the
    // recording's first segment closes there and is sent while recording goes on.
    void speakThenPause(int speechCalls)
    {
        detector->answer = [calls = std::make_shared<int>(0), speechCalls](const std::vector<float>&) {
            VADKit::VADProcessResult result;
            const int call = (*calls)++;
            result.state = call < speechCalls ? VADKit::VADState::speech : VADKit::VADState::silence;
            result.shouldFlush = call == speechCalls;
            return result;
        };
    }

    // Pumps until `done`; the session log drains on a thread of its own.
    void waitFor(const std::function<bool()>& done) { fdn::testing::detail::pumpUntil(done, {}); }

    // `count` chunks of 100 ms of audio.
    void feed(int count)
    {
        for (int i = 0; i < count; ++i)
            recorder->deliver(record_testing::chunkAt(m_fed++));
        fdn::testing::runUntilIdle(clock);
    }

    StopRecordingResult stop()
    {
        return fdn::testing::runTask(manager->stopRecording(), {.realTime = std::chrono::seconds(20), .clock = &clock});
    }

    // What the session log holds once written out.
    QString sessionLogText()
    {
        if (const auto logger = manager->sessionLogger())
            fdn::testing::runTask(logger->finalize(), clock);
        return QString::fromUtf8(logs->logs.value(sessionId));
    }

    QStringList processLogSince(qsizetype from) const { return capturedProcessLog()->lines().mid(from); }

    const QUuid sessionId = QUuid::createUuid();
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::shared_ptr<record_testing::ScriptedDetector> detector = std::make_shared<record_testing::ScriptedDetector>();
    std::shared_ptr<RecordSession> record = RecordSession::create(recorder, detector, {});
    std::shared_ptr<FakeSTTSessionService> stt = std::make_shared<FakeSTTSessionService>();
    std::shared_ptr<MemorySessionStorage> storage = std::make_shared<MemorySessionStorage>();
    std::shared_ptr<MemoryAudioStorage> audio = std::make_shared<MemoryAudioStorage>();
    std::shared_ptr<MemoryLogStorage> logs = std::make_shared<MemoryLogStorage>();
    // A session whose chunks and recording are written nowhere, as one that is not kept.
    bool keepsNoFiles = false;
    std::vector<Insertion> insertions;
    SettingPtr<bool> autoCopy;
    QStringList cleanupFailures;
    std::shared_ptr<ProcessedSTTSessionManager> manager;

private:
    int m_fed = 0;
};

} // namespace vorela::manager_testing
