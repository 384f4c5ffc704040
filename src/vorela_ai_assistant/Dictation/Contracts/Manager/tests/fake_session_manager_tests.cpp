// The session manager double over a real recording session, as the executors' tests lean on it:
// a stop hands back the recording and the set transcript, joins a running stop, waits when held
// and fails as scripted; a failed start carries the recording error; states are relayed.
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"

#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using namespace record_testing;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Operation = FakeSessionManager::Operation;
using State = DictationSessionManagerState;

struct Fixture
{
    // The fake manager and the session keep no time: runs on this clock only drain posted work.
    fdn::FakeClock clock;
    std::shared_ptr<FeedingAudioRecorder> recorder = std::make_shared<FeedingAudioRecorder>();
    std::shared_ptr<ScriptedDetector> detector = std::make_shared<ScriptedDetector>();
    std::shared_ptr<RecordSession> session = RecordSession::create(recorder, detector, {});
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(session);

    QByteArray record(int chunks, float value = 0.2f)
    {
        QByteArray pcm;
        for (int i = 0; i < chunks; ++i) {
            const AudioSampleChunk chunk = chunkAt(i, value, value != 0.0f);
            pcm.append(chunk.pcmData);
            recorder->deliver(chunk);
            runUntilIdle(clock);
        }
        return pcm;
    }
};

