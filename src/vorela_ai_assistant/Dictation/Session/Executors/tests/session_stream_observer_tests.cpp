// The stream observer over a session manager that drives a real recording session: chunks from a
// fed recorder and a scripted detector, states and voice-activity events pushed by the test, the
// silence timer on the fake clock.
#include "Dictation/Session/Executors/session_stream_observer.h"

#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace record_testing;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

const SessionID sessionA{QUuid(QStringLiteral("aaaaaaaa-1111-4000-8000-000000000001"))};

constexpr float speechValue = 0.5f;
constexpr float quietValue = 0.01f;

class SessionStreamObserverTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        detector->answer = [this](const std::vector<float>&) {
            VADKit::VADProcessResult result;
            result.state = speaking ? VADKit::VADState::speech : VADKit::VADState::silence;
            return result;
        };
        state->setState(DictationState::recording());
        runTask(manager->startRecording(false), clock);
    }
    void TearDown() override
    {
        observer.reset();
        runTask(manager->cancelSession(), clock);
        runUntilIdle(clock);
    }

    std::shared_ptr<SessionStreamObserver> makeObserver(bool useBackendVadEvents)
    {
        auto made = std::make_shared<SessionStreamObserver>(
            sessionA, state, [this](SessionEvent event) { events.push_back(event.name()); },
            [this]() -> QCoro::Task<void> {
                ++silenceEntries;
                co_return;
            },
            [this] { return state->state() == DictationState::recording(); },
            SessionStreamObserver::standardSilenceThreshold, useBackendVadEvents, clock);
        made->start(manager);
        runUntilIdle(clock);
        return made;
    }
    // The detector hears speech in the loud chunks only.
    void deliver(float value)
    {
        speaking = value == speechValue;
        recorder->deliver(chunkAt(nextChunk++, value));
        runUntilIdle(clock);
    }
    void advance(fdn::Duration d)
    {
        runUntilIdle(clock);
        clock.advance(d);
        runUntilIdle(clock);
    }

    std::shared_ptr<FeedingAudioRecorder> recorder = std::make_shared<FeedingAudioRecorder>();
    std::shared_ptr<ScriptedDetector> detector = std::make_shared<ScriptedDetector>();
    std::shared_ptr<RecordSession> recordSession = RecordSession::create(recorder, detector, {});
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(recordSession, sessionA.rawValue);
    std::shared_ptr<DictationObservableState> state = std::make_shared<DictationObservableState>();
    std::vector<QString> events;
    int silenceEntries = 0;
    // The first chunk is never shown to the detector.
    int nextChunk = 1;
    bool speaking = false;
    std::shared_ptr<SessionStreamObserver> observer;
};

