// The recording session over a recorder fed by the test and a scripted detector: what start, stop
// and cancel do, what reaches the streams and the WAV, and how device events and a silent
// microphone change the state.
#include "record_session_test_support.h"

#include "DictationSession/dictation_startup_trace.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using namespace record_testing;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

struct Fixture
{
    std::shared_ptr<FeedingAudioRecorder> recorder = std::make_shared<FeedingAudioRecorder>();
    std::shared_ptr<ScriptedDetector> detector = std::make_shared<ScriptedDetector>();
    std::shared_ptr<KeptSessionLog> log = std::make_shared<KeptSessionLog>();
    std::shared_ptr<RecordSession> session;
    // The session keeps no time: runs on this clock only drain posted work.
    fdn::FakeClock clock;

    explicit Fixture(RecordSessionConfiguration configuration = {})
    {
        session = RecordSession::create(recorder, detector, configuration);
        session->setSessionLogger(log);
    }
    void deliver(const AudioSampleChunk& chunk)
    {
        recorder->deliver(chunk);
        runUntilIdle(clock);
    }
};

QByteArray concatenated(const std::vector<AudioSampleChunk>& chunks)
{
    QByteArray out;
    for (const auto& chunk : chunks)
        out.append(chunk.pcmData);
    return out;
}

RecordSessionError startError(Fixture& f)
{
    try {
        runTask(f.session->start(false));
    } catch (const RecordSessionError& error) {
        return error;
    }
    throw std::logic_error("start did not fail");
}

TEST(RecordSessionTest, TheStopsWavHoldsEveryDeliveredSampleOnceInOrder)
{
    Fixture f;
    // Speech from 0.5 s, confirmed silence at 1.5 s: one segment closes mid-recording.
    int call = 0;
    f.detector->answer = [&call](const std::vector<float>&) {
        ++call;
        VADKit::VADProcessResult result;
        result.state = call >= 4 && call < 14 ? VADKit::VADState::speech : VADKit::VADState::silence;
        result.shouldFlush = call == 14;
        return result;
    };
    auto states = collect(f.session->states());
    auto segments = collect(f.session->segments());
    auto chunks = collect(f.session->processedChunks());
    runUntilIdle(f.clock);
    runTask(f.session->start(true));
    ASSERT_EQ(f.recorder->starts.size(), 1u);
    EXPECT_TRUE(f.recorder->starts[0].replaysPrerollLeadIn);
    std::vector<AudioSampleChunk> delivered;
    for (int i = 0; i < 25; ++i) {
        delivered.push_back(chunkAt(i));
        f.deliver(delivered.back());
    }
    const RecordSessionResult result = runTask(f.session->stop());
    runUntilIdle(f.clock);

    ASSERT_GT(result.audioData.size(), 44);
    EXPECT_EQ(result.audioData.left(4), QByteArray("RIFF"));
    EXPECT_EQ(result.audioData.mid(44), concatenated(delivered));
    EXPECT_DOUBLE_EQ(result.duration, 2.5);
    EXPECT_EQ(result.sampleRate, 16000);
    EXPECT_EQ(result.channels, 1);
    ASSERT_EQ(segments.values().size(), 2u) << "one cut by the detector, one by the stop's flush";
    EXPECT_LT(segments.values().at(0).endTime, 2.0);
    EXPECT_EQ(chunks.values().size(), 25u);
    // An on-device session hears the processed chunks live and takes a segment as the chunks of
    // its time span.
    for (const AudioSegment& segment : segments.values()) {
        QByteArray heard;
        for (const RecordChunkResult& chunk : chunks.values()) {
            if (chunk.startTime >= segment.startTime && chunk.endTime <= segment.endTime)
                heard += chunk.pcmData;
        }
        EXPECT_EQ(heard, segment.pcmData) << segment.startTime << " to " << segment.endTime;
    }
    EXPECT_EQ(states.values(),
              (std::vector<RecordSessionState>{RecordSessionState::idle(), RecordSessionState::starting(),
                                               RecordSessionState::recording(), RecordSessionState::stopping()}));
    EXPECT_TRUE(states.ended() && segments.ended() && chunks.ended());
    EXPECT_EQ(f.session->state(), RecordSessionState::idle());
    const auto size = f.log->first(QStringLiteral("accumulator final size"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->metadata.value(QStringLiteral("estimatedSamples")), QStringLiteral("40000"));
    EXPECT_EQ(size->metadata.value(QStringLiteral("estimatedDuration")), QStringLiteral("2.50s"));
    const auto duration = f.log->first(QStringLiteral("computed duration"));
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->metadata.value(QStringLiteral("duration")), QStringLiteral("2.500s"));
    EXPECT_EQ(duration->metadata.value(QStringLiteral("sampleRate")), QStringLiteral("16000.0"));

    // Stopped sessions start again and record only the new audio.
    runTask(f.session->start(false));
    f.deliver(chunkAt(30));
    const RecordSessionResult second = runTask(f.session->stop());
    EXPECT_EQ(second.audioData.mid(44), chunkAt(30).pcmData);
}

