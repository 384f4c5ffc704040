// A session's early ends through the manager: a cancel ends idle and purges, waits for a running
// stop and then finds the session finished; a failure ends failed once and keeps the audio.
#include "Dictation/Manager/session_ending_p.h"

#include "Dictation/Manager/tests/manager_parts_fixture.h"

#include "Foundation/task.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::kindsOf;
using manager_testing::ManagerPartsTest;
using manager_testing::ManagerTest;
using Kind = DictationSessionManagerState::Kind;
using Op = FakeSTTSessionService::Operation;

TEST_F(ManagerTest, ACancelEndsIdleAndPurgesRowAudioAndLogsAfterwards)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(4);
    runTask(manager->cancelSession(), clock);
    waitFor([&] { return !logs->deleted.empty(); });
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::idle}));
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(manager->isFinished());
    EXPECT_FALSE(manager->currentSession().has_value());
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(audio->deletedSessions, std::vector<QUuid>{sessionId});
    EXPECT_EQ(logs->deleted, std::vector<QUuid>{sessionId});
    EXPECT_EQ(stt->calls(Op::cancel), 1);

    // Nothing is written after the purge, and a second cancel or purge does nothing.
    const std::size_t writes = storage->calls.size();
    runTask(manager->cancelSession(), clock);
    runTask(manager->purgePersistedSession(), clock);
    runTask(manager->recordInsertionApp(QStringLiteral("org.example.editor"), QStringLiteral("Editor")), clock);
    runUntilIdle(clock);
    EXPECT_EQ(storage->calls.size(), writes);
    EXPECT_EQ(audio->deletedSessions.size(), 1u);
}

// Whatever a cancel ends, nothing of the dictation stays on disk without its row: neither the
// chunks' folder nor the whole recording a suspend (Escape, its Undo not taken) saved apart from it.
class CancelFilesTest : public ManagerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CancelFilesTest, ACancelLeavesNoFileOfTheDictation)
{
    const bool suspendedFirst = GetParam();
    speakThenPause(3);
    make();
    start();
    feed(6);
    if (suspendedFirst) {
        runTask(manager->suspendRecording(), clock);
        ASSERT_EQ(audio->recordingSaves, 1);
    }
    runTask(manager->cancelSession(), clock);
    waitFor([&] { return !logs->deleted.empty(); });
    runUntilIdle(clock);
    EXPECT_TRUE(storage->rows.empty());
    EXPECT_EQ(audio->files.keys(), QStringList()) << "left behind";
}

INSTANTIATE_TEST_SUITE_P(WhileRecordingAndAfterASuspend, CancelFilesTest, ::testing::Bool());

// A cancel the manager was asked to keep (the dictation key turned out part of a shortcut of the
// user's after speech, and Undo was not taken) stores the session failed with its whole recording
// and its chunks, for a retry, and removes nothing; a recording the disk refused at the suspend is
// saved at the cancel, once there is room again.
struct KeptCancelCase
{
    const char* name;
    bool suspendedFirst;
    bool suspendSaveRefused;
};

class KeptCancelTest : public ManagerTest, public ::testing::WithParamInterface<KeptCancelCase>
{
};

TEST_P(KeptCancelTest, TheSessionIsStoredFailedWithItsRecordingForARetry)
{
    const KeptCancelCase& c = GetParam();
    speakThenPause(3);
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(6);
    if (c.suspendedFirst) {
        audio->failRecordings = c.suspendSaveRefused;
        runTask(manager->suspendRecording(), clock);
        audio->failRecordings = false;
    }
    manager->keepWhenCancelled();
    runTask(manager->cancelSession(), clock);
    runUntilIdle(clock);

    ASSERT_EQ(storage->rows.count(sessionId), 1u);
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status, DictationSession::Status::failed);
    ASSERT_TRUE(row.audioFilePath.has_value());
    ASSERT_TRUE(audio->files.contains(*row.audioFilePath)) << row.audioFilePath->toStdString();
    EXPECT_FALSE(audio->files.value(*row.audioFilePath).isEmpty());
    ASSERT_FALSE(row.chunks.isEmpty());
    for (const DictationSession::Chunk& chunk : row.chunks)
        EXPECT_TRUE(audio->files.contains(chunk.audioFilePath)) << chunk.audioFilePath.toStdString();
    // The one recording the row names, no other.
    EXPECT_EQ(audio->files.keys().filter(QStringLiteral("results/")), QStringList{*row.audioFilePath});
    EXPECT_TRUE(audio->deletedSessions.empty());
    EXPECT_TRUE(logs->deleted.empty());
    EXPECT_TRUE(manager->isFinished());
    EXPECT_EQ(manager->managerState().kind(), Kind::idle);
    EXPECT_TRUE(states.ended());
    EXPECT_EQ(stt->calls(Op::cancel), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptCancelTest,
                         ::testing::Values(KeptCancelCase{"afterASuspend", true, false},
                                           KeptCancelCase{"whileRecording", false, false},
                                           KeptCancelCase{"afterASuspendTheDiskRefused", true, true}),
                         [](const ::testing::TestParamInfo<KeptCancelCase>& tested) {
    return std::string(tested.param.name);
});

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
    runUntilIdle(clock);
    cancelling();
    runUntilIdle(clock);
    EXPECT_FALSE(cancelled);
    stt->holds[Op::finish].resolve(true);
    runUntilIdle(clock);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(manager->managerState().kind(), Kind::succeeded);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    EXPECT_TRUE(sessionLogText().contains(QStringLiteral("cancelSession no-op - finished after acquiring lock")));
}

