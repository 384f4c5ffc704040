// The stop's pipeline through the manager: an empty recording ends at once, a suspend's secured
// recording is what the later stop works from, store failures leave the text delivered, and the
// text falls back in order.
#include "Dictation/Manager/tests/manager_parts_fixture.h"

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
using manager_testing::sessionErrorOf;
using Kind = DictationSessionManagerState::Kind;
using Op = FakeSTTSessionService::Operation;
using ChunkStatus = DictationSession::Chunk::TranscriptionStatus;
using manager_testing::kindsOf;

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

TEST_F(ManagerTest, ASuspendSecuresTheAudioAndTheLaterStopWorksFromIt)
{
    stt->finalText = QStringLiteral("from the suspend");
    make();
    start();
    feed(6);
    runTask(manager->suspendRecording(), clock);
    runUntilIdle(clock);
    EXPECT_EQ(record->state().kind(), RecordSessionState::Kind::idle);
    const DictationSession& processing = storage->rows.at(sessionId);
    EXPECT_EQ(processing.status, DictationSession::Status::processing);
    ASSERT_TRUE(processing.audioFilePath.has_value());
    EXPECT_EQ(audio->recordingSaves, 1);

    runTask(manager->suspendRecording(), clock);
    const StopRecordingResult result = stop();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("from the suspend"));
    EXPECT_EQ(audio->recordingSaves, 1);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("suspendRecording no-op - already suspended")));
}

// A purge after the stop (no speech was in it, or secure input was on) removes the whole
// recording the stop saved as well as the chunks: no file of the dictation stays without its row.
TEST_F(ManagerTest, APurgeAfterTheStopLeavesNoRecordingBehind)
{
    stt->finalText = QStringLiteral("said under secure input");
    speakThenPause(3);
    make();
    start();
    feed(6);
    stop();
    ASSERT_TRUE(storage->rows.at(sessionId).audioFilePath.has_value());
    runTask(manager->purgePersistedSession(), clock);
    waitFor([&] { return !logs->deleted.empty(); });
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(audio->files.keys(), QStringList()) << "left behind";
}

// The receiving application is written onto the row as the final write stored it: a finished
// dictation holding its whole recording names no chunk file, since the chunks are gone.
TEST_F(ManagerTest, TheReceivingApplicationKeepsTheRowAsFinallyStored)
{
    stt->finalText = QStringLiteral("typed into the editor");
    speakThenPause(3);
    make();
    start();
    feed(6);
    stop();
    ASSERT_FALSE(storage->rows.at(sessionId).chunks.isEmpty());
    runTask(manager->recordInsertionApp(QStringLiteral("org.example.editor"), QStringLiteral("Editor")), clock);
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.insertionAppBundleId, QStringLiteral("org.example.editor"));
    EXPECT_EQ(row.status, DictationSession::Status::succeeded);
    ASSERT_TRUE(row.audioFilePath.has_value());
    EXPECT_TRUE(audio->files.contains(*row.audioFilePath));
    for (const DictationSession::Chunk& chunk : row.chunks)
        EXPECT_EQ(chunk.audioFilePath, QString()) << "names a deleted chunk file";
}

// Escape, then Undo, on a full disk: the suspend keeps the recording in memory, and the undo's
// stop still inserts the words and tells what the disk could not keep.
TEST_F(ManagerTest, ASuspendTheDiskCannotTakeKeepsTheRecordingForTheUndo)
{
    audio->failChunks = true;
    audio->failRecordings = true;
    stt->finalText = QStringLiteral("kept in memory");
    make();
    start();
    feed(6);
    runTask(manager->suspendRecording(), clock);
    runUntilIdle(clock);
    EXPECT_FALSE(manager->isFinished());
    EXPECT_NE(manager->managerState().kind(), Kind::failed);
    EXPECT_EQ(audio->recordingSaves, 1);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::processing);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("suspendRecording: recording kept in memory - not saved")));

    const StopRecordingResult result = stop();
    EXPECT_EQ(result.transcriptionText, QStringLiteral("kept in memory"));
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QStringLiteral("kept in memory"));
    EXPECT_EQ(result.notKept,
              (DictationFlow::DictationNotKept{DictationFlow::DictationNotKept::What::recording, true}));
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
}

struct KeptTextCase
{
    const char* heard;
    const char* kept;
};

class KeptTextTest : public ManagerTest, public testing::WithParamInterface<KeptTextCase>
{
};