template<typename F>
std::exception_ptr failureOf(F&& run)
{
    try {
        run();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::optional<DictationSessionError::Case> sessionErrorCase(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DictationSessionError& sessionError) {
        return sessionError.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<StopRecordingResult> awaitStop(fdn::TaskHandle<StopRecordingResult> stop)
{
    co_return co_await stop.value();
}

// The samples of a finished stop's WAV.
QByteArray recordedPcm(const fdn::TaskHandle<StopRecordingResult>& stop)
{
    return runTask(awaitStop(stop)).audioData.mid(44);
}

TEST(FakeSessionManagerTest, AStopAnswersTheRecordingAndTheSetTranscript)
{
    Fixture f;
    f.manager->transcript = QStringLiteral("hello there");
    f.manager->stopResult.didInsertText = true;
    auto states = collect(f.manager->stateStream());
    auto first = collect(f.manager->processedChunkStream());
    auto second = collect(f.manager->processedChunkStream());
    runTask(f.manager->startRecording(false));
    EXPECT_EQ(f.recorder->starts.size(), 1u);
    EXPECT_EQ(f.manager->lastReplaysPrerollLeadIn(), false);
    const QByteArray pcm = f.record(5);
    second.cancel();
    runUntilIdle(f.clock);

    const StopRecordingResult result = runTask(f.manager->stopRecording());
    runUntilIdle(f.clock);
    EXPECT_EQ(result.transcriptionText, QStringLiteral("hello there"));
    EXPECT_TRUE(result.didInsertText);
    EXPECT_EQ(result.audioData.mid(44), pcm);
    EXPECT_DOUBLE_EQ(result.duration, 0.5);
    EXPECT_EQ(result.sampleRate, 16000);
    EXPECT_EQ(result.channels, 1);
    ASSERT_TRUE(f.manager->lastStopResult());
    EXPECT_EQ(f.manager->lastStopResult()->audioData, result.audioData);
    EXPECT_EQ(first.values().size(), 5u);
    EXPECT_TRUE(first.ended());
    EXPECT_EQ(states.values(),
              (std::vector<State>{State::starting(), State::recording(), State::processing(), State::succeeded()}));
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(f.session->state().isIdle());
    // A later stop of the finished session joins the one that ran.
    EXPECT_EQ(runTask(f.manager->stopRecording()).audioData, result.audioData);
    EXPECT_EQ(f.manager->calls(Operation::stopRecording), 2);
    EXPECT_EQ(f.recorder->cancelCount, 1) << "the recording session was stopped once";
}

TEST(FakeSessionManagerTest, AHeldStopWaitsAndAStopDuringItJoins)
{
    Fixture f;
    runTask(f.manager->startRecording(true));
    const QByteArray pcm = f.record(3);
    f.manager->block(Operation::stopRecording);
    auto first = fdn::spawn(fdn::mainExecutor(), [m = f.manager] { return m->stopRecording(); });
    auto second = fdn::spawn(fdn::mainExecutor(), [m = f.manager] { return m->stopRecording(); });
    runUntilIdle(f.clock);
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    EXPECT_TRUE(f.session->isRecording());

    f.manager->release(Operation::stopRecording);
    runUntilIdle(f.clock);
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(recordedPcm(first), pcm);
    EXPECT_EQ(recordedPcm(second), pcm);
}

TEST(FakeSessionManagerTest, ACancelDuringAHeldStopFailsTheStopWithTheRecordingsRefusal)
{
    Fixture f;
    auto states = collect(f.manager->stateStream());
    runTask(f.manager->startRecording(false));
    f.record(2);
    f.manager->block(Operation::stopRecording);
    auto stop = fdn::spawn(fdn::mainExecutor(), [m = f.manager] { return m->stopRecording(); });
    runUntilIdle(f.clock);
    runTask(f.manager->cancelSession());
    f.manager->release(Operation::stopRecording);
    runUntilIdle(f.clock);
    ASSERT_TRUE(stop.isFinished());

    const std::exception_ptr error = failureOf([&] { runTask(awaitStop(stop)); });
    EXPECT_EQ(sessionErrorCase(error), DictationSessionError::Case::recordingStopFailed);
    try {
        std::rethrow_exception(error);
    } catch (const DictationSessionError& stopError) {
        ASSERT_TRUE(stopError.underlying().error());
        EXPECT_THROW(std::rethrow_exception(stopError.underlying().error()), RecordSessionError);
    }
    EXPECT_EQ(states.values(), (std::vector<State>{State::starting(), State::recording(), State::idle()}));
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(f.session->state().isIdle());
}

TEST(FakeSessionManagerTest, AFailedRecorderStartCarriesTheRecordingError)
{
    Fixture f;
    f.recorder->permission = MicrophonePermissionStatus::denied;
    auto states = collect(f.manager->stateStream());
    const std::exception_ptr error = failureOf([&] { runTask(f.manager->startRecording(false)); });
    runUntilIdle(f.clock);
    EXPECT_EQ(sessionErrorCase(error), DictationSessionError::Case::recordingStartFailed);
    const auto recordingError = DictationSessionError::wrapping(error);
    ASSERT_TRUE(recordingError);
    EXPECT_EQ(recordingError->errorCase(), RecordSessionError::Case::permissionDenied);
    EXPECT_EQ(states.values(), (std::vector<State>{State::starting(), State::idle()}));
    EXPECT_FALSE(f.manager->currentSession());
    // A stop of a session that never recorded is refused.
    EXPECT_EQ(sessionErrorCase(failureOf([&] { runTask(f.manager->stopRecording()); })),
              DictationSessionError::Case::notRecording);
}

TEST(FakeSessionManagerTest, ScriptedFailuresHitTheNextCallOrEveryCall)
{
    Fixture f;
    f.manager->failNext(Operation::startRecording, std::make_exception_ptr(std::runtime_error("once")));
    EXPECT_TRUE(failureOf([&] { runTask(f.manager->startRecording(false)); }));
    EXPECT_EQ(f.manager->managerState(), State::idle());
    runTask(f.manager->startRecording(false));
    EXPECT_EQ(f.manager->managerState(), State::recording());

    f.manager->fail(Operation::suspendRecording, std::make_exception_ptr(DictationSessionError::notRecording()));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sessionErrorCase(failureOf([&] { runTask(f.manager->suspendRecording()); })),
                  DictationSessionError::Case::notRecording);
    f.manager->clearFailure(Operation::suspendRecording);
    const QByteArray pcm = f.record(4);
    runTask(f.manager->suspendRecording());
    EXPECT_TRUE(f.session->state().isIdle());
    // The stop works from what the suspend kept.
    EXPECT_EQ(runTask(f.manager->stopRecording()).audioData.mid(44), pcm);
    EXPECT_EQ(f.manager->calls(Operation::startRecording), 2);
    EXPECT_EQ(f.manager->calls(Operation::suspendRecording), 3);
}

TEST(FakeSessionManagerTest, AFailedStopEndsTheRecordingAndLaterStopsJoinIt)
{
    Fixture f;
    auto states = collect(f.manager->stateStream());
    runTask(f.manager->startRecording(false));
    f.record(2);
    f.manager->fail(Operation::stopRecording,
                    std::make_exception_ptr(
                        DictationSessionError::storageFailed(std::make_exception_ptr(std::runtime_error("disk")))));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sessionErrorCase(failureOf([&] { runTask(f.manager->stopRecording()); })),
                  DictationSessionError::Case::storageFailed);
    runUntilIdle(f.clock);
    EXPECT_TRUE(f.session->state().isIdle());
    EXPECT_EQ(states.values().back(), State::failed(SessionErrorValue(QStringLiteral("disk"))));
    EXPECT_TRUE(states.ended());
    // The teardown's cancel finds nothing left to do.
    runTask(f.manager->cancelSession());
    EXPECT_EQ(f.recorder->cancelCount, 1);
}

TEST(FakeSessionManagerTest, TheRecordingSessionsStatesAreRelayedWhenAsked)
{
    Fixture f;
    f.manager->relaysRecordSessionStates = true;
    auto states = collect(f.manager->stateStream());
    runTask(f.manager->startRecording(false));
    // Warm-up to 0.5 s, then 1.5 s of digital silence: no signal.
    f.record(20, 0.0f);
    std::vector<float> faint(1600, 0.0f);
    faint[3] = 0.01f;
    f.recorder->deliver(makeChunk(2.0, faint));
    runUntilIdle(f.clock);
    runTask(f.manager->cancelSession());
    runUntilIdle(f.clock);
    EXPECT_EQ(states.values(),
              (std::vector<State>{State::starting(), State::recording(), State::noMicSignal(), State::recording(),
                                  State::idle()}));
    EXPECT_TRUE(states.ended());
    // Cancelling a finished session does nothing more.
    runTask(f.manager->cancelSession());
    EXPECT_EQ(f.recorder->cancelCount, 1);
    EXPECT_EQ(f.manager->calls(Operation::cancelSession), 2);
}

TEST(FakeSessionManagerTest, AFailedSessionEndsItsStreamsAndItsRecording)
{
    Fixture f;
    auto states = collect(f.manager->stateStream());
    auto vad = collect(f.manager->vadActivityStream());
    runTask(f.manager->startRecording(false));
    f.manager->pushVadActivity(VadActivityEvent::speechStarted);
    f.manager->failSession(std::make_exception_ptr(STTError::timeout()));
    f.manager->failSession(std::make_exception_ptr(STTError::timeout()));
    runUntilIdle(f.clock);
    EXPECT_EQ(states.values().back(), State::failed(SessionErrorValue(QStringLiteral("any"))));
    EXPECT_EQ(states.values().back().error()->text(), QStringLiteral("STT operation timed out"));
    EXPECT_EQ(states.values().size(), 3u);
    EXPECT_TRUE(states.ended() && vad.ended());
    EXPECT_EQ(vad.values(), std::vector<VadActivityEvent>{VadActivityEvent::speechStarted});
    EXPECT_TRUE(f.manager->failureTeardown().isFinished());
    EXPECT_TRUE(f.session->state().isIdle());
    EXPECT_EQ(f.manager->failures().size(), 2u);
    // The streams exist once.
    auto again = collect(f.manager->stateStream());
    runUntilIdle(f.clock);
    EXPECT_TRUE(again.ended() && again.values().empty());
}

} // namespace
} // namespace vorela