TEST_F(ManagerTest, TwoSpeechToTextFailuresFailTheSessionOnceAndKeepItsAudio)
{
    make();
    auto states = record_testing::collect(manager->stateStream());
    start();
    feed(5);
    stt->pushFailure(STTError::timeout());
    stt->pushFailure(STTError::timeout());
    runUntilIdle(clock);
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::failed}));
    EXPECT_TRUE(states.ended());
    const DictationSession& row = storage->rows.at(sessionId);
    EXPECT_EQ(row.status, DictationSession::Status::failed);
    ASSERT_TRUE(row.audioFilePath.has_value());
    EXPECT_TRUE(audio->files.contains(*row.audioFilePath));
    EXPECT_DOUBLE_EQ(row.duration.value_or(0), 0.5);

    // The failure entry again, and a cancel, change nothing.
    const std::size_t writes = storage->calls.size();
    manager->failSession(std::make_exception_ptr(STTError::timeout()));
    runTask(manager->cancelSession(), clock);
    runUntilIdle(clock);
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::failed}));
    EXPECT_EQ(storage->calls.size(), writes);
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::failed);
}

TEST_F(ManagerTest, AFailureWithNoSessionStillEndsFailedAndWritesNoRow)
{
    make();
    const qsizetype logFrom = manager_testing::capturedProcessLog()->lines().size();
    runTask(manager->failSessionNow(std::make_exception_ptr(STTError::timeout())), clock);
    EXPECT_EQ(manager->managerState().kind(), Kind::failed);
    EXPECT_TRUE(storage->calls.empty());
    const QString lines = processLogSince(logFrom).join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Session ") + sessionId.toString(QUuid::WithoutBraces).toUpper()
                               + QStringLiteral(" failed: ")));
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
    runUntilIdle(clock);
    EXPECT_FALSE(cancelled);
    manager->failSession(std::make_exception_ptr(STTError::timeout()));
    runUntilIdle(clock);
    recorder->cancelGate->resolve(1);
    waitFor([&] { return cancelled && !logs->deleted.empty(); });
    EXPECT_EQ(kindsOf(states.values()), (std::vector<Kind>{Kind::starting, Kind::recording, Kind::idle}));
    EXPECT_TRUE(storage->rows.empty());
}

TEST_F(ManagerPartsTest, AFailureEndsFailedOnceAfterTheTeardownAndKeepsTheRecording)
{
    ending.setLogger(log);
    auto stateStream = record_testing::collect(states.takeStates());
    startRecording();
    feed(5);
    states.enter(DictationSessionManagerState::recording());
    stop.stopForMicrophoneLoss(owner);
    runTask(ending.fail(std::make_exception_ptr(STTError::timeout())), clock);
    EXPECT_FALSE(stop.hasStopTask());
    EXPECT_TRUE(live->isFinished());
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::failed);
    EXPECT_TRUE(storage->rows.at(sessionId).audioFilePath.has_value());
    EXPECT_EQ(stt->calls(Op::cancel), 1);

    const std::size_t writes = storage->calls.size();
    runTask(ending.fail(std::make_exception_ptr(STTError::timeout())), clock);
    runUntilIdle(clock);
    EXPECT_EQ(storage->calls.size(), writes);
    EXPECT_EQ(kindsOf(stateStream.values()), (std::vector<Kind>{Kind::recording, Kind::failed}));
    EXPECT_TRUE(stateStream.ended());
    EXPECT_TRUE(log->first(QStringLiteral("failSession no-op - already finished")));
}

TEST_F(ManagerPartsTest, ACancelDropsTheRecordAndEndsIdleWithBothStreams)
{
    auto stateStream = record_testing::collect(states.takeStates());
    auto activity = record_testing::collect(states.takeVadActivity());
    startRecording();
    feed(3);
    runTask(ending.cancel(), clock);
    runUntilIdle(clock);
    EXPECT_TRUE(live->isFinished());
    EXPECT_FALSE(live->record().has_value());
    EXPECT_EQ(record->state().kind(), RecordSessionState::Kind::idle);
    EXPECT_EQ(stt->calls(Op::cancel), 1);
    EXPECT_EQ(kindsOf(stateStream.values()), std::vector<Kind>{Kind::idle});
    EXPECT_TRUE(stateStream.ended());
    EXPECT_TRUE(activity.ended());
}

} // namespace
} // namespace vorela