TEST_F(SessionStreamObserverTest, ChunksShowTheLevelAndLiveCapture)
{
    observer = makeObserver(false);
    EXPECT_FALSE(state->isCaptureLive());
    deliver(speechValue);
    EXPECT_TRUE(state->isCaptureLive());
    EXPECT_FLOAT_EQ(state->audioLevel(), chunkAt(1, speechValue).level);
    EXPECT_GT(state->audioLevel(), 0.1f);
    deliver(quietValue);
    EXPECT_FLOAT_EQ(state->audioLevel(), chunkAt(2, quietValue).level);
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionStreamObserverTest, TenSilentSecondsWhileRecordingMarkTheSessionSilentOnceWithOneEntry)
{
    observer = makeObserver(false);
    deliver(quietValue);
    advance(9s);
    deliver(quietValue);
    advance(999ms);
    EXPECT_FALSE(state->isSilent());
    advance(1ms);
    EXPECT_TRUE(state->isSilent());
    EXPECT_TRUE(observer->isSilentInternal());
    EXPECT_EQ(silenceEntries, 1);

    // The same silent stretch goes on: nothing more.
    for (int i = 0; i < 5; ++i)
        deliver(quietValue);
    advance(30s);
    EXPECT_EQ(silenceEntries, 1);

    // Speech ends the stretch; the next one is reported again.
    deliver(speechValue);
    EXPECT_FALSE(state->isSilent());
    EXPECT_FALSE(observer->isSilentInternal());
    deliver(quietValue);
    advance(10s);
    EXPECT_TRUE(state->isSilent());
    EXPECT_EQ(silenceEntries, 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionStreamObserverTest, SpeechWithinTheThresholdCancelsTheTimer)
{
    observer = makeObserver(false);
    deliver(quietValue);
    advance(6s);
    deliver(speechValue);
    advance(6s);
    EXPECT_FALSE(state->isSilent());
    EXPECT_EQ(silenceEntries, 0);
    // A new silent stretch counts from its own start.
    deliver(quietValue);
    advance(9s);
    EXPECT_FALSE(state->isSilent());
    advance(1s);
    EXPECT_TRUE(state->isSilent());
}

TEST_F(SessionStreamObserverTest, TheRecordingGateDecidesWhetherSilenceCounts)
{
    observer = makeObserver(false);
    // Not recording: silent chunks start no timer.
    state->setState(DictationState::transcribing());
    deliver(quietValue);
    advance(20s);
    EXPECT_FALSE(state->isSilent());
    EXPECT_EQ(observer->runningTaskCount(), 2) << "only the chunk and state readers";

    // A timer that runs out after recording ended marks nothing.
    state->setState(DictationState::recording());
    deliver(quietValue);
    advance(5s);
    state->setState(DictationState::inserting());
    advance(10s);
    EXPECT_FALSE(state->isSilent());
    EXPECT_EQ(silenceEntries, 0);
}

struct NoSignalCase
{
    const char* name;
    std::vector<DictationSessionManagerState> states;
    // Delivered after the states.
    std::optional<float> chunk;
    std::vector<QString> events;
    bool hasNoMicSignal;
};

class SessionStreamObserverNoSignalTest : public SessionStreamObserverTest,
                                          public ::testing::WithParamInterface<NoSignalCase>
{
};

TEST_P(SessionStreamObserverNoSignalTest, EventsAndIndicator)
{
    const NoSignalCase& c = GetParam();
    observer = makeObserver(false);
    for (const auto& pushed : c.states) {
        manager->pushState(pushed);
        runUntilIdle(clock);
    }
    if (c.chunk)
        deliver(*c.chunk);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(state->hasNoMicSignal(), c.hasNoMicSignal);
    EXPECT_EQ(observer->hasFlaggedNoMicSignal(), c.hasNoMicSignal);
}

using S = DictationSessionManagerState;
const QString noMic = QStringLiteral("noMicSignal");
const QString restored = QStringLiteral("micSignalRestored");

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionStreamObserverNoSignalTest,
    ::testing::Values(
        NoSignalCase{"twiceThenRecording",
                     {S::noMicSignal(), S::noMicSignal(), S::recording()},
                     std::nullopt,
                     {noMic, noMic, restored},
                     false},
        NoSignalCase{"recordingAlone", {S::recording()}, std::nullopt, {}, false},
        NoSignalCase{"stillMissing", {S::noMicSignal()}, quietValue, {noMic}, true},
        NoSignalCase{"speechRestores", {S::noMicSignal()}, speechValue, {noMic, restored}, false},
        NoSignalCase{
            "disconnected", {S::microphoneDisconnected()}, std::nullopt, {QStringLiteral("micDisconnected")}, false},
        NoSignalCase{
            "quietStates", {S::idle(), S::starting(), S::processing(), S::succeeded()}, std::nullopt, {}, false}),
    [](const ::testing::TestParamInfo<NoSignalCase>& param) { return std::string(param.param.name); });