TEST(RecordSessionTest, AStopRightAfterTheStartHasNoAudio)
{
    Fixture f;
    runTask(f.session->start(false));
    const RecordSessionResult result = runTask(f.session->stop());
    EXPECT_TRUE(result.audioData.isEmpty());
    EXPECT_EQ(result.duration, 0);
    EXPECT_EQ(result.sampleRate, 16000);
    EXPECT_TRUE(f.log->first(QStringLiteral("stop completed - no audio data (very short session)")));
    EXPECT_EQ(f.session->state(), RecordSessionState::idle());
}

TEST(RecordSessionTest, StartFailuresAreMappedAndFinal)
{
    struct Case
    {
        const char* name;
        MicrophonePermissionStatus permission;
        std::exception_ptr thrown;
        RecordSessionError expected;
    };
    const auto granted = MicrophonePermissionStatus::granted;
    const std::vector<Case> cases = {
        {"not determined", MicrophonePermissionStatus::notDetermined, nullptr, RecordSessionError::permissionDenied()},
        {"restricted status", MicrophonePermissionStatus::restricted, nullptr, RecordSessionError::permissionDenied()},
        {"invalid format", granted, std::make_exception_ptr(AudioRecordingError::invalidFormat(QStringLiteral("x"))),
         RecordSessionError::hardwareRateUnsupported(16000)},
        {"already recording", granted, std::make_exception_ptr(AudioRecordingError::alreadyRecording()),
         RecordSessionError::deviceBusy()},
        {"unit start", granted, std::make_exception_ptr(AudioRecordingError::audioUnitStartFailed(-50)),
         RecordSessionError::audioHardwareFailure(-50)},
        {"device selection", granted, std::make_exception_ptr(AudioRecordingError::deviceSelectionFailed(3, 7)),
         RecordSessionError::audioHardwareFailure(7)},
        {"restricted thrown", granted, std::make_exception_ptr(AudioRecordingError::permissionRestricted()),
         RecordSessionError::permissionRestricted()},
        {"not determined thrown", granted, std::make_exception_ptr(AudioRecordingError::permissionNotDetermined()),
         RecordSessionError::permissionDenied()},
        {"no devices", granted, std::make_exception_ptr(AudioRecordingError::noDevicesAvailable()),
         RecordSessionError::noDevicesAvailable()},
        {"other", granted, std::make_exception_ptr(std::runtime_error("boom")),
         RecordSessionError::recordingStartFailed(std::make_exception_ptr(std::runtime_error("boom")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.recorder->permission = c.permission;
        f.recorder->startError = c.thrown;
        EXPECT_EQ(startError(f), c.expected);
        EXPECT_EQ(f.session->state(), RecordSessionState::error(c.expected));
        EXPECT_EQ(f.recorder->starts.size(), c.permission == granted ? 1u : 0u);
        // No task reads the recorder after a failed start.
        EXPECT_TRUE(f.recorder->sampleSubscribers.empty() || f.recorder->sampleSubscribers[0].isTerminated());
        EXPECT_EQ(startError(f).errorCase(), RecordSessionError::Case::invalidState);
        runTask(f.session->cancel());
        EXPECT_TRUE(f.log->first(QStringLiteral("cancel no-op - cannot cancel from this state")));
        if (c.thrown) {
            const auto failed = f.log->first(QStringLiteral("recorder.startRecording failed"));
            ASSERT_TRUE(failed);
            EXPECT_FALSE(failed->metadata.value(QStringLiteral("errorType")).isEmpty());
        }
    }
}

TEST(RecordSessionTest, CallsInTheWrongStateAreRefusedAndChangeNothing)
{
    Fixture f;
    try {
        runTask(f.session->stop());
        ADD_FAILURE() << "stop from idle";
    } catch (const RecordSessionError& error) {
        EXPECT_EQ(error, RecordSessionError::invalidState(QStringLiteral("Cannot stop from state: idle")));
    }
    runTask(f.session->start(false));
    EXPECT_EQ(startError(f), RecordSessionError::invalidState(QStringLiteral("Cannot start from state: recording")));
    EXPECT_EQ(f.session->state(), RecordSessionState::recording());
    f.deliver(chunkAt(0));
    EXPECT_EQ(runTask(f.session->stop()).audioData.mid(44), chunkAt(0).pcmData);
}

TEST(RecordSessionTest, AStopWaitingForTheStartIsRefused)
{
    Fixture f;
    f.recorder->startGate.emplace();
    auto start = fdn::spawn(fdn::mainExecutor(), [s = f.session]() { return s->start(false); });
    runUntilIdle(f.clock);
    EXPECT_EQ(f.session->state(), RecordSessionState::starting());
    try {
        runTask(f.session->stop());
        ADD_FAILURE() << "stop while starting";
    } catch (const RecordSessionError& error) {
        EXPECT_EQ(error, RecordSessionError::invalidState(QStringLiteral("Cannot stop from state: starting")));
    }
    f.recorder->startGate->resolve(1);
    runUntilIdle(f.clock);
    EXPECT_EQ(f.session->state(), RecordSessionState::recording());
}

// The cancel empties the buffers the stop was about to read: the stop reports the race instead
// of a recording built from nothing.
TEST(RecordSessionTest, ACancelAcceptedDuringAStopMakesTheStopThrowInvalidState)
{
    Fixture f;
    runTask(f.session->start(false));
    f.deliver(chunkAt(0));
    f.recorder->cancelGate.emplace();
    auto stop = fdn::spawn(fdn::mainExecutor(), [s = f.session]() { return s->stop(); });
    runUntilIdle(f.clock);
    ASSERT_EQ(f.session->state(), RecordSessionState::stopping());
    auto cancel = fdn::spawn(fdn::mainExecutor(), [s = f.session]() { return s->cancel(); });
    runUntilIdle(f.clock);
    f.recorder->cancelGate->resolve(1);
    runUntilIdle(f.clock);
    ASSERT_TRUE(stop.isFinished() && cancel.isFinished());
    try {
        runTask([](fdn::TaskHandle<RecordSessionResult> t) -> QCoro::Task<RecordSessionResult> {
            co_return co_await t.value();
        }(stop));
        ADD_FAILURE() << "the stop returned a result";
    } catch (const RecordSessionError& error) {
        EXPECT_EQ(error.errorCase(), RecordSessionError::Case::invalidState);
    }
    EXPECT_EQ(f.session->state(), RecordSessionState::idle());
    // The session is usable again and its next recording holds only its own audio.
    f.recorder->cancelGate.reset();
    runTask(f.session->start(false));
    f.deliver(chunkAt(5));
    EXPECT_EQ(runTask(f.session->stop()).audioData.mid(44), chunkAt(5).pcmData);
}

TEST(RecordSessionTest, ACancelDuringTheStartLeavesNothingRecording)
{
    Fixture f;
    f.recorder->startGate.emplace();
    auto start = fdn::spawn(fdn::mainExecutor(), [s = f.session]() { return s->start(false); });
    runUntilIdle(f.clock);
    runTask(f.session->cancel());
    EXPECT_EQ(f.session->state(), RecordSessionState::idle());
    f.recorder->startGate->resolve(1);
    runUntilIdle(f.clock);
    ASSERT_TRUE(start.isFinished());
    EXPECT_EQ(f.session->state(), RecordSessionState::idle());
    EXPECT_EQ(f.recorder->cancelCount, 2) << "the late start is undone";
    EXPECT_FALSE(f.log->first(QStringLiteral("audio processing loop started")));
}

TEST(RecordSessionTest, ChunksReachTheDetectorPreparedAndAreRepublishedAsCaptured)
{
    RecordSessionConfiguration configuration;
    configuration.audioConfiguration.sampleRate = 48000;
    Fixture f(configuration);
    f.detector->answer = [](const std::vector<float>&) {
        VADKit::VADProcessResult result;
        result.state = VADKit::VADState::speech;
        result.probability = 0.9f;
        return result;
    };
    auto chunks = collect(f.session->processedChunks());
    runTask(f.session->start(false));
    std::vector<float> quiet(4800);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = (i % 2 ? 0.01f : -0.01f) * float(1 + i % 3);
    // Ends at exactly 0.1 s: passed on without the detector.
    f.deliver(makeChunk(0.0, quiet, 48000));
    f.deliver(makeChunk(0.1, quiet, 48000));
    f.deliver(makeChunk(0.2, quiet, 48000));
    ASSERT_EQ(chunks.values().size(), 3u);
    ASSERT_EQ(f.detector->inputs.size(), 2u);
    const auto& early = chunks.values().at(0);
    EXPECT_EQ(early.vadState, VADKit::VADState::silence);
    EXPECT_FALSE(early.isStateTransition);
    EXPECT_EQ(early.speechProbability, 0);
    EXPECT_TRUE(chunks.values().at(1).isStateTransition);
    EXPECT_FALSE(chunks.values().at(2).isStateTransition);
    EXPECT_FLOAT_EQ(chunks.values().at(1).speechProbability, 0.9f);
    EXPECT_EQ(f.session->cachedVADState(), VADKit::VADState::speech);
    // Every third sample, brought to an RMS of 0.1; the published samples stay as captured.
    const auto& input = f.detector->inputs[0];
    ASSERT_EQ(input.size(), 1600u);
    EXPECT_NEAR(RecordSession::rootMeanSquare(input), 0.1f, 1e-4f);
    EXPECT_EQ(chunks.values().at(1).floatSamples, makeChunk(0.1, quiet, 48000).floatSamples);
}

TEST(RecordSessionTest, DetectorInputPreparation)
{
    struct Rate
    {
        double rate;
        std::size_t expected;
    };
    for (const Rate& r : std::vector<Rate>{{48000, 1600}, {44100, 2400}, {24000, 4800}, {16000, 4800}, {8000, 4800}})
        EXPECT_EQ(RecordSession::downsampleForDetector(std::vector<float>(4800), r.rate).size(), r.expected) << r.rate;
    EXPECT_TRUE(RecordSession::downsampleForDetector(std::vector<float>(2), 48000).empty());
    const std::vector<float> decimated = RecordSession::downsampleForDetector({0, 1, 2, 3, 4, 5, 6}, 48000);
    EXPECT_EQ(decimated, (std::vector<float>{0, 3}));

    struct Gain
    {
        float rms;
        float gain;
    };
    for (const Gain& g : std::vector<Gain>{{0.01f, 10}, {0.0009f, 1}, {0.0011f, 20}, {0.0f, 1}, {0.5f, 0.2f}}) {
        std::vector<float> samples(1600, g.rms);
        RecordSession::normalizeForDetector(samples);
        EXPECT_NEAR(samples[0], g.rms * g.gain, 1e-6f) << g.rms;
    }
}

TEST(RecordSessionTest, TransportChunksAreCutOnlyWhenConfigured)
{
    Fixture plain;
    auto none = collect(plain.session->transportChunks());
    runUntilIdle(plain.clock);
    EXPECT_TRUE(none.ended());
    EXPECT_TRUE(none.values().empty());

    RecordSessionConfiguration configuration;
    configuration.transportChunkInterval = 0.5;
    Fixture f(configuration);
    auto transport = collect(f.session->transportChunks());
    runTask(f.session->start(false));
    std::vector<AudioSampleChunk> delivered;
    for (int i = 0; i < 12; ++i) {
        delivered.push_back(chunkAt(i));
        f.deliver(delivered.back());
    }
    const RecordSessionResult result = runTask(f.session->stop());
    runUntilIdle(f.clock);
    ASSERT_GE(transport.values().size(), 2u);
    QByteArray joined;
    for (const auto& chunk : transport.values())
        joined.append(chunk.pcmData);
    EXPECT_EQ(joined, concatenated(delivered));
    EXPECT_EQ(result.audioData.mid(44), concatenated(delivered)) << "transport chunks never enter the recording";
}

TEST(RecordSessionTest, StartCueSuppressionIsPassedOnAndReported)
{
    Fixture f;
    runTask(f.session->start(false));
    runTask(f.session->suppressCapture(0.25));
    EXPECT_EQ(f.recorder->suppressions, std::vector<double>{0.25});
    f.recorder->droppedSamples = 4000;
    runTask(f.session->stop());
    const auto armed = f.log->first(QStringLiteral("start-cue suppression armed"));
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->metadata.value(QStringLiteral("requestedMs")), QStringLiteral("250"));
    const auto reported = f.log->first(QStringLiteral("start-cue suppression result"));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->metadata.value(QStringLiteral("droppedMs")), QStringLiteral("250"));
}

TEST(RecordSessionTest, TheStartIsTracedWhenATraceIsCurrent)
{
    Fixture untraced;
    DictationStartupTrace::clearCurrent();
    runTask(untraced.session->start(false));

    auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("test"));
    DictationStartupTrace::setCurrent(trace);
    Fixture f;
    f.recorder->startError = std::make_exception_ptr(AudioRecordingError::alreadyRecording());
    EXPECT_EQ(startError(f), RecordSessionError::deviceBusy());
    DictationStartupTrace::clearCurrent();
    QStringList spans;
    for (const auto& entry : trace->entries()) {
        if (entry.duration)
            spans << entry.label;
    }
    // Ended on failure too.
    EXPECT_EQ(spans, (QStringList{QStringLiteral("record.permissionCheck"), QStringLiteral("record.recorderStart")}));
}

