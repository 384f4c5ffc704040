// The session manager over a recording session fed by hand: the start, the stop's text inserted
// and stored, the purge, the chunks' and transport chunks' flow, the races between the entries.
#include "Dictation/Manager/tests/manager_test_support.h"

#include "Foundation/task.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::kindsOf;
using manager_testing::ManagerTest;
using manager_testing::MemorySessionStorage;
using manager_testing::sessionErrorOf;
using Kind = DictationSessionManagerState::Kind;
using Op = FakeSTTSessionService::Operation;

TEST_F(ManagerTest, AStartRecordsPublishesStartingThenRecordingAndInsertsTheRowInTheBackground)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::recording}));
    EXPECT_EQ(manager->sessionGeneration(), 1u);
    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status, DictationSession::Status::recording);
    EXPECT_EQ(row.targetAppName, QStringLiteral("Editor"));
    EXPECT_EQ(stt->calls(Op::start), 1);
    EXPECT_EQ(stt->calls(Op::setSessionLogger), 1);

    // A second start is turned away and changes nothing.
    start();
    EXPECT_EQ(manager->sessionGeneration(), 1u);
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::recording}));
    const QString log = sessionLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("startRecording rejected - not idle")));
    EXPECT_TRUE(log.contains(QStringLiteral("targetBundleId")));
    EXPECT_FALSE(log.contains(QStringLiteral("managerState transition")));
}

TEST_F(ManagerTest, AFailedRecordingStartReturnsToIdleWithNoRowAndNoSpeechToText)
{
    recorder->permission = AudioRecordingKit::MicrophonePermissionStatus::denied;
    make();
    auto states = record_testing::collect(manager->stateStream());
    const auto error = sessionErrorOf([&] { runTask(manager->startRecording(false), clock); });
    runUntilIdle(clock);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), DictationSessionError::Case::recordingStartFailed);
    EXPECT_EQ(DictationSessionError::wrapping(std::make_exception_ptr(*error)), RecordSessionError::permissionDenied());
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::idle}));
    EXPECT_FALSE(manager->currentSession().has_value());
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(stt->calls(Op::start), 0);

    // The lock is free again: the next start is taken and begins afresh.
    const auto again = sessionErrorOf([&] { runTask(manager->startRecording(false), clock); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(manager->sessionGeneration(), 2u);
}

TEST_F(ManagerTest, AStopInsertsTheFinalTextAndStoresTheFinishedRow)
{
    stt->finalText = QStringLiteral(" hello world ");
    stt->summary.sourceName = QStringLiteral("Fake STT");
    stt->summary.startedMode = QStringLiteral("online");
    stt->sourceName = QStringLiteral("Fake STT");
    stt->chunkText = QStringLiteral("hello");
    speakThenPause(4);
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(12);
    const qsizetype logFrom = manager_testing::capturedProcessLog()->lines().size();
    const StopRecordingResult result = stop();
    runUntilIdle(clock);

    // Only the space that joined the text to a field goes; the rest is kept as heard.
    EXPECT_EQ(result.transcriptionText, QStringLiteral("hello world "));
    EXPECT_TRUE(result.didInsertText);
    EXPECT_DOUBLE_EQ(result.duration, 1.2);
    EXPECT_EQ(result.firstTranscriptLatencyMs, 1200);
    EXPECT_EQ(result.usedSTTEngine, QStringLiteral("Fake STT"));
    EXPECT_EQ(result.sttStartMode, QStringLiteral("online"));
    EXPECT_FALSE(result.audioData.isEmpty());
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QStringLiteral("hello world "));
    EXPECT_TRUE(insertions[0].useStandardWriter);
    EXPECT_EQ(kindsOf(states.values()),
              (std::vector<Kind>{Kind::starting, Kind::recording, Kind::processing, Kind::succeeded}));
    EXPECT_TRUE(states.ended());
    EXPECT_EQ(stt->calls(Op::recordingDidStop), 1);
    EXPECT_EQ(stt->calls(Op::finish), 1);

    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status, DictationSession::Status::succeeded);
    EXPECT_EQ(row.transcriptionText, QStringLiteral("hello world "));
    EXPECT_EQ(row.usedSTTEngine, QStringLiteral("Fake STT"));
    // The first segment was sent while recording; the last was held back and sent as the final
    // one: both outcomes are stored.
    ASSERT_EQ(row.chunks.size(), 2);
    for (const DictationSession::Chunk& chunk : row.chunks) {
        EXPECT_EQ(chunk.transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::completed) << chunk.index;
        EXPECT_EQ(chunk.transcriptionText, QStringLiteral("hello")) << chunk.index;
    }
    // Each chunk handed to speech to text names its session and the speech found in it.
    ASSERT_FALSE(stt->chunks.empty());
    for (const DictationChunkInfo& chunk : stt->chunks)
        EXPECT_EQ(chunk.sessionId, sessionId);
    ASSERT_TRUE(stt->chunks.front().speechStartTime.has_value());
    EXPECT_GE(*stt->chunks.front().speechStartTime, stt->chunks.front().startTime);
    ASSERT_TRUE(row.audioFilePath.has_value());
    EXPECT_TRUE(audio->files.contains(*row.audioFilePath));
    // The whole recording is the one copy of the audio the finished dictation keeps.
    EXPECT_EQ(audio->chunksWritten.size(), 2);
    EXPECT_TRUE(audio->chunkFiles().isEmpty());
    EXPECT_FALSE(result.notKept);

    // Counts and states only: the words reach neither the process log nor the session log, which
    // a problem report carries.
    const QStringList processLog = processLogSince(logFrom);
    EXPECT_FALSE(processLog.isEmpty());
    const QString sessionLog = sessionLogText();
    EXPECT_TRUE(sessionLog.contains(QStringLiteral("Final transcription")));
    EXPECT_TRUE(sessionLog.contains(QStringLiteral("succeeded=2"))) << sessionLog.toStdString();
    for (const QString& log : {processLog.join(QLatin1Char('\n')), sessionLog})
        for (const char* word : {"hello", "world"})
            EXPECT_FALSE(log.contains(QLatin1String(word), Qt::CaseInsensitive)) << word << " in:\n"
                                                                                 << log.toStdString();
}