TEST_F(SessionStreamObserverTest, LossAndSilenceAreReportedWhileEveryCapturedSampleIsKept)
{
    observer = makeObserver(false);
    std::vector<AudioSampleChunk> delivered;
    for (int i = 0; i < 4; ++i) {
        delivered.push_back(chunkAt(nextChunk, speechValue));
        deliver(speechValue);
    }
    manager->pushState(S::noMicSignal());
    manager->pushState(S::microphoneDisconnected());
    runUntilIdle(clock);
    EXPECT_EQ(events, (std::vector<QString>{noMic, QStringLiteral("micDisconnected")}));
    EXPECT_EQ(manager->calls(FakeSessionManager::Operation::cancelSession), 0);
    EXPECT_EQ(manager->calls(FakeSessionManager::Operation::suspendRecording), 0);

    const StopRecordingResult result = runTask(manager->stopRecording(), clock);
    QByteArray pcm;
    for (const auto& chunk : delivered)
        pcm.append(chunk.pcmData);
    EXPECT_EQ(result.audioData.mid(44), pcm);
}

std::exception_ptr asError(auto error)
{
    return std::make_exception_ptr(error);
}

struct FailureCase
{
    const char* name;
    std::exception_ptr error;
    RuntimeFailure expected;
};

class RuntimeFailureMappingTest : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(RuntimeFailureMappingTest, FirstMatchWins)
{
    const FailureCase& c = GetParam();
    EXPECT_EQ(runtimeFailureForManagerError(SessionErrorValue(c.error)), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFailureMappingTest,
    ::testing::Values(
        FailureCase{"offlineModel", asError(STTError::offlineModelNotAvailable()),
                    RuntimeFailure::offlineSTTUnavailable(DictationError::offlineModelNotAvailable)},
        FailureCase{"offlineRecognizer", asError(STTError::offlineRecognizerUnavailable()),
                    RuntimeFailure::offlineSTTUnavailable(DictationError::offlineModelNotAvailable)},
        FailureCase{"notAuthorized", asError(STTError::speechRecognitionNotAuthorized()),
                    RuntimeFailure::offlineSTTUnavailable(DictationError::speechRecognitionPermissionDenied)},
        FailureCase{"interrupted",
                    asError(RecordSessionError::interruptedWithNoRecovery(QStringLiteral("device gone"))),
                    RuntimeFailure::of(RuntimeFailure::Kind::microphoneInterrupted)},
        FailureCase{"permissionDenied", asError(RecordSessionError::permissionDenied()),
                    RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked)},
        FailureCase{"permissionRestricted", asError(RecordSessionError::permissionRestricted()),
                    RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked)},
        FailureCase{"otherSpeechError", asError(STTError::timeout()),
                    RuntimeFailure::unknownManagerError(SessionErrorValue(asError(STTError::timeout())))},
        FailureCase{"otherRecordingError", asError(RecordSessionError::deviceBusy()),
                    RuntimeFailure::unknownManagerError(SessionErrorValue(asError(RecordSessionError::deviceBusy())))},
        FailureCase{"anythingElse", asError(std::runtime_error("disk on fire")),
                    RuntimeFailure::unknownManagerError(SessionErrorValue(QStringLiteral("disk on fire")))}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(SessionStreamObserverTest, AFailedManagerReachesTheCoreLoopWithItsError)
{
    std::vector<SessionEvent> received;
    observer = std::make_shared<SessionStreamObserver>(
        sessionA, state, [&received](SessionEvent event) { received.push_back(event); }, nullptr, [] { return true; },
        10, false, clock);
    observer->start(manager);
    manager->pushState(S::failed(SessionErrorValue(asError(RecordSessionError::permissionDenied()))));
    runUntilIdle(clock);
    ASSERT_EQ(received.size(), 1u);
    const auto* failed = received[0].as<SessionEvent::ManagerFailed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, sessionA);
    EXPECT_EQ(failed->error, RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked));
}