// Device events.

AudioInputDevice device(std::uint32_t id, std::optional<QString> uid)
{
    AudioInputDevice d;
    d.id = id;
    d.name = QStringLiteral("Mic ") + QString::number(id);
    d.uid = std::move(uid);
    return d;
}

TEST(RecordSessionTest, AnExclusiveAccessInterruptionEndsTheCaptureInAnErrorState)
{
    Fixture f;
    auto states = collect(f.session->states());
    auto chunks = collect(f.session->processedChunks());
    runTask(f.session->start(false));
    f.deliver(chunkAt(0));
    f.recorder->sendDeviceChange(DeviceChangeEvent::recordingInterrupted(InterruptionReason::exclusiveAccess()));
    runUntilIdle(f.clock);
    const RecordSessionState failed = RecordSessionState::error(
        RecordSessionError::interruptedWithNoRecovery(QStringLiteral("Another app is using the microphone")));
    EXPECT_EQ(f.session->state(), failed);
    EXPECT_EQ(states.values().back(), failed);
    EXPECT_FALSE(states.ended());
    EXPECT_TRUE(chunks.ended());
    EXPECT_EQ(f.recorder->cancelCount, 1);
    const QStringList messages = f.log->messages();
    EXPECT_LT(messages.indexOf(QStringLiteral("device event")),
              messages.indexOf(QStringLiteral("device event → error state")));
    EXPECT_EQ(f.log->first(QStringLiteral("device event → error state"))->metadata.value(QStringLiteral("reason")),
              QStringLiteral("exclusiveAccess"));
    // Error is final, and a late silent chunk does not move it.
    EXPECT_EQ(startError(f).errorCase(), RecordSessionError::Case::invalidState);
    f.recorder->sendDeviceChange(DeviceChangeEvent::audioServiceRestarted());
    runUntilIdle(f.clock);
    EXPECT_EQ(f.session->state(), failed);
}

