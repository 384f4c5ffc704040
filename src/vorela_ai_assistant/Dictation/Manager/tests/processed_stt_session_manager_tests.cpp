// The session manager over a recording session fed by hand: the start, the entry points and
// their races, the stop's fallbacks in order, and what is stored and what is not.
#include "Dictation/Manager/tests/manager_test_support.h"

#include "Foundation/task.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::ManagerTest;
using manager_testing::MemorySessionStorage;
using Kind = DictationSessionManagerState::Kind;
using Op = FakeSTTSessionService::Operation;

std::vector<Kind> kindsOf(const std::vector<DictationSessionManagerState>& states)
{
    std::vector<Kind> kinds;
    for (const auto& state : states)
        kinds.push_back(state.kind());
    return kinds;
}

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

TEST_F(ManagerTest, AStartRecordsPublishesStartingThenRecordingAndInsertsTheRowInTheBackground)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::recording}));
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
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::recording}));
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
    const auto error = sessionErrorOf([&] { runTask(manager->startRecording(false)); });
    runUntilIdle();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), DictationSessionError::Case::recordingStartFailed);
    EXPECT_EQ(DictationSessionError::wrapping(std::make_exception_ptr(*error)), RecordSessionError::permissionDenied());
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::idle}));
    EXPECT_FALSE(manager->currentSession().has_value());
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(stt->calls(Op::start), 0);

    // The lock is free again: the next start is taken and begins afresh.
    const auto again = sessionErrorOf([&] { runTask(manager->startRecording(false)); });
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
    runUntilIdle();

    EXPECT_EQ(result.transcriptionText, QStringLiteral(" hello world "));
    EXPECT_TRUE(result.didInsertText);
    EXPECT_DOUBLE_EQ(result.duration, 1.2);
    EXPECT_EQ(result.firstTranscriptLatencyMs, 1200);
    EXPECT_EQ(result.usedSTTEngine, QStringLiteral("Fake STT"));
    EXPECT_EQ(result.sttStartMode, QStringLiteral("online"));
    EXPECT_FALSE(result.audioData.isEmpty());
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QStringLiteral(" hello world "));
    EXPECT_TRUE(insertions[0].useStandardWriter);
    EXPECT_EQ(kindsOf(*states.values),
              (std::vector<Kind>{Kind::starting, Kind::recording, Kind::processing, Kind::succeeded}));
    EXPECT_TRUE(states.ended());
    EXPECT_EQ(stt->calls(Op::recordingDidStop), 1);
    EXPECT_EQ(stt->calls(Op::finish), 1);

    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status, DictationSession::Status::succeeded);
    EXPECT_EQ(row.transcriptionText, QStringLiteral(" hello world "));
    EXPECT_EQ(row.usedSTTEngine, QStringLiteral("Fake STT"));
    // The first segment was sent while recording; the last was held back and sent as the final one.
    ASSERT_EQ(row.chunks.size(), 2);
    EXPECT_EQ(row.chunks[0].transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::completed);
    EXPECT_EQ(row.chunks[0].transcriptionText, QStringLiteral("hello"));
    EXPECT_EQ(row.chunks[1].transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::pending);
    // Each chunk handed to speech to text names its session and the speech found in it.
    ASSERT_FALSE(stt->chunks.empty());
    for (const DictationChunkInfo& chunk : stt->chunks)
        EXPECT_EQ(chunk.sessionId, sessionId);
    ASSERT_TRUE(stt->chunks.front().speechStartTime.has_value());
    EXPECT_GE(*stt->chunks.front().speechStartTime, stt->chunks.front().startTime);
    ASSERT_TRUE(row.audioFilePath.has_value());
    EXPECT_TRUE(audio->files.contains(*row.audioFilePath));
    EXPECT_EQ(audio->chunkFiles().size(), 2);

    // Counts and states only: the transcript never reaches the process log.
    const QStringList processLog = processLogSince(logFrom);
    EXPECT_FALSE(processLog.isEmpty());
    EXPECT_FALSE(processLog.join(QLatin1Char('\n')).contains(QStringLiteral("hello")));
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("Final transcription")));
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
    runUntilIdle();

    EXPECT_EQ(result.transcriptionText, QStringLiteral("only for the caller"));
    EXPECT_FALSE(result.didInsertText);
    EXPECT_TRUE(insertions.empty());
    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    EXPECT_EQ(storage->rows.at(sessionId).transcriptionText, QStringLiteral("only for the caller"));
}