TEST_F(SessionStreamObserverTest, BackendVoiceActivityTakesOverSilenceUntilItsStreamEnds)
{
    observer = makeObserver(true);
    EXPECT_EQ(observer->runningTaskCount(), 3);
    manager->pushVadActivity(VadActivityEvent::speechStarted);
    runUntilIdle(clock);
    EXPECT_TRUE(observer->serverSourceActive());
    // Silent chunks no longer start the timer.
    deliver(quietValue);
    advance(15s);
    EXPECT_FALSE(state->isSilent());
    // The service's speechEnded does, and its speechStarted cancels it.
    manager->pushVadActivity(VadActivityEvent::speechEnded);
    advance(5s);
    manager->pushVadActivity(VadActivityEvent::speechStarted);
    advance(10s);
    EXPECT_FALSE(state->isSilent());
    manager->pushVadActivity(VadActivityEvent::speechEnded);
    advance(10s);
    EXPECT_TRUE(state->isSilent());
    EXPECT_EQ(silenceEntries, 1);

    // The events end: the chunks decide again.
    manager->pushVadActivity(VadActivityEvent::speechStarted);
    manager->finishStreams();
    runUntilIdle(clock);
    EXPECT_FALSE(observer->serverSourceActive());
    deliver(quietValue);
    advance(10s);
    EXPECT_TRUE(state->isSilent());
    EXPECT_EQ(silenceEntries, 2);
}

TEST_F(SessionStreamObserverTest, WithoutBackendEventsTheVoiceActivityStreamIsNotRead)
{
    observer = makeObserver(false);
    EXPECT_EQ(observer->runningTaskCount(), 2);
    manager->pushVadActivity(VadActivityEvent::speechEnded);
    advance(15s);
    EXPECT_FALSE(observer->serverSourceActive());
    EXPECT_FALSE(state->isSilent());
    deliver(quietValue);
    advance(10s);
    EXPECT_TRUE(state->isSilent());
}

TEST_F(SessionStreamObserverTest, StopSkipsWhatWasAlreadyDeliveredAndClearsEverything)
{
    observer = makeObserver(true);
    manager->pushState(S::noMicSignal());
    runUntilIdle(clock);
    manager->pushVadActivity(VadActivityEvent::speechEnded);
    runUntilIdle(clock);
    ASSERT_TRUE(observer->serverSourceActive());
    ASSERT_TRUE(observer->hasFlaggedNoMicSignal());
    const float levelBefore = state->audioLevel();

    // Handed to the readers, not yet read.
    manager->pushState(S::microphoneDisconnected());
    manager->pushState(S::noMicSignal());
    recorder->deliver(chunkAt(nextChunk++, speechValue));
    observer->stop();
    EXPECT_FALSE(observer->hasTasks());
    advance(20s);

    EXPECT_EQ(events, std::vector<QString>{noMic});
    EXPECT_FALSE(observer->serverSourceActive());
    EXPECT_FALSE(observer->hasFlaggedNoMicSignal());
    EXPECT_FALSE(observer->isSilentInternal());
    EXPECT_FLOAT_EQ(state->audioLevel(), levelBefore);
    EXPECT_FALSE(state->isSilent());
    EXPECT_TRUE(state->hasNoMicSignal()) << "stop leaves the observable state as it was";
    EXPECT_EQ(silenceEntries, 0);
}

TEST_F(SessionStreamObserverTest, AReleasedObserverEndsItsTimerAndChangesNothingMore)
{
    observer = makeObserver(true);
    deliver(quietValue);
    const std::size_t sleepers = clock.sleeperCount();
    const std::weak_ptr<SessionStreamObserver> weak = observer;
    observer.reset();
    runUntilIdle(clock);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(clock.sleeperCount(), sleepers - 1) << "the silence timer ends with the observer";
    advance(20s);
    EXPECT_FALSE(state->isSilent());
    EXPECT_EQ(silenceEntries, 0);
    manager->pushState(S::noMicSignal());
    runUntilIdle(clock);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace vorela