TEST_F(ManagerTest, AutoCopyChoosesTheWriterThatKeepsTheTranscript)
{
    stt->finalText = QStringLiteral("copied");
    autoCopy = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), true);
    make();
    start();
    feed(3);
    stop();
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_FALSE(insertions[0].useStandardWriter);
}

TEST_F(ManagerTest, AStopWithoutInsertionHandsBackAndStoresTheTextButInsertsNothing)
{
    stt->finalText = QStringLiteral("only for the caller");
    make();
    start();
    feed(3);
    const StopRecordingResult result = fdn::testing::runTask(manager->stopRecordingWithoutInsertion(),
                                                             {.realTime = std::chrono::seconds(20)});
    runUntilIdle(clock);

    EXPECT_EQ(result.transcriptionText, QStringLiteral("only for the caller"));
    EXPECT_FALSE(result.didInsertText);
    EXPECT_TRUE(insertions.empty());
    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    EXPECT_EQ(storage->rows.at(sessionId).transcriptionText, QStringLiteral("only for the caller"));
}

TEST_F(ManagerTest, APurgeWaitsForTheDeferredInsertAndReportsEachFailedStep)
{
    storage->insertGate = fdn::OneShot<bool>();
    audio->failDeletes = true;
    make();
    start();
    bool purged = false;
    auto purge = [&]() -> QCoro::Task<void> {
        co_await manager->purgePersistedSession();
        purged = true;
    };
    purge();
    runUntilIdle(clock);
    EXPECT_FALSE(purged);
    storage->insertGate->resolve(true);
    waitFor([&] { return purged; });
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(cleanupFailures, QStringList{QStringLiteral("audio")});
    EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
}

TEST_F(ManagerTest, AChunkResultAfterTheFinishIsDroppedAndASendThatNeverEndsHoldsTheStopOnlyUntilItsTimeOut)
{
    stt->finalText = QStringLiteral("never");
    stt->offlineText = QStringLiteral("recovered");
    stt->chunkText = QStringLiteral("late words");
    stt->holds[Op::processChunk] = fdn::OneShot<bool>();
    speakThenPause(4);
    make();
    start();
    feed(8);
    const fdn::ContinuousInstant before = clock.continuousNow();
    const StopRecordingResult result = stop();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("recovered"));
    EXPECT_EQ(clock.continuousNow() - before, fdn::Duration(20s));
    EXPECT_EQ(stt->finishTimeouts, std::vector<std::int64_t>{20000});
    const DictationSession finished = storage->rows.at(sessionId);

    stt->holds[Op::processChunk].resolve(true);
    runUntilIdle(clock);
    EXPECT_EQ(storage->rows.at(sessionId), finished);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("chunk result after finish - dropped")));
}