TEST_F(ManagerTest, TwoStopsShareOneStopAndTheSecondDoesNotWaitForTheLock)
{
    stt->finalText = QStringLiteral("once");
    stt->holds[Op::finish] = fdn::OneShot<bool>();
    make();
    start();
    feed(5);
    std::optional<StopRecordingResult> first;
    std::optional<StopRecordingResult> second;
    auto a = [&]() -> QCoro::Task<void> { first = co_await manager->stopRecording(); };
    auto b = [&]() -> QCoro::Task<void> { second = co_await manager->stopRecording(); };
    a();
    runUntilIdle();
    b();
    runUntilIdle();
    EXPECT_FALSE(first || second);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->transcriptionText, QStringLiteral("once"));
    EXPECT_EQ(second->transcriptionText, QStringLiteral("once"));
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_EQ(insertions.size(), 1u);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("stopRecording joined existing stopTask")));
}

TEST_F(ManagerTest, AStopOfAnIdleOrCancelledSessionIsRefusedAsNotRecording)
{
    make();
    const auto idle = sessionErrorOf([&] { stop(); });
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(idle->errorCase(), DictationSessionError::Case::notRecording);

    start();
    feed(3);
    runTask(manager->cancelSession());
    runUntilIdle();
    const auto cancelled = sessionErrorOf([&] { stop(); });
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->errorCase(), DictationSessionError::Case::notRecording);
    EXPECT_TRUE(insertions.empty());
}

TEST_F(ManagerTest, ACancelEndsIdleAndPurgesRowAudioAndLogsAfterwards)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(4);
    runTask(manager->cancelSession());
    waitFor([&] { return !logs->deleted.empty(); });
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::idle}));
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(manager->isFinished());
    EXPECT_FALSE(manager->currentSession().has_value());
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(audio->deletedSessions, std::vector<QUuid>{sessionId});
    EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
    EXPECT_EQ(stt->calls(Op::cancel), 1);

    // Nothing is written after the purge, and a second cancel or purge does nothing.
    const std::size_t writes = storage->calls.size();
    runTask(manager->cancelSession());
    runTask(manager->purgePersistedSession());
    runTask(manager->recordInsertionApp(QStringLiteral("org.example.editor"), QStringLiteral("Editor")));
    runUntilIdle();
    EXPECT_EQ(storage->calls.size(), writes);
    EXPECT_EQ(audio->deletedSessions.size(), 1u);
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
    runUntilIdle();
    EXPECT_FALSE(purged);
    storage->insertGate->resolve(true);
    waitFor([&] { return purged; });
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(cleanupFailures, QStringList{QStringLiteral("audio")});
    EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
}

TEST_F(ManagerTest, ACancelDuringAStopWaitsForItAndFindsTheSessionFinished)
{
    stt->finalText = QStringLiteral("kept");
    stt->holds[Op::finish] = fdn::OneShot<bool>();
    make();
    start();
    feed(3);
    std::optional<StopRecordingResult> stopped;
    bool cancelled = false;
    auto stopping = [&]() -> QCoro::Task<void> { stopped = co_await manager->stopRecording(); };
    auto cancelling = [&]() -> QCoro::Task<void> {
        co_await manager->cancelSession();
        cancelled = true;
    };
    stopping();
    runUntilIdle();
    cancelling();
    runUntilIdle();
    EXPECT_FALSE(cancelled);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("cancelSession no-op - finished after acquiring lock")));
}

TEST_F(ManagerTest, AStartAcceptedBeforeAStaleStopGetsTheLockMakesThatStopANoOp)
{
    recorder->startGate = fdn::OneShot<int>();
    make();
    bool started = false;
    auto starting = [&]() -> QCoro::Task<void> {
        co_await manager->startRecording(false);
        started = true;
    };
    std::optional<DictationSessionError> stale;
    auto stopping = [&]() -> QCoro::Task<void> {
        try {
            co_await manager->stopRecording();
        } catch (const DictationSessionError& error) {
            stale = error;
        }
    };
    stopping();
    starting();
    runUntilIdle();
    recorder->startGate->resolve(1);
    runUntilIdle();
    EXPECT_TRUE(started);
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->errorCase(), DictationSessionError::Case::notRecording);
    EXPECT_EQ(manager->managerState().kind(), Kind::recording);
}