// A service's text may come joined to the text of the field the dictation began in. The row, the
// result and the writer all get the words alone: the writer decides the space for the field it
// writes, and a copy of the text carries none.
TEST_P(KeptTextTest, TheSpaceThatJoinedTheTextToAFieldIsNotKept)
{
    stt->finalText = QString::fromUtf8(GetParam().heard);
    make();
    start();
    feed(6);
    const StopRecordingResult result = stop();
    const QString kept = QString::fromUtf8(GetParam().kept);
    EXPECT_EQ(result.transcriptionText, kept);
    EXPECT_EQ(storage->rows.at(sessionId).transcriptionText, kept);
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, kept);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeptTextTest,
                         testing::Values(KeptTextCase{" Please call Stella.", "Please call Stella."},
                                         KeptTextCase{" 42 doors", "42 doors"},
                                         // Not a join: the text's own spaces and marks.
                                         KeptTextCase{"Please call Stella.", "Please call Stella."},
                                         KeptTextCase{"  two spaces", "  two spaces"},
                                         KeptTextCase{" , then", " , then"}));

struct NotKeptCase
{
    const char* name;
    bool chunksFailFromTheStart;
    // The disk fills once the first chunk is written.
    bool fillsAfterTheFirstChunk;
    bool recordingFails;
    bool rowFails;
    std::optional<DictationFlow::DictationNotKept> notKept;
    // Chunk files left once the dictation is done.
    qsizetype chunkFilesLeft;
};

class NotKeptTest : public ManagerTest, public testing::WithParamInterface<NotKeptCase>
{
};

// What the disk cannot take, before the dictation or while it runs: the text goes in every time,
// the result says what was not kept, and the chunks go only where the whole recording holds them.
TEST_P(NotKeptTest, TheTextStillGoesInWhatWasNotKeptIsToldAndNoOnlyCopyIsFreed)
{
    const NotKeptCase& c = GetParam();
    stt->finalText = QStringLiteral("every word");
    audio->failChunks = c.chunksFailFromTheStart;
    audio->failRecordings = c.recordingFails;
    storage->failing[MemorySessionStorage::Operation::upsert] = c.rowFails;
    speakThenPause(4);
    make();
    start();
    feed(6);
    if (c.fillsAfterTheFirstChunk) {
        ASSERT_EQ(audio->chunkFiles().size(), 1);
        audio->failChunks = true;
    }
    feed(6);
    const StopRecordingResult result = stop();
    runUntilIdle(clock);

    EXPECT_EQ(result.transcriptionText, QStringLiteral("every word"));
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QStringLiteral("every word"));
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    EXPECT_EQ(result.notKept, c.notKept);
    EXPECT_EQ(audio->chunkFiles().size(), c.chunkFilesLeft);
}

using What = DictationFlow::DictationNotKept::What;
INSTANTIATE_TEST_SUITE_P(Disk, NotKeptTest,
                         testing::Values(NotKeptCase{"RoomToSpare", false, false, false, false, std::nullopt, 0},
                                         NotKeptCase{"FullBeforeTheDictation", true, false, true, false,
                                                     DictationFlow::DictationNotKept{What::recording, true}, 0},
                                         NotKeptCase{"FullAfterTheFirstChunk", false, true, true, false,
                                                     DictationFlow::DictationNotKept{What::partOfRecording, true}, 1},
                                         NotKeptCase{"OnlyTheWholeRecordingRefused", false, false, true, false,
                                                     std::nullopt, 2},
                                         NotKeptCase{"TheRowRefused", false, false, false, true,
                                                     DictationFlow::DictationNotKept{What::history, false}, 2}),
                         [](const testing::TestParamInfo<NotKeptCase>& each) { return std::string(each.param.name); });

struct PartialTextCase
{
    const char* name;
    // The service's finish gave only the partial text heard before its final failed to come.
    bool finishGavePartials;
    std::optional<QString> deviceText;
    const char* typed;
    bool partialTextOnly;
};

class PartialTextTest : public ManagerTest, public testing::WithParamInterface<PartialTextCase>
{
};

// Only typed partials are marked: the user is told the words may be short of the recording.
TEST_P(PartialTextTest, TypedPartialsAreMarkedAndWholeWordsAreNot)
{
    const PartialTextCase& c = GetParam();
    stt->finalText = QStringLiteral("heard so far");
    stt->finishGavePartials = c.finishGavePartials;
    stt->offlineText = c.deviceText;
    speakThenPause(4);
    make();
    start();
    feed(12);
    const StopRecordingResult result = stop();
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QString::fromUtf8(c.typed));
    EXPECT_EQ(result.partialTextOnly, c.partialTextOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PartialTextTest,
    testing::Values(PartialTextCase{"TheFinal", false, QStringLiteral("device words"), "heard so far", false},
                    PartialTextCase{"TheDevicesReplay", true, QStringLiteral("device words"), "device words", false},
                    PartialTextCase{"ThePartialsWhenTheDeviceHearsNothing", true, std::nullopt, "heard so far", true}),
    [](const testing::TestParamInfo<PartialTextCase>& each) { return std::string(each.param.name); });