TEST_F(ManagerTest, AShortLastSegmentMergesIntoThePreviousChunkAndOnlyItsOwnAudioIsSent)
{
    stt->finalText = QStringLiteral("merged");
    stt->chunkText = QStringLiteral("first");
    speakThenPause(4);
    make();
    start();
    feed(8);
    stop();
    runUntilIdle(clock);
    // 0.6 s cut while recording, then 0.2 s at the stop: the record keeps one chunk spanning both,
    // its file rewritten with both; the tail alone goes out as chunk 1, with the final delivery,
    // and what it was heard as joins the chunk's text.
    const DictationSession& row = storage->rows.at(sessionId);
    ASSERT_EQ(row.chunks.size(), 1);
    EXPECT_EQ(row.chunks[0].index, 0);
    EXPECT_DOUBLE_EQ(row.chunks[0].endTime, 0.8);
    EXPECT_EQ(row.chunks[0].transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::completed);
    EXPECT_EQ(row.chunks[0].transcriptionText, QStringLiteral("first first"));
    EXPECT_EQ(audio->chunksWritten.size(), 2);
    // The finished row names no chunk file (its whole recording is kept instead): chunk 0's file
    // is found by its name.
    EXPECT_TRUE(row.chunks[0].audioFilePath.isEmpty());
    const QByteArray merged = audio->chunksWritten.value(QStringLiteral("sessions/") + sessionFolderName(sessionId)
                                                         + QStringLiteral("/chunk_000.wav"));
    ASSERT_EQ(stt->chunks.size(), 2u);
    EXPECT_EQ(stt->chunks[0].index, 0);
    EXPECT_EQ(stt->chunks[1].index, 1);
    EXPECT_EQ(merged, stt->chunks[0].pcmData + stt->chunks[1].pcmData);
    EXPECT_DOUBLE_EQ(stt->chunks[1].startTime, 0.6);
    const QString sessionLog = sessionLogText();
    EXPECT_TRUE(sessionLog.contains(QStringLiteral("Chunk saved but NOT sent to STT")));
    EXPECT_TRUE(sessionLog.contains(QStringLiteral(" succeeded=1 "))) << sessionLog.toStdString();
}

TEST_F(ManagerTest, AFailedDeferredInsertStillLeavesTheFinishedDictationInTheHistory)
{
    storage->failing[MemorySessionStorage::Operation::insert] = true;
    stt->finalText = QStringLiteral("kept anyway");
    make();
    start();
    feed(6);
    EXPECT_TRUE(storage->rows.empty());
    stop();
    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    EXPECT_EQ(storage->rows.at(sessionId).transcriptionText, QStringLiteral("kept anyway"));
}

TEST_F(ManagerTest, AStartWhileAStopDrainsWaitsForItAndIsThenTurnedAway)
{
    stt->finalText = QStringLiteral("first");
    stt->holds[Op::finish] = fdn::OneShot<bool>();
    make();
    start();
    feed(6);
    std::optional<StopRecordingResult> stopped;
    bool restarted = false;
    auto stopping = [&]() -> QCoro::Task<void> { stopped = co_await manager->stopRecording(); };
    auto starting = [&]() -> QCoro::Task<void> {
        co_await manager->startRecording(false);
        restarted = true;
    };
    stopping();
    runUntilIdle(clock);
    starting();
    runUntilIdle(clock);
    EXPECT_FALSE(restarted);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle(clock);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(restarted);
    EXPECT_EQ(manager->sessionGeneration(), 1u);
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    EXPECT_EQ(recorder->starts.size(), 1u);
    // The lock is free: a cancel now returns at once, the session being finished.
    runTask(manager->cancelSession(), clock);
}

TEST_F(ManagerTest, ReleasingAManagerThatNeverStoppedEndsItsStreamsAndTasks)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    auto voice = record_testing::collect(manager->vadActivityStream());
    start();
    feed(3);
    const std::weak_ptr<ProcessedSTTSessionManager> weak = manager;
    manager.reset();
    runUntilIdle(clock);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(voice.ended());
}

TEST_F(ManagerTest, TransportChunksKeepGoingAfterFailedSendsAndTheLastIsHeldForTheFinalSend)
{
    RecordSessionConfiguration configuration;
    configuration.transportChunkInterval = 0.3;
    record = RecordSession::create(recorder, detector, configuration);
    stt->finalText = QStringLiteral("streamed");
    stt->failures[Op::processTransportChunk] = std::make_exception_ptr(STTError::serverError(QStringLiteral("closed")));
    make();
    start();
    feed(10);
    stop();
    runUntilIdle(clock);
    // The chunks cut while recording are each sent though every send fails; the last one, cut
    // by the stop's flush, is held back and sent with the final flag before the finish.
    const int sent = stt->calls(Op::processTransportChunk);
    EXPECT_GE(sent, 2);
    EXPECT_EQ(stt->calls(Op::processFinalTransportChunk), 1);
    ASSERT_EQ(stt->transportChunks.size(), 1u);
    EXPECT_EQ(stt->transportChunks[0].index, sent);
    EXPECT_EQ(stt->transportChunks[0].audioFilePath, QString());
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("Stashed trailing transport chunk as pending final")));
}

TEST(ProcessedSTTSessionManagerLimitsTest, RaceTimeOutAndOfflineBudgetAreClamped)
{
    struct Case
    {
        double value;
        double timeout;
    };
    for (const Case& c : {Case{0, 20}, Case{9, 20}, Case{30, 60}, Case{75, 120}})
        EXPECT_DOUBLE_EQ(ProcessedSTTSessionManager::raceTimeout(c.value), c.timeout) << c.value;
    for (const Case& c : {Case{2, 8}, Case{10, 15}, Case{25, 30}})
        EXPECT_DOUBLE_EQ(ProcessedSTTSessionManager::offlineBudget(c.value), c.timeout) << c.value;
    EXPECT_DOUBLE_EQ(ProcessedSTTSessionManager::offlineBudget(std::nullopt), 8);
}

} // namespace
} // namespace vorela