TEST_F(ManagerTest, AnEmptyRecordingEndsSucceededWithAnEmptyResultAndLeavesNothingStored)
{
    stt->serverSessionIdAnswer = QStringLiteral("cloud-7");
    make();
    start();
    const StopRecordingResult result = stop();
    waitFor([&] { return !logs->deleted.empty(); });
    EXPECT_TRUE(result.audioData.isEmpty());
    EXPECT_EQ(result.duration, 0);
    EXPECT_EQ(result.transcriptionText, QString());
    EXPECT_FALSE(result.didInsertText);
    EXPECT_FALSE(result.didSTTFallback);
    EXPECT_EQ(result.cloudSessionId, QStringLiteral("cloud-7"));
    EXPECT_FALSE(result.insertionReport.has_value());
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
    EXPECT_EQ(stt->calls(Op::finish), 0);
    EXPECT_TRUE(insertions.empty());
}

TEST_F(ManagerTest, TwoSpeechToTextFailuresFailTheSessionOnceAndKeepItsAudio)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(5);
    stt->pushFailure(STTError::timeout());
    stt->pushFailure(STTError::timeout());
    runUntilIdle();
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::failed}));
    EXPECT_TRUE(states.ended());
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status, DictationSession::Status::failed);
    ASSERT_TRUE(row.audioFilePath.has_value());
    EXPECT_TRUE(audio->files.contains(*row.audioFilePath));
    EXPECT_DOUBLE_EQ(row.duration.value_or(0), 0.5);

    // The failure entry again, and a cancel, change nothing.
    const std::size_t writes = storage->calls.size();
    manager->failSession(std::make_exception_ptr(STTError::timeout()));
    runTask(manager->cancelSession());
    runUntilIdle();
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::failed}));
    EXPECT_EQ(storage->calls.size(), writes);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::failed);
}

TEST_F(ManagerTest, AFailureWithNoSessionStillEndsFailedAndWritesNoRow)
{
    make();
    const qsizetype logFrom = manager_testing::capturedProcessLog()->lines().size();
    runTask(manager->failSessionNow(std::make_exception_ptr(STTError::timeout())));
    EXPECT_EQ(manager->managerState().kind(), Kind::failed);
    EXPECT_TRUE(storage->calls.empty());
    const QString lines = processLogSince(logFrom).join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Session ") + sessionId.toString(QUuid::WithoutBraces).toUpper()
                               + QStringLiteral(" failed: ")));
}

TEST_F(ManagerTest, AMicrophoneLossStopsTheSessionOnceAndALaterStopJoinsIt)
{
    AudioRecordingKit::AudioInputDevice microphone;
    microphone.id = 3;
    microphone.name = QStringLiteral("USB microphone");
    recorder->current = microphone;
    stt->finalText = QStringLiteral("after the loss");
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(5);
    recorder->sendDeviceChange(AudioRecordingKit::DeviceChangeEvent::deviceDisconnected(microphone));
    recorder->sendDeviceChange(AudioRecordingKit::DeviceChangeEvent::deviceDisconnected(microphone));
    runUntilIdle();
    EXPECT_TRUE(manager->hasStopTask() || manager->managerState().kind() == Kind::succeeded);
    const StopRecordingResult result = stop();
    runUntilIdle();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("after the loss"));
    EXPECT_EQ(stt->calls(Op::finish), 1);
    EXPECT_EQ(insertions.size(), 1u);
    const std::vector<Kind> kinds = kindsOf(*states.values);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::microphoneDisconnected), 1);
    EXPECT_EQ(kinds.back(), Kind::succeeded);
}

TEST_F(ManagerTest, ASuspendSecuresTheAudioAndTheLaterStopWorksFromIt)
{
    stt->finalText = QStringLiteral("from the suspend");
    make();
    start();
    feed(6);
    runTask(manager->suspendRecording());
    runUntilIdle();
    EXPECT_EQ(record->state().kind(), RecordSessionState::Kind::idle);
    const DictationSession& processing = storage->rows.at(sessionId);
    EXPECT_EQ(processing.status, DictationSession::Status::processing);
    ASSERT_TRUE(processing.audioFilePath.has_value());
    EXPECT_EQ(audio->recordingSaves, 1);

    runTask(manager->suspendRecording());
    const StopRecordingResult result = stop();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("from the suspend"));
    EXPECT_EQ(audio->recordingSaves, 1);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("suspendRecording no-op - already suspended")));
}