struct UnfinishedCase
{
    const char* name;
    // Whether the voice detector hears speech before its pause.
    bool speech;
    // The on-device replay never answers within its budget; else it hears nothing.
    bool replayOutOfTime;
    QString chunkText;
    bool unfinished;
};

class UnfinishedTest : public ManagerTest, public testing::WithParamInterface<UnfinishedCase>
{
};

// Speech heard and no text because no recognizer finished in time is not told as silence.
TEST_P(UnfinishedTest, SpeechLeftUntranscribedForWantOfTimeIsMarked)
{
    const UnfinishedCase& c = GetParam();
    stt->failures[Op::finish] = std::make_exception_ptr(STTError::timeout());
    stt->replayRequired = true;
    if (c.replayOutOfTime)
        stt->holds[Op::recoverOffline] = fdn::OneShot<bool>();
    stt->chunkText = c.chunkText;
    speakThenPause(c.speech ? 4 : 0);
    make();
    start();
    feed(12);
    const StopRecordingResult result = stop();
    runUntilIdle(clock);
    EXPECT_EQ(result.transcriptionUnfinished, c.unfinished);
    EXPECT_EQ(result.transcriptionText.value_or(QString()).trimmed().isEmpty(), c.chunkText.isEmpty());
    if (c.replayOutOfTime)
        stt->holds[Op::recoverOffline].resolve(true);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, UnfinishedTest,
    testing::Values(UnfinishedCase{"SpeechAndNoRecognizerInTime", true, true, QString(), true},
                    UnfinishedCase{"TheChunksOwnTextIsTyped", true, true, QStringLiteral("chunks"), false},
                    UnfinishedCase{"AReplayThatHeardNothing", true, false, QString(), false},
                    UnfinishedCase{"NoSpeechHeard", false, true, QString(), false}),
    [](const testing::TestParamInfo<UnfinishedCase>& each) { return std::string(each.param.name); });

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
    runUntilIdle(clock);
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
    runUntilIdle(clock);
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
                      // The chunks' own text: the one sent while recording and the final one.
                      FallbackCase{"replay over budget", QStringLiteral("partial"), false, true, QStringLiteral("late"),
                                   true, QStringLiteral("chunks"), QStringLiteral("chunks chunks"), Kind::succeeded},
                      FallbackCase{"offline empty", QString(), false, false, QString(), false, QStringLiteral("chunks"),
                                   QStringLiteral("chunks chunks"), Kind::succeeded},
                      // Two empty chunk texts joined: nothing to insert.
                      FallbackCase{"nothing at all", QString(), false, false, std::nullopt, false, QString(),
                                   QStringLiteral(" "), Kind::succeeded}),
    [](const ::testing::TestParamInfo<FallbackCase>& param) {
    std::string name = param.param.name;
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
    });

using StopPipelineTest = manager_testing::ManagerPartsTest;

TEST_F(StopPipelineTest, ASuspendKeepsARecordingWithAudioForTheStopAndNothingWithout)
{
    startRecording();
    EXPECT_FALSE(runTask(pipeline.suspend(), clock));
    EXPECT_FALSE(pipeline.hasSuspendedResult());
    EXPECT_EQ(audio->recordingSaves, 0);
}

TEST_F(StopPipelineTest, ASuspendedRecordingIsSecuredAndTheStopTakesItWithoutStoppingAgain)
{
    stt->finalText = QStringLiteral("kept words");
    startRecording();
    feed(6);
    EXPECT_TRUE(runTask(pipeline.suspend(), clock));
    EXPECT_TRUE(pipeline.hasSuspendedResult());
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::processing);
    ASSERT_TRUE(storage->rows.at(sessionId).audioFilePath.has_value());

    const StopRecordingResult result = runTask(pipeline.performStop(owner, {}), clock);
    EXPECT_FALSE(pipeline.hasSuspendedResult());
    EXPECT_EQ(result.transcriptionText, QStringLiteral("kept words"));
    EXPECT_EQ(audio->recordingSaves, 1);
    EXPECT_EQ(states.state().kind(), Kind::succeeded);
    EXPECT_EQ(teardowns, 0);
}