TEST(RecordSessionTest, InterruptionsAndLossesByReason)
{
    struct Case
    {
        const char* name;
        DeviceChangeEvent event;
        std::optional<RecordSessionState> expected;
    };
    const auto interrupted = [](const char* message) {
        return RecordSessionState::error(RecordSessionError::interruptedWithNoRecovery(QString::fromUtf8(message)));
    };
    const std::vector<Case> cases = {
        {"sleep", DeviceChangeEvent::recordingInterrupted(InterruptionReason::systemSleep()),
         RecordSessionState::microphoneDisconnected()},
        {"interrupted loss", DeviceChangeEvent::recordingInterrupted(InterruptionReason::deviceDisconnected()),
         RecordSessionState::microphoneDisconnected()},
        {"system", DeviceChangeEvent::recordingInterrupted(InterruptionReason::systemInterruption()),
         interrupted("System audio interruption")},
        {"hardware", DeviceChangeEvent::recordingInterrupted(InterruptionReason::audioHardwareNotRunning()),
         interrupted("Audio hardware stopped")},
        {"unknown", DeviceChangeEvent::recordingInterrupted(InterruptionReason::unknown(QStringLiteral("x"))),
         interrupted("Recording interrupted")},
        {"revoked", DeviceChangeEvent::recordingInterrupted(InterruptionReason::permissionRevoked()),
         RecordSessionState::error(RecordSessionError::permissionDenied())},
        {"service", DeviceChangeEvent::audioServiceRestarted(), interrupted("Audio service restarted")},
        {"current lost", DeviceChangeEvent::deviceDisconnected(device(4, QStringLiteral("a"))),
         RecordSessionState::microphoneDisconnected()},
        {"current lost without uid", DeviceChangeEvent::deviceDisconnected(device(4, std::nullopt)),
         RecordSessionState::microphoneDisconnected()},
        {"same id other uid", DeviceChangeEvent::deviceDisconnected(device(4, QStringLiteral("b"))), std::nullopt},
        {"other device", DeviceChangeEvent::deviceDisconnected(device(5, QStringLiteral("a"))), std::nullopt},
        {"resumed", DeviceChangeEvent::recordingResumed(), std::nullopt},
        {"connected", DeviceChangeEvent::deviceConnected(device(6, std::nullopt)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.recorder->current = device(4, QStringLiteral("a"));
        runTask(f.session->start(false));
        f.recorder->sendDeviceChange(c.event);
        runUntilIdle(f.clock);
        EXPECT_EQ(f.session->state(), c.expected.value_or(RecordSessionState::recording()));
        EXPECT_TRUE(f.log->first(QStringLiteral("device event")));
    }
}

TEST(RecordSessionTest, ADisconnectWithAnUnknownCurrentDeviceIsOnlyLogged)
{
    Fixture f;
    runTask(f.session->start(false));
    f.recorder->sendDeviceChange(DeviceChangeEvent::deviceDisconnected(device(4, std::nullopt)));
    runUntilIdle(f.clock);
    EXPECT_EQ(f.session->state(), RecordSessionState::recording());
    EXPECT_TRUE(f.log->first(QStringLiteral("plain deviceDisconnected - current device unknown, ignoring")));
}

TEST(RecordSessionTest, ALostMicrophoneStopKeepsWhatWasCaptured)
{
    Fixture f;
    f.recorder->current = device(4, QStringLiteral("a"));
    runTask(f.session->start(false));
    std::vector<AudioSampleChunk> delivered;
    for (int i = 0; i < 8; ++i) {
        delivered.push_back(chunkAt(i));
        f.deliver(delivered.back());
    }
    f.recorder->sendDeviceChange(DeviceChangeEvent::deviceDisconnected(device(4, QStringLiteral("a"))));
    runUntilIdle(f.clock);
    ASSERT_EQ(f.session->state(), RecordSessionState::microphoneDisconnected());
    EXPECT_EQ(f.log->first(QStringLiteral("current recording device disconnected - escalating"))
                  ->metadata.value(QStringLiteral("device_name")),
              QStringLiteral("Mic 4"));
    // Later events while disconnected are only logged.
    f.recorder->sendDeviceChange(DeviceChangeEvent::deviceDisconnected(device(4, QStringLiteral("a"))));
    runUntilIdle(f.clock);
    EXPECT_EQ(f.session->state(), RecordSessionState::microphoneDisconnected());
    EXPECT_EQ(runTask(f.session->stop()).audioData.mid(44), concatenated(delivered));
}

TEST(RecordSessionTest, ALostBluetoothMicrophoneIsLoggedByKindAndUidHash)
{
    Fixture f;
    AudioInputDevice headset = device(7, QStringLiteral("bluez_input.00_1A_7D_DA_71_13"));
    headset.name = QStringLiteral("Anna's Headphones");
    headset.deviceType = AudioInputDeviceType::bluetoothHFP;
    f.recorder->current = headset;
    runTask(f.session->start(false));
    f.recorder->sendDeviceChange(DeviceChangeEvent::deviceDisconnected(headset));
    runUntilIdle(f.clock);
    ASSERT_EQ(f.session->state(), RecordSessionState::microphoneDisconnected());
    ASSERT_TRUE(f.log->first(QStringLiteral("current recording device disconnected - escalating")));
    for (const LoggedLine& line : f.log->lines()) {
        for (const QString& value : line.metadata) {
            EXPECT_FALSE(value.contains(QStringLiteral("Anna"))) << line.message.toStdString();
            EXPECT_FALSE(value.contains(QStringLiteral("00_1A_7D"))) << line.message.toStdString();
        }
    }
    EXPECT_EQ(f.log->first(QStringLiteral("plain deviceDisconnected evaluated"))
                  ->metadata.value(QStringLiteral("event_device_uid")),
              AudioDeviceManager::uidHash(*headset.uid));
}

// No-signal policy.

TEST(RecordSessionTest, ASilentMicrophoneIsReportedOnceAndRecovers)
{
    Fixture f;
    auto states = collect(f.session->states());
    runTask(f.session->start(false));
    std::vector<AudioSampleChunk> delivered;
    int reportedAt = -1;
    for (int i = 0; i < 30; ++i) {
        delivered.push_back(chunkAt(i, 0.0f, false));
        f.deliver(delivered.back());
        if (reportedAt < 0 && f.session->state() == RecordSessionState::noMicSignal())
            reportedAt = i;
    }
    // Warm-up to 0.5 s, then 1.5 s of silence: the chunk ending at 2.0 s.
    EXPECT_EQ(reportedAt, 19);
    const auto lines = f.log->messages();
    EXPECT_EQ(lines.count(QStringLiteral("No microphone signal detected")), 1);
    const auto report = f.log->first(QStringLiteral("No microphone signal detected"));
    EXPECT_EQ(report->metadata.value(QStringLiteral("threshold")), QStringLiteral("0.000001"));
    EXPECT_EQ(report->metadata.value(QStringLiteral("chunkEndTime")), QStringLiteral("2.00s"));
    EXPECT_TRUE(f.session->isRecording());
    EXPECT_FALSE(f.session->isRecordingNormally());

    // A single faint sample counts as signal.
    std::vector<float> faint(1600, 0.0f);
    faint[7] = 0.01f;
    delivered.push_back(makeChunk(3.0, faint));
    f.deliver(delivered.back());
    EXPECT_EQ(f.session->state(), RecordSessionState::recording());
    // A new silent run from 3.1 s is reported at the chunk ending at 4.6 s.
    for (int i = 31; i < 47; ++i) {
        delivered.push_back(chunkAt(i, 0.0f, false));
        f.deliver(delivered.back());
    }
    EXPECT_EQ(f.session->state(), RecordSessionState::noMicSignal());
    EXPECT_EQ(f.log->messages().count(QStringLiteral("No microphone signal detected")), 2);
    // The silent recording is kept whole.
    EXPECT_EQ(runTask(f.session->stop()).audioData.mid(44), concatenated(delivered));
    int noSignal = 0;
    for (const auto& state : states.values())
        noSignal += state == RecordSessionState::noMicSignal();
    EXPECT_EQ(noSignal, 2);
}

TEST(RecordSessionTest, SignalWhileDisconnectedClearsThePolicyWithoutChangingTheState)
{
    Fixture f;
    runTask(f.session->start(false));
    for (int i = 0; i < 20; ++i)
        f.deliver(chunkAt(i, 0.0f, false));
    ASSERT_EQ(f.session->state(), RecordSessionState::noMicSignal());
    f.recorder->sendDeviceChange(DeviceChangeEvent::recordingInterrupted(InterruptionReason::systemSleep()));
    runUntilIdle(f.clock);
    ASSERT_EQ(f.session->state(), RecordSessionState::microphoneDisconnected());
    f.deliver(chunkAt(20));
    EXPECT_EQ(f.session->state(), RecordSessionState::microphoneDisconnected());
}

// Chunks still draining while the stop waits are kept, and their silence does not pull the
// stopping session back into a recording state.
TEST(RecordSessionTest, AStopDrainsLateChunksWithoutLeavingStopping)
{
    Fixture f;
    auto states = collect(f.session->states());
    runTask(f.session->start(false));
    std::vector<AudioSampleChunk> delivered;
    for (int i = 0; i < 19; ++i) {
        delivered.push_back(chunkAt(i, 0.0f, false));
        f.deliver(delivered.back());
    }
    f.recorder->cancelGate.emplace();
    auto stop = fdn::spawn(fdn::mainExecutor(), [s = f.session]() { return s->stop(); });
    runUntilIdle(f.clock);
    ASSERT_EQ(f.session->state(), RecordSessionState::stopping());
    delivered.push_back(chunkAt(19, 0.0f, false));
    f.deliver(delivered.back());
    EXPECT_EQ(f.session->state(), RecordSessionState::stopping());
    f.recorder->cancelGate->resolve(1);
    runUntilIdle(f.clock);
    ASSERT_TRUE(stop.isFinished());
    const RecordSessionResult result = runTask(
        [](fdn::TaskHandle<RecordSessionResult> t) -> QCoro::Task<RecordSessionResult> {
            co_return co_await t.value();
        }(stop));
    EXPECT_EQ(result.audioData.mid(44), concatenated(delivered));
    for (const auto& state : states.values())
        EXPECT_NE(state, RecordSessionState::noMicSignal());
}

// A chunk with the detector when the cancel comes must not seed the next recording.
TEST(RecordSessionTest, AChunkInTheDetectorDuringACancelIsDropped)
{
    Fixture f;
    runTask(f.session->start(false));
    f.detector->gate.emplace();
    f.deliver(chunkAt(5));
    ASSERT_EQ(f.detector->inputs.size(), 1u);
    runTask(f.session->cancel());
    f.detector->gate->resolve(1);
    runUntilIdle(f.clock);
    f.detector->gate.reset();
    runTask(f.session->start(false));
    f.deliver(chunkAt(8));
    EXPECT_EQ(runTask(f.session->stop()).audioData.mid(44), chunkAt(8).pcmData);
}

// Speech once judged stays heard through the silence after it, until the next start; a speech
// verdict for a chunk the cancel overtook counts for neither recording.
TEST(RecordSessionTest, SpeechHeardOnceIsKeptUntilTheNextStart)
{
    Fixture f;
    bool speaking = false;
    f.detector->answer = [&speaking](const std::vector<float>&) {
        VADKit::VADProcessResult result;
        result.state = speaking ? VADKit::VADState::speech : VADKit::VADState::silence;
        return result;
    };
    runTask(f.session->start(false));
    for (int i = 1; i < 4; ++i)
        f.deliver(chunkAt(i));
    EXPECT_FALSE(f.session->hasHeardSpeech());
    speaking = true;
    f.deliver(chunkAt(4));
    EXPECT_TRUE(f.session->hasHeardSpeech());
    speaking = false;
    f.deliver(chunkAt(5));
    EXPECT_TRUE(f.session->hasHeardSpeech());

    runTask(f.session->cancel());
    runTask(f.session->start(false));
    EXPECT_FALSE(f.session->hasHeardSpeech());
    speaking = true;
    f.detector->gate.emplace();
    f.deliver(chunkAt(6));
    runTask(f.session->cancel());
    f.detector->gate->resolve(1);
    runUntilIdle(f.clock);
    f.detector->gate.reset();
    EXPECT_FALSE(f.session->hasHeardSpeech());
}

TEST(RecordSessionTest, ReleasingTheSessionEndsEveryStream)
{
    auto f = std::make_unique<Fixture>();
    auto states = collect(f->session->states());
    auto segments = collect(f->session->segments());
    runTask(f->session->start(false));
    f->deliver(chunkAt(0));
    f->session.reset();
    runUntilIdle(f->clock);
    EXPECT_TRUE(states.ended());
    EXPECT_TRUE(segments.ended());
}

} // namespace
} // namespace vorela