TEST_F(ManagerTest, ASuspendWhoseAudioCannotBeSavedFailsTheSessionAndTriesTheSaveTwice)
{
    audio->failRecordings = true;
    make();
    start();
    feed(6);
    const auto error = sessionErrorOf([&] { runTask(manager->suspendRecording()); });
    runUntilIdle();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), DictationSessionError::Case::audioSaveFailed);
    EXPECT_EQ(audio->recordingSaves, 2);
    EXPECT_TRUE(manager->isFinished());
    ASSERT_TRUE(manager->managerState().error().has_value());
    EXPECT_EQ(manager->managerState().kind(), Kind::failed);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::failed);
    // Nothing is left recording or suspended: the later stop is refused.
    const auto later = sessionErrorOf([&] { stop(); });
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->errorCase(), DictationSessionError::Case::notRecording);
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
    runUntilIdle();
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
    runUntilIdle();
    // 0.6 s cut while recording, then 0.2 s at the stop: the record keeps one chunk spanning both,
    // its file rewritten with both; the tail alone goes out as chunk 1, recorded nowhere.
    const DictationSession& row = storage->rows.at(sessionId);
    ASSERT_EQ(row.chunks.size(), 1);
    EXPECT_EQ(row.chunks[0].index, 0);
    EXPECT_DOUBLE_EQ(row.chunks[0].endTime, 0.8);
    EXPECT_EQ(row.chunks[0].transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::pending);
    EXPECT_EQ(audio->chunkFiles().size(), 2);
    const QByteArray merged = audio->files.value(row.chunks[0].audioFilePath);
    ASSERT_EQ(stt->chunks.size(), 2u);
    EXPECT_EQ(stt->chunks[0].index, 0);
    EXPECT_EQ(stt->chunks[1].index, 1);
    EXPECT_EQ(merged, stt->chunks[0].pcmData + stt->chunks[1].pcmData);
    EXPECT_DOUBLE_EQ(stt->chunks[1].startTime, 0.6);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("Chunk saved but NOT sent to STT")));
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

TEST_F(ManagerTest, AFailureArrivingDuringACancelEndsNothingASecondTime)
{
    recorder->cancelGate = fdn::OneShot<int>();
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(3);
    bool cancelled = false;
    auto cancelling = [&]() -> QCoro::Task<void> {
        co_await manager->cancelSession();
        cancelled = true;
    };
    cancelling();
    runUntilIdle();
    EXPECT_FALSE(cancelled);
    manager->failSession(std::make_exception_ptr(STTError::timeout()));
    runUntilIdle();
    recorder->cancelGate->resolve(1);
    waitFor([&] { return cancelled && !logs->deleted.empty(); });
    EXPECT_EQ(kindsOf(*states.values), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::idle}));
    EXPECT_TRUE(storage->rows.empty());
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
    runUntilIdle();
    starting();
    runUntilIdle();
    EXPECT_FALSE(restarted);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(restarted);
    EXPECT_EQ(manager->sessionGeneration(), 1u);
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    EXPECT_EQ(recorder->starts.size(), 1u);
    // The lock is free: a cancel now returns at once, the session being finished.
    runTask(manager->cancelSession());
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
    runUntilIdle();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(voice.ended());
}

TEST_F(ManagerTest, StoreAndDiskFailuresDuringTheStopStillInsertTheTextAndEndSucceeded)
{
    stt->finalText = QStringLiteral("still inserted");
    make();
    start();
    feed(6);
    // The whole recording's file and the final write fail; the chunks' own writes go through.
    audio->failRecordings = true;
    storage->failing[MemorySessionStorage::Operation::upsert] = true;
    const StopRecordingResult result = stop();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("still inserted"));
    EXPECT_TRUE(result.didInsertText);
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    ASSERT_TRUE(manager->currentSession().has_value());
    EXPECT_EQ(manager->currentSession()->status, DictationSession::Status::succeeded);
    EXPECT_FALSE(manager->currentSession()->audioFilePath.has_value());
    const QString log = sessionLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Overlapped full-audio persistence failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("Final transcript persistence failed - keeping session success")));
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
    runUntilIdle();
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