TEST_F(StopPipelineTest, AnEmptyRecordingTearsDownAndPurgesAndEndsBothStreams)
{
    auto stateStream = record_testing::collect(states.takeStates());
    auto activity = record_testing::collect(states.takeVadActivity());
    startRecording();
    const StopRecordingResult result = runTask(pipeline.performStop(owner, {}), clock);
    runUntilIdle(clock);
    EXPECT_EQ(result.transcriptionText, QString());
    EXPECT_EQ(teardowns, 1);
    EXPECT_EQ(purges, 1);
    EXPECT_TRUE(live->isFinished());
    EXPECT_EQ(kindsOf(stateStream.values()), std::vector<Kind>{Kind::succeeded});
    EXPECT_TRUE(stateStream.ended());
    EXPECT_TRUE(activity.ended());
}

TEST_F(StopPipelineTest, ARecordingThatCannotStopFailsTheSessionAndTheStop)
{
    auto stateStream = record_testing::collect(states.takeStates());
    // Never started: the recording session refuses to stop.
    const auto thrown = sessionErrorOf([&] { runTask(pipeline.performStop(owner, {}), clock); });
    runUntilIdle(clock);
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->errorCase(), DictationSessionError::Case::recordingStopFailed);
    EXPECT_EQ(teardowns, 1);
    EXPECT_EQ(purges, 0);
    EXPECT_TRUE(live->isFinished());
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::failed);
    EXPECT_EQ(stt->calls(Op::cancel), 1);
    EXPECT_EQ(kindsOf(stateStream.values()), std::vector<Kind>{Kind::failed});
    EXPECT_TRUE(stateStream.ended());
}

struct FinishCase
{
    const char* name;
    bool finished;
    bool processing;
    std::optional<QString> text;
    // What the finish throws, or else the record's text and the pipeline's input.
    std::optional<DictationSessionError::Case> thrown;
    QString recorded;
    std::vector<QString> pipelineInputs;
    const char* logged;
};

class StopPipelineFinishTest : public StopPipelineTest, public testing::WithParamInterface<FinishCase>
{
};

TEST_P(StopPipelineFinishTest, TheFinishTakesTheTextGivenOrTheChunksOwnOnlyFromProcessing)
{
    const FinishCase& c = GetParam();
    pipeline.setLogger(log);
    if (c.processing)
        makeProcessing({{ChunkStatus::completed, QStringLiteral("a b")},
                        {ChunkStatus::failed, QStringLiteral("lost")},
                        {ChunkStatus::completed, QStringLiteral("c")}});
    if (c.finished)
        live->markFinished();
    stt->sourceName = QStringLiteral("Vorela Cloud");
    std::optional<DictationSessionError::Case> thrown;
    try {
        runTask(pipeline.finishSession(c.text), clock);
    } catch (const DictationSessionError& error) {
        thrown = error.errorCase();
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(stt->pipelineInputs, c.pipelineInputs);
    EXPECT_TRUE(log->first(QString::fromUtf8(c.logged)));
    if (c.thrown) {
        EXPECT_NE(states.state().kind(), Kind::succeeded);
        return;
    }
    EXPECT_EQ(live->record()->transcriptionText, c.recorded);
    EXPECT_EQ(live->record()->usedSTTEngine, QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(states.state().kind(), Kind::succeeded);
}

INSTANTIATE_TEST_SUITE_P(Finishes, StopPipelineFinishTest,
                         testing::Values(FinishCase{"GivenText",
                                                    false,
                                                    true,
                                                    QStringLiteral("given"),
                                                    std::nullopt,
                                                    QStringLiteral("given"),
                                                    {},
                                                    "finishSession called"},
                                         FinishCase{"BlankTextUnchanged",
                                                    false,
                                                    true,
                                                    QStringLiteral(" \n"),
                                                    std::nullopt,
                                                    QStringLiteral(" \n"),
                                                    {},
                                                    "finishSession called"},
                                         FinishCase{"ChunksOwnText",
                                                    false,
                                                    true,
                                                    std::nullopt,
                                                    std::nullopt,
                                                    QStringLiteral("a b c"),
                                                    {QStringLiteral("a b c")},
                                                    "finishSession called"},
                                         FinishCase{"AlreadyFinished",
                                                    true,
                                                    true,
                                                    QStringLiteral("late"),
                                                    DictationSessionError::Case::sessionAlreadyFinished,
                                                    {},
                                                    {},
                                                    "finishSession rejected - already finished"},
                                         FinishCase{"StillRecording",
                                                    false,
                                                    false,
                                                    QStringLiteral("early"),
                                                    DictationSessionError::Case::notRecording,
                                                    {},
                                                    {},
                                                    "finishSession rejected - invalid session state"}),
                         [](const testing::TestParamInfo<FinishCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