TEST_F(ManagerTest, AMidSessionCloudFailureOfASessionThatKeepsNoFilesReplaysItsRecording)
{
    keepsNoFiles = true;
    stt->finalText = QStringLiteral("partial");
    stt->replayRequired = true;
    stt->offlineText = QStringLiteral("replayed words");
    stt->holds[Op::recoverOffline] = fdn::OneShot<bool>();
    speakThenPause(4);
    make();
    start();
    feed(12);
    std::optional<StopRecordingResult> result;
    auto stopping = [&]() -> QCoro::Task<void> { result = co_await manager->stopRecording(); };
    const auto stopTask = fdn::spawn(fdn::mainExecutor(), stopping);
    waitFor([&] { return stt->calls(Op::recoverOffline) > 0; });

    // What the replay is given is audio it can read while it runs: the whole recording.
    ASSERT_EQ(stt->offlineRecoveries.size(), 1u);
    const std::vector<DictationChunkInfo>& given = stt->offlineRecoveries[0];
    ASSERT_EQ(given.size(), 1u);
    ASSERT_TRUE(given[0].audioFilePath.has_value());
    const QString path = *given[0].audioFilePath;
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray wav = file.readAll();
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_GT(wav.size(), 44);
    EXPECT_DOUBLE_EQ(given[0].startTime, 0);
    EXPECT_GT(given[0].endTime, 1.0);
    EXPECT_GT(given[0].sampleRate, 0);

    stt->holds[Op::recoverOffline].resolve(true);
    waitFor([&] { return result.has_value(); });
    runUntilIdle();
    EXPECT_EQ(result->transcriptionText, QStringLiteral("replayed words"));
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QStringLiteral("replayed words"));
    // Written for the replay only: nothing of a session that keeps no files is left behind.
    EXPECT_FALSE(QFile::exists(path));
}

struct FallbackCase
{
    const char* name;
    QString finalText;
    bool hangFinish;
    bool replay;
    std::optional<QString> offlineText;
    bool hangOffline;
    QString chunkText;
    QString expectedText;
    Kind expectedState;

    friend void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
};

class StopFallbackTest : public ManagerTest, public ::testing::WithParamInterface<FallbackCase>
{
};

TEST_P(StopFallbackTest, TheTextFallsBackInOrder)
{
    const FallbackCase& c = GetParam();
    stt->finalText = c.finalText;
    if (c.hangFinish)
        stt->holds[Op::finish] = fdn::OneShot<bool>();
    stt->replayRequired = c.replay;
    stt->offlineText = c.offlineText;
    if (c.hangOffline)
        stt->holds[Op::recoverOffline] = fdn::OneShot<bool>();
    stt->chunkText = c.chunkText;
    speakThenPause(4);
    make();
    start();
    feed(12);
    const fdn::ContinuousInstant before = clock.continuousNow();
    const StopRecordingResult result = stop();
    runUntilIdle();
    EXPECT_EQ(result.transcriptionText, c.expectedText) << c.name;
    EXPECT_EQ(manager->managerState().kind(), c.expectedState) << c.name;
    // Every wait has a bound: at most the race's 20 s and the fallback's 8 s here.
    EXPECT_LE(clock.continuousNow() - before, fdn::Duration(28s)) << c.name;
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status,
              c.expectedState == Kind::succeeded ? DictationSession::Status::succeeded
                                                 : DictationSession::Status::failed)
        << c.name;
    EXPECT_EQ(insertions.size(), c.expectedText.trimmed().isEmpty() ? 0u : 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, StopFallbackTest,
    ::testing::Values(FallbackCase{"primary", QStringLiteral("primary"), false, false, QStringLiteral("offline"), false,
                                   QStringLiteral("chunks"), QStringLiteral("primary"), Kind::succeeded},
                      FallbackCase{"empty final", QString(), false, false, QStringLiteral("offline"), false,
                                   QStringLiteral("chunks"), QStringLiteral("offline"), Kind::succeeded},
                      FallbackCase{"timed-out race", QStringLiteral("never"), true, false, QStringLiteral("offline"),
                                   false, QStringLiteral("chunks"), QStringLiteral("offline"), Kind::succeeded},
                      FallbackCase{"replay overrides", QStringLiteral("partial"), false, true,
                                   QStringLiteral("replayed"), false, QStringLiteral("chunks"),
                                   QStringLiteral("replayed"), Kind::succeeded},
                      FallbackCase{"replay over budget", QStringLiteral("partial"), false, true, QStringLiteral("late"),
                                   true, QStringLiteral("chunks"), QStringLiteral("chunks"), Kind::succeeded},
                      FallbackCase{"offline empty", QString(), false, false, QString(), false, QStringLiteral("chunks"),
                                   QStringLiteral("chunks"), Kind::succeeded},
                      FallbackCase{"nothing at all", QString(), false, false, std::nullopt, false, QString(), QString(),
                                   Kind::succeeded}),
    [](const ::testing::TestParamInfo<FallbackCase>& param) {
    std::string name = param.param.name;
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
    });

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
