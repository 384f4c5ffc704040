// The recorder over the real capture unit and device manager on a scripted sound server.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/tests/recording_log.h"

#include "Platform/AudioInput/fake_audio_input.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"
#include "Foundation/testing/threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace AudioRecordingKit {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;

class RecordingDucking final : public AudioDucking
{
public:
    void startDucking(const AudioDuckingConfiguration&) override { calls.push_back(QStringLiteral("start")); }
    void stopDucking() override { calls.push_back(QStringLiteral("stop")); }
    int starts() const { return int(std::count(calls.begin(), calls.end(), QStringLiteral("start"))); }
    std::vector<QString> calls;
};

using fdn::testing::collect;

// Runs a task to its end without moving the fake clock: time passes only where a test says so.
template<typename R>
R run(QCoro::Task<R> task)
{
    fdn::testing::Guard guard;
    guard.autoAdvance = false;
    return fdn::testing::runTask(std::move(task), guard);
}

QCoro::Task<void> ended(fdn::AnyTask task)
{
    co_await task.finished();
}

std::vector<std::int16_t> tone(std::size_t count, std::int16_t value = 1000)
{
    return std::vector<std::int16_t>(count, value);
}

AudioRecordingConfiguration config100ms()
{
    AudioRecordingConfiguration configuration;
    configuration.levelUpdateInterval = 0.1;
    return configuration;
}

class AudioRecorderTest : public ::testing::Test
{
protected:
    AudioRecorderTest()
    {
        input->putSource(Platform::fakeSource(1, QStringLiteral("alsa_input.pci.analog"),
                                              QStringLiteral("Built-in Audio"), QStringLiteral("pci"), 1, 16000));
        input->putSource(Platform::fakeSource(2, QStringLiteral("alsa_input.usb.mic"), QStringLiteral("USB Mic"),
                                              QStringLiteral("usb"), 1, 16000));
        input->defaultSource = 1;
    }
    ~AudioRecorderTest() override
    {
        recorder.reset();
        runUntilIdle(clock);
    }

    std::shared_ptr<AudioRecorderImplementation> make()
    {
        recorder = AudioRecorderImplementation::create(log, ducking, {input, workspace, &clock});
        settle();
        return recorder;
    }

    // Lets the listener's queue and the main thread finish what is under way.
    void settle()
    {
        runUntilIdle(clock);
        if (recorder)
            recorder->deviceManager()->listener().sync();
        runUntilIdle(clock);
    }
    Platform::FakeAudioCaptureStream* stream()
    {
        auto streams = input->openStreams();
        return streams.empty() ? nullptr : streams.back();
    }
    // Feeds samples into the newest stream and lets the blocks reach the recorder.
    void feed(std::size_t samples, std::int16_t value = 1000)
    {
        auto* open = stream();
        ASSERT_NE(open, nullptr);
        open->feed(tone(samples, value));
        runUntilIdle(clock);
    }
    // The device of a scripted source.
    AudioInputDevice device(std::uint32_t sourceIndex)
    {
        AudioDeviceManager manager({}, input);
        auto info = manager.deviceInfo(deviceIdOfSource(sourceIndex), sourceIndex == input->defaultSource);
        EXPECT_TRUE(info.has_value());
        return info.value_or(AudioInputDevice{});
    }

    fdn::FakeClock clock{QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
    std::shared_ptr<Platform::FakeAudioInput> input = std::make_shared<Platform::FakeAudioInput>();
    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    std::shared_ptr<testing::RecordingLog> log = std::make_shared<testing::RecordingLog>();
    std::shared_ptr<RecordingDucking> ducking = std::make_shared<RecordingDucking>();
    std::shared_ptr<AudioRecorderImplementation> recorder;
};

std::vector<RecordingState::Case> cases(const std::vector<RecordingState>& states)
{
    std::vector<RecordingState::Case> out;
    for (const auto& state : states)
        out.push_back(state.stateCase());
    return out;
}

TEST_F(AudioRecorderTest, RecordsChunksAndStopsWithAWavFile)
{
    make();
    auto states = collect(recorder->stateStream());
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    run(recorder->startRecording(config100ms()));
    ASSERT_EQ(input->openStreams().size(), 1u);
    feed(1600);
    clock.advance(100ms);
    feed(1600, -2000);
    ASSERT_EQ(chunks.values().size(), 2u);
    EXPECT_DOUBLE_EQ(chunks.values().at(0).startTime, 0.0);
    EXPECT_DOUBLE_EQ(chunks.values().at(0).endTime, 0.1);
    EXPECT_DOUBLE_EQ(chunks.values().at(1).startTime, 0.1);
    EXPECT_EQ(chunks.values().at(1).pcmData.size(), 3200);
    EXPECT_NEAR(chunks.values().at(1).level, 2000.0 / 32767.0, 1e-6);
    EXPECT_EQ(recorder->currentDevice(), std::nullopt); // the default is used, not chosen

    clock.advance(1900ms);
    const auto result = run(recorder->stopRecording(AudioExportFormat::wav));
    runUntilIdle(clock);
    EXPECT_EQ(result.data.size(), 44 + 6400);
    EXPECT_EQ(result.data.left(4), QByteArray("RIFF"));
    EXPECT_DOUBLE_EQ(result.duration, 2.0);
    EXPECT_EQ(result.sampleRate, 16000);
    EXPECT_TRUE(chunks.ended());
    EXPECT_TRUE(input->openStreams().empty());
    using C = RecordingState::Case;
    const std::vector<C> expected{C::idle, C::starting, C::recording, C::stopping, C::exporting};
    const auto seen = cases(states.values());
    ASSERT_GE(seen.size(), expected.size() + 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seen.begin()));
    // Late progress never puts the finished recorder back into exporting.
    EXPECT_EQ(seen.back(), C::idle);
    EXPECT_EQ(recorder->state(), RecordingState::idle());
}

// The worker's thread ends 10 s after its last job, in the middle of a recording too: the stream
// reads on its own, and the stop and the next start run on a new thread.
TEST_F(AudioRecorderTest, TheWorkersThreadEndsWhenIdleAndTheRecordingStillStopsAndStartsAgain)
{
    using fdn::testing::threadsNamed;
    const QString worker = QStringLiteral("com.vorela.ai-a");
    make();
    run(recorder->startRecording(config100ms()));
    feed(1600);
    const int busy = threadsNamed(worker);
    ASSERT_GE(busy, 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return threadsNamed(worker) == busy - 1; }, 15s));

    feed(1600);
    clock.advance(200ms);
    EXPECT_EQ(run(recorder->stopRecording(AudioExportFormat::wav)).data.size(), 44 + 6400);
    runUntilIdle(clock);
    run(recorder->startRecording(config100ms()));
    ASSERT_EQ(input->openStreams().size(), 1u);
    feed(1600);
    clock.advance(100ms);
    EXPECT_EQ(run(recorder->stopRecording(AudioExportFormat::wav)).data.size(), 44 + 3200);
}

TEST_F(AudioRecorderTest, StopWithoutAudioOrOutsideARecordingFails)
{
    make();
    EXPECT_THROW(
        {
            try {
                run(recorder->stopRecording(AudioExportFormat::wav));
            } catch (const AudioRecordingError& e) {
                EXPECT_EQ(e, AudioRecordingError::notRecording());
                throw;
            }
        },
        AudioRecordingError);
    run(recorder->startRecording(config100ms()));
    try {
        run(recorder->stopRecording(AudioExportFormat::wav));
        ADD_FAILURE() << "no audio, yet a result";
    } catch (const AudioRecordingError& e) {
        EXPECT_EQ(e, AudioRecordingError::noAudioData());
    }
    EXPECT_EQ(recorder->state(), RecordingState::idle());
}

TEST_F(AudioRecorderTest, PrewarmHoldsNoStreamAndPrerollKeepsTheNewestWindow)
{
    make();
    run(recorder->prewarm());
    EXPECT_TRUE(recorder->hasPrewarmedUnit());
    EXPECT_TRUE(input->openStreams().empty()) << "a prewarmed recorder must not hold the microphone";
    EXPECT_FALSE(recorder->isCapturing());

    run(recorder->beginPreroll());
    EXPECT_TRUE(recorder->isPrerolling());
    EXPECT_FALSE(recorder->hasPrewarmedUnit());
    ASSERT_EQ(input->openStreams().size(), 1u);
    EXPECT_TRUE(recorder->isCapturing());
    EXPECT_TRUE(recorder->lastStreamStartDuration().has_value());

    // 3 s of preroll: the lead-in is the newest 1.5 s, fifteen 100 ms chunks timed from 0.
    for (int i = 0; i < 30; ++i)
        feed(1600, std::int16_t(i));
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    run(recorder->startRecording(AudioRecordingConfiguration{}));
    EXPECT_EQ(input->openCount(), 1) << "the preroll stream is adopted";
    EXPECT_EQ(recorder->state(), RecordingState::recording());
    feed(1600, 99);
    ASSERT_EQ(chunks.values().size(), 16u);
    for (int i = 0; i < 15; ++i) {
        const auto& chunk = chunks.values().at(std::size_t(i));
        EXPECT_EQ(chunk.pcmData.size(), 3200);
        EXPECT_NEAR(chunk.startTime, 0.1 * i, 1e-9);
        std::int16_t first = 0;
        std::memcpy(&first, chunk.pcmData.constData(), 2);
        EXPECT_EQ(first, 15 + i) << "the oldest 1.5 s were dropped";
    }
    EXPECT_NEAR(chunks.values().at(15).startTime, 1.5, 1e-9);
}

// The server hands over what the source heard since the press before the start has returned:
// it is the head of the lead-in, ahead of the first live buffer.
TEST_F(AudioRecorderTest, AudioHandedOverWhileThePrerollStartsLeadsTheRecording)
{
    make();
    input->backlogAtOpen = tone(1600, 7);
    run(recorder->beginPreroll());
    ASSERT_TRUE(recorder->isPrerolling());
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    run(recorder->startRecording(AudioRecordingConfiguration{}));
    feed(1600, 99);
    ASSERT_EQ(chunks.values().size(), 2u);
    std::int16_t first = 0;
    std::memcpy(&first, chunks.values().at(0).pcmData.constData(), 2);
    EXPECT_EQ(first, 7);
    EXPECT_DOUBLE_EQ(chunks.values().at(0).startTime, 0.0);
    EXPECT_DOUBLE_EQ(chunks.values().at(1).startTime, 0.1);
}

TEST_F(AudioRecorderTest, WithoutLeadInTheFirstLiveChunkStartsAtZero)
{
    make();
    run(recorder->beginPreroll());
    feed(1600);
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    AudioRecordingConfiguration configuration;
    configuration.replaysPrerollLeadIn = false;
    run(recorder->startRecording(configuration));
    feed(1600);
    ASSERT_EQ(chunks.values().size(), 1u);
    EXPECT_DOUBLE_EQ(chunks.values().at(0).startTime, 0.0);
}

TEST_F(AudioRecorderTest, APrerollOfAnotherFormatIsEndedAndANewStreamStarted)
{
    make();
    run(recorder->beginPreroll());
    AudioRecordingConfiguration configuration;
    configuration.sampleRate = 48000;
    run(recorder->startRecording(configuration));
    EXPECT_EQ(input->openCount(), 2);
    EXPECT_EQ(input->openStreams().size(), 1u);
    EXPECT_FALSE(recorder->isPrerolling());
}

TEST_F(AudioRecorderTest, CancelDuringActivationLeavesNoPreroll)
{
    make();
    auto activation = fdn::spawn(fdn::mainExecutor(),
                                 [this]() -> QCoro::Task<void> { co_await recorder->beginPreroll(); });
    // Let the activation reach its start on the worker, then cancel.
    auto cancel = fdn::spawn(fdn::mainExecutor(),
                             [this]() -> QCoro::Task<void> { co_await recorder->cancelPreroll(); });
    run(ended(cancel));
    run(ended(activation));
    EXPECT_FALSE(recorder->isPrerolling());
    EXPECT_FALSE(recorder->hasPrewarmedUnit());
    EXPECT_TRUE(input->openStreams().empty());
    EXPECT_FALSE(recorder->isCapturing());
}

TEST_F(AudioRecorderTest, CueSuppressionDropsTheArmedSamples)
{
    make();
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    AudioRecordingConfiguration configuration;
    configuration.levelUpdateInterval = 0.125; // 2000-sample blocks
    run(recorder->startRecording(configuration));
    run(recorder->suppressCapture(0.35));
    run(recorder->suppressCapture(0)); // leaves the armed suppression alone
    feed(2000);
    EXPECT_TRUE(chunks.values().empty());
    feed(2000);
    feed(2000);
    ASSERT_EQ(chunks.values().size(), 1u);
    EXPECT_EQ(chunks.values().at(0).pcmData.size(), 800);
    EXPECT_EQ(chunks.values().at(0).floatSamples.size(), 400u);
    EXPECT_DOUBLE_EQ(chunks.values().at(0).startTime, 0.0);
    EXPECT_EQ(recorder->suppressionDroppedSampleCount(), 5600);
}

// The start cue sounds from 0.3 s to 0.5 s after the key press and its end is known at 0.8 s; the
// preroll runs from the press. While held nothing is delivered; the release leaves out exactly the
// cue's samples, and the audio before and after it (the lead-in from the press included) goes out
// timed from 0. The recorder lets go of the release once it has answered.
TEST_F(AudioRecorderTest, AHeldCaptureIsReleasedWithoutTheCuesSpanAndWithTheWholeLeadIn)
{
    make();
    const QDateTime press = clock.wallNow();
    auto asked = std::make_shared<std::vector<QDateTime>>();
    const std::weak_ptr<std::vector<QDateTime>> askedKept = asked;
    CaptureHoldRelease release = [asked, press](const QDateTime& arrived) -> std::optional<CaptureSpan> {
        asked->push_back(arrived);
        if (arrived < press.addMSecs(800))
            return std::nullopt;
        return CaptureSpan{press.addMSecs(300), press.addMSecs(500)};
    };
    run(recorder->beginPreroll());
    run(recorder->holdCapture(std::move(release)));
    // Each 100 ms block arrives as it ends; its value tells it apart.
    for (std::int16_t block = 0; block < 2; ++block) {
        clock.advance(100ms);
        feed(1600, block);
    }
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    run(recorder->startRecording(AudioRecordingConfiguration{}));
    for (std::int16_t block = 2; block < 7; ++block) {
        clock.advance(100ms);
        feed(1600, block);
    }
    EXPECT_TRUE(chunks.values().empty()) << "nothing goes out while held";
    EXPECT_EQ(asked->size(), 5u) << "asked at each buffer of the recording, not of the preroll";

    clock.advance(100ms);
    feed(1600, 7);
    runUntilIdle(clock);
    std::vector<std::int16_t> delivered;
    for (const AudioSampleChunk& chunk : chunks.values()) {
        for (qsizetype i = 0; i + 1 < chunk.pcmData.size(); i += 3200)
            delivered.push_back(
                std::int16_t(std::uint8_t(chunk.pcmData[i]) | (std::uint8_t(chunk.pcmData[i + 1]) << 8)));
    }
    EXPECT_EQ(delivered, (std::vector<std::int16_t>{0, 1, 2, 5, 6, 7})) << "blocks 3 and 4 were the cue";
    ASSERT_FALSE(chunks.values().empty());
    EXPECT_DOUBLE_EQ(chunks.values().front().startTime, 0.0);
    EXPECT_EQ(recorder->suppressionDroppedSampleCount(), 3200);
    asked.reset();
    EXPECT_TRUE(askedKept.expired()) << "the release is not kept once it has answered";

    // Live audio goes on from where the release left off.
    const std::size_t before = chunks.values().size();
    clock.advance(100ms);
    feed(1600, 8);
    ASSERT_EQ(chunks.values().size(), before + 1);
    EXPECT_NEAR(chunks.values().back().startTime, 0.6, 1e-9);
    const AudioRecordingResult result = run(recorder->stopRecording(AudioExportFormat::wav));
    EXPECT_NEAR(double(result.data.size() - 44) / 2.0, 7 * 1600.0, 1.0) << "the recording file lacks the cue too";
}

// As above, with the cue's sound known: it is taken out of the audio instead of cut, so the speech
// beneath it (a low hum here) stays and every sample is delivered. The cue sounds from 0.3 s; its
// end may be reported late (a busy main thread), when it is looked for back to its firing.
TEST_F(AudioRecorderTest, AHeldCaptureWithTheCuesSoundKnownIsReleasedWithTheCueTakenOut)
{
    // Two tones with soft edges (6 ms), as the program's cues, heard at 0.3 s over the hum.
    auto cue = std::make_shared<CueWaveform>(CueWaveform{{}, 16000});
    for (int i = 0; i < 2800; ++i) {
        const int at = i < 1360 ? i : i - 1360;
        const int length = i < 1360 ? 1360 : 1440;
        const double envelope = std::min({1.0, at / 96.0, (length - 1 - at) / 96.0});
        cue->samples.push_back(float(0.45 * envelope * std::sin(2 * M_PI * (i < 1360 ? 660.0 : 990.0) * i / 16000.0)));
    }
    constexpr std::size_t blocks = 18;
    std::vector<double> hum(blocks * 1600);
    std::vector<std::int16_t> heard(hum.size());
    for (std::size_t i = 0; i < hum.size(); ++i) {
        hum[i] = 0.1 * std::sin(2 * M_PI * 150.0 * double(i) / 16000.0);
        const double sound = i >= 4800 && i < 4800 + cue->samples.size() ? cue->samples[i - 4800] : 0.0;
        heard[i] = std::int16_t(std::lround((hum[i] + sound) * 32767));
    }
    struct Case
    {
        const char* name;
        // The span the cue's end gives; milliseconds after the press. It was fired at 290 ms.
        int from;
        int to;
    };
    const std::vector<Case> cases{
        {"end reported as it sounded", 280, 530},
        {"end reported 0.9 s late", 1180, 1430},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        const QDateTime press = clock.wallNow();
        const QDateTime reported = press.addMSecs(c.to + 270);
        CaptureHoldRelease release = [=](const QDateTime& arrived) -> std::optional<CaptureSpan> {
            if (arrived < reported)
                return std::nullopt;
            return CaptureSpan{press.addMSecs(c.from), press.addMSecs(c.to), cue, press.addMSecs(290)};
        };
        run(recorder->beginPreroll());
        run(recorder->holdCapture(std::move(release)));
        const auto feedBlock = [&](std::size_t block) {
            clock.advance(100ms);
            stream()->feed(std::vector<std::int16_t>(heard.begin() + std::ptrdiff_t(block * 1600),
                                                     heard.begin() + std::ptrdiff_t((block + 1) * 1600)));
            runUntilIdle(clock);
        };
        feedBlock(0);
        feedBlock(1);
        auto chunks = collect(recorder->audioSampleStream());
        runUntilIdle(clock);
        run(recorder->startRecording(AudioRecordingConfiguration{}));
        for (std::size_t block = 2; block < blocks; ++block)
            feedBlock(block);
        runUntilIdle(clock);

        QByteArray delivered;
        for (const AudioSampleChunk& chunk : chunks.values())
            delivered += chunk.pcmData;
        ASSERT_EQ(delivered.size(), qsizetype(2 * hum.size())) << "nothing is cut";
        EXPECT_EQ(recorder->suppressionDroppedSampleCount(), 0);
        const auto* samples = reinterpret_cast<const std::int16_t*>(delivered.constData());
        double worst = 0;
        for (std::size_t i = 0; i < hum.size(); ++i)
            worst = std::max(worst, std::fabs(samples[i] / 32767.0 - hum[i]));
        EXPECT_LT(worst, 0.01) << "the hum is back, within 1 % of full scale";
        run(recorder->cancelRecording());
    }
}

// A recording that ends while held, its cue not yet over, keeps all it captured, and neither a
// stop nor a cancel keeps the release.
TEST_F(AudioRecorderTest, ARecordingThatEndsWhileHeldKeepsItsAudioAndLetsGoOfTheRelease)
{
    for (const bool cancels : {false, true}) {
        SCOPED_TRACE(cancels ? "cancel" : "stop");
        make();
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> tokenKept = token;
        CaptureHoldRelease release = [token](const QDateTime&) -> std::optional<CaptureSpan> { return std::nullopt; };
        run(recorder->holdCapture(std::move(release)));
        token.reset();
        auto chunks = collect(recorder->audioSampleStream());
        runUntilIdle(clock);
        run(recorder->startRecording(AudioRecordingConfiguration{}));
        clock.advance(100ms);
        feed(1600);
        EXPECT_TRUE(chunks.values().empty());
        if (cancels) {
            run(recorder->cancelRecording());
        } else {
            const AudioRecordingResult result = run(recorder->stopRecording(AudioExportFormat::wav));
            EXPECT_EQ(result.data.size() - 44, 3200);
            runUntilIdle(clock);
            qsizetype delivered = 0;
            for (const AudioSampleChunk& chunk : chunks.values())
                delivered += chunk.pcmData.size();
            EXPECT_EQ(delivered, 3200) << "the subscribers get it before their stream ends";
        }
        EXPECT_TRUE(tokenKept.expired());
    }
}

TEST_F(AudioRecorderTest, AudioWithoutSubscribersWaitsUpToTheWindow)
{
    make();
    run(recorder->startRecording(config100ms()));
    for (int i = 0; i < 20; ++i)
        feed(1600, std::int16_t(i));
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    feed(1600, 77);
    ASSERT_EQ(chunks.values().size(), 16u);
    EXPECT_DOUBLE_EQ(chunks.values().at(0).startTime, 0.0);
    std::int16_t first = 0;
    std::memcpy(&first, chunks.values().at(0).pcmData.constData(), 2);
    EXPECT_EQ(first, 5);
    EXPECT_DOUBLE_EQ(chunks.values().at(15).startTime, 2.0);
}

TEST_F(AudioRecorderTest, StartFallsBackToTheNextDevice)
{
    make();
    input->failNextOpen = Platform::AudioInputStatus::hardwareBadDevice;
    run(recorder->startRecording(config100ms()));
    ASSERT_TRUE(recorder->currentDevice().has_value());
    EXPECT_EQ(recorder->currentDevice()->id, deviceIdOfSource(2));
    EXPECT_EQ(stream()->request().sourceIndex, 2u);
    runUntilIdle(clock);
}

TEST_F(AudioRecorderTest, StartOnTheOnlyDeviceThrowsItsErrorAndRestoresOutput)
{
    input->removeSource(2);
    make();
    input->failNextOpen = Platform::AudioInputStatus::hardwareBadDevice;
    auto states = collect(recorder->stateStream());
    runUntilIdle(clock);
    try {
        run(recorder->startRecording(config100ms()));
        ADD_FAILURE() << "started without a device";
    } catch (const AudioRecordingError& e) {
        EXPECT_NE(e.errorCase(), AudioRecordingError::Case::noDevicesAvailable);
    }
    runUntilIdle(clock);
    using C = RecordingState::Case;
    EXPECT_EQ(cases(states.values()), (std::vector<C>{C::idle, C::starting, C::idle}));
    EXPECT_EQ(ducking->calls.back(), QStringLiteral("stop"));
}

// Installed once for the program: the recorder's log lines, for the checks on what they carry.
std::shared_ptr<fdn::testing::CapturedLogLines> capturedLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

TEST_F(AudioRecorderTest, AFailedStartLogsABluetoothMicrophoneByItsKind)
{
    const auto log = capturedLog();
    input->removeSource(1);
    input->removeSource(2);
    input->putSource(Platform::fakeSource(3, QStringLiteral("bluez_input.00_1A_7D_DA_71_13"),
                                          QStringLiteral("Anna's Headphones"), QStringLiteral("bluetooth"), 1, 16000));
    input->defaultSource = 3;
    make();
    input->failNextOpen = Platform::AudioInputStatus::hardwareBadDevice;
    EXPECT_THROW(run(recorder->startRecording(config100ms())), AudioRecordingError);
    runUntilIdle(clock);
    const QStringList lines = log->lines();
    EXPECT_EQ(lines.filter(QStringLiteral("AudioUnit start failed for")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("startRecording failed on all")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("Anna")).isEmpty()) << lines.join(u'\n').toStdString();
}

TEST_F(AudioRecorderTest, StartRefusesWhatCannotRecord)
{
    make();
    input->defaultSource = Platform::noAudioSource;
    input->removeSource(1);
    input->removeSource(2);
    try {
        run(recorder->startRecording(config100ms()));
        ADD_FAILURE();
    } catch (const AudioRecordingError& e) {
        EXPECT_EQ(e, AudioRecordingError::noDevicesAvailable());
    }
    AudioRecordingConfiguration bad;
    bad.levelUpdateInterval = std::nan("");
    input->putSource(
        Platform::fakeSource(1, QStringLiteral("mic"), QStringLiteral("Mic"), QStringLiteral("pci"), 1, 16000));
    input->defaultSource = 1;
    EXPECT_THROW(run(recorder->startRecording(bad)), AudioRecordingError);
    EXPECT_TRUE(input->openStreams().empty());
    run(recorder->startRecording(config100ms()));
    try {
        run(recorder->startRecording(config100ms()));
        ADD_FAILURE();
    } catch (const AudioRecordingError& e) {
        EXPECT_EQ(e, AudioRecordingError::alreadyRecording());
    }
}

TEST_F(AudioRecorderTest, DuckingStartsHalfASecondIntoARecordingOnly)
{
    make();
    run(recorder->startRecording(config100ms()));
    // The ducking wait is a task of its own: let it reach its sleep before time moves.
    runUntilIdle(clock);
    clock.advance(300ms);
    runUntilIdle(clock);
    run(recorder->cancelRecording());
    clock.advance(1s);
    runUntilIdle(clock);
    EXPECT_EQ(ducking->starts(), 0);

    run(recorder->startRecording(config100ms()));
    runUntilIdle(clock);
    clock.advance(600ms);
    runUntilIdle(clock);
    EXPECT_EQ(ducking->starts(), 1);
    run(recorder->pauseRecording());
    EXPECT_EQ(ducking->calls.back(), QStringLiteral("stop"));
}

TEST_F(AudioRecorderTest, PausedTimeIsLeftOutOfTheDuration)
{
    make();
    run(recorder->startRecording(config100ms()));
    feed(1600);
    clock.advance(1s);
    run(recorder->pauseRecording());
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(recorder->currentDuration(), 1.0);
    run(recorder->resumeRecording());
    clock.advance(1s);
    run(recorder->pauseRecording());
    clock.advance(3s);
    // The pause in progress is not taken off the result.
    const auto result = run(recorder->stopRecording(AudioExportFormat::wav));
    EXPECT_DOUBLE_EQ(result.duration, 5.0);
    EXPECT_THROW(run(recorder->resumeRecording()), AudioRecordingError);
}

TEST_F(AudioRecorderTest, LosingTheDeviceMovesTheRecordingToTheDefault)
{
    make();
    run(recorder->selectDevice(device(2)));
    auto events = collect(recorder->deviceChangeStream());
    run(recorder->startRecording(config100ms()));
    EXPECT_EQ(stream()->request().sourceIndex, 2u);
    input->removeSource(2);
    input->emit({Platform::AudioInputEventKind::SourceRemoved, 2});
    settle();
    ASSERT_TRUE(fdn::testing::eventually([&] {
        return recorder->currentDevice() && recorder->currentDevice()->id == deviceIdOfSource(1)
            && !input->openStreams().empty();
    }));
    EXPECT_EQ(stream()->request().sourceIndex, 1u);
    EXPECT_EQ(recorder->state(), RecordingState::recording());
    ASSERT_FALSE(events.values().empty());
    EXPECT_EQ(events.values().front().eventCase(), DeviceChangeEvent::Case::deviceDisconnected);
}

TEST_F(AudioRecorderTest, AChosenDeviceKeepsItsNameAndIdAcrossRecordings)
{
    make();
    const AudioInputDevice chosen = device(2);
    ASSERT_FALSE(chosen.name.isEmpty());
    ASSERT_TRUE(chosen.uid.has_value());
    run(recorder->selectDevice(chosen));
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        run(recorder->startRecording(config100ms()));
        feed(1600);
        clock.advance(100ms);
        const auto result = run(recorder->stopRecording(AudioExportFormat::wav));
        runUntilIdle(clock);
        ASSERT_TRUE(result.deviceUsed.has_value());
        EXPECT_EQ(result.deviceUsed->name, chosen.name);
        EXPECT_EQ(result.deviceUsed->uid, chosen.uid);
        ASSERT_TRUE(recorder->currentDevice().has_value());
        EXPECT_EQ(recorder->currentDevice()->name, chosen.name);
    }
}

TEST_F(AudioRecorderTest, ASwitchDuringAPauseStartsOnResume)
{
    make();
    run(recorder->startRecording(config100ms()));
    run(recorder->pauseRecording());
    run(recorder->selectDevice(device(2)));
    EXPECT_EQ(recorder->state(), RecordingState::paused());
    EXPECT_TRUE(input->openStreams().empty()) << "the new unit waits for the resume";
    run(recorder->resumeRecording());
    ASSERT_EQ(input->openStreams().size(), 1u);
    EXPECT_EQ(stream()->request().sourceIndex, 2u);
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    feed(1600);
    EXPECT_EQ(chunks.values().size(), 1u);
}

TEST_F(AudioRecorderTest, AnOvertakenSelectionChangesNothing)
{
    make();
    auto first = fdn::spawn(fdn::mainExecutor(),
                            [this]() -> QCoro::Task<void> { co_await recorder->selectDevice(device(1)); });
    auto second = fdn::spawn(fdn::mainExecutor(),
                             [this]() -> QCoro::Task<void> { co_await recorder->selectDevice(device(2)); });
    run(ended(first));
    run(ended(second));
    ASSERT_TRUE(recorder->currentDevice().has_value());
    EXPECT_EQ(recorder->currentDevice()->id, deviceIdOfSource(2));
}

TEST_F(AudioRecorderTest, ChoosingADeviceKeepsOnlyItsOwnPrewarmedUnit)
{
    make();
    run(recorder->prewarm());
    ASSERT_EQ(recorder->prewarmedDeviceId(), deviceIdOfSource(1));
    run(recorder->selectDevice(device(1)));
    EXPECT_EQ(recorder->prewarmedDeviceId(), deviceIdOfSource(1));
    run(recorder->selectDevice(device(2)));
    EXPECT_FALSE(recorder->hasPrewarmedUnit());
    run(recorder->prewarm());
    EXPECT_EQ(recorder->prewarmedDeviceId(), deviceIdOfSource(2)) << "the chosen device is prewarmed, not the default";
    recorder->clearSelectedDevice();
    EXPECT_FALSE(recorder->hasPrewarmedUnit());
    EXPECT_EQ(recorder->currentDevice(), std::nullopt);
}

TEST_F(AudioRecorderTest, SleepEndsAPreroll)
{
    make();
    auto events = collect(recorder->deviceChangeStream());
    run(recorder->beginPreroll());
    ASSERT_TRUE(recorder->isPrerolling());
    workspace->post(Platform::WorkspaceNotification::willSleep);
    ASSERT_TRUE(fdn::testing::eventually([&] { return !recorder->isPrerolling(); }));
    EXPECT_TRUE(input->openStreams().empty());
    EXPECT_TRUE(events.values().empty());
}

TEST_F(AudioRecorderTest, SleepInterruptsARecordingWithoutStoppingIt)
{
    make();
    auto events = collect(recorder->deviceChangeStream());
    runUntilIdle(clock);
    workspace->post(Platform::WorkspaceNotification::willSleep);
    runUntilIdle(clock);
    EXPECT_TRUE(events.values().empty());
    run(recorder->startRecording(config100ms()));
    workspace->post(Platform::WorkspaceNotification::willSleep);
    runUntilIdle(clock);
    ASSERT_EQ(events.values().size(), 1u);
    EXPECT_EQ(events.values().at(0).reason(), InterruptionReason::systemSleep());
    EXPECT_EQ(recorder->state(), RecordingState::recording());
}

TEST_F(AudioRecorderTest, AFailingStreamPausesAndAnnounces)
{
    make();
    auto events = collect(recorder->deviceChangeStream());
    run(recorder->startRecording(config100ms()));
    stream()->fail(Platform::AudioInputStatus::hardwareNotRunning);
    runUntilIdle(clock);
    EXPECT_EQ(recorder->state(), RecordingState::paused());
    ASSERT_FALSE(events.values().empty());
    EXPECT_EQ(events.values().back().reason(), InterruptionReason::audioHardwareNotRunning());
}

// The server ends a stream when its source goes, before it tells of the removal: a stream that
// dies with its device is a lost device (the recording so far is kept), any other a failure.
TEST_F(AudioRecorderTest, AStreamThatDiesWithItsDeviceAnnouncesALostDevice)
{
    struct Case
    {
        const char* name;
        bool sourceRemoved;
        InterruptionReason::Case announced;
    };
    for (const Case& c : {Case{"device gone", true, InterruptionReason::Case::deviceDisconnected},
                          Case{"device still there", false, InterruptionReason::Case::unknown}}) {
        SCOPED_TRACE(c.name);
        input->putSource(Platform::fakeSource(2, QStringLiteral("alsa_input.usb.mic"), QStringLiteral("USB Mic"),
                                              QStringLiteral("usb"), 1, 16000));
        make();
        run(recorder->selectDevice(device(2)));
        auto events = collect(recorder->deviceChangeStream());
        auto configuration = config100ms();
        configuration.autoSwitchToDefaultOnDisconnect = false;
        run(recorder->startRecording(configuration));
        if (c.sourceRemoved)
            input->removeSource(2);
        stream()->fail(Platform::AudioInputStatus::hardwareBadStream);
        settle();
        ASSERT_TRUE(fdn::testing::eventually([&] { return !events.values().empty(); }));
        EXPECT_EQ(events.values().back().reason()->reasonCase(), c.announced);
        EXPECT_EQ(recorder->state(), RecordingState::paused());
        recorder.reset();
        runUntilIdle(clock);
    }
}

TEST_F(AudioRecorderTest, LevelMonitoringSmoothsAndCounts)
{
    make();
    auto levels = collect(recorder->audioLevelStream());
    runUntilIdle(clock);
    run(recorder->startMonitoringLevels());
    EXPECT_TRUE(recorder->isCapturing());
    feed(1600, 0);
    feed(1600, 32767);
    ASSERT_GE(levels.values().size(), 1u);
    EXPECT_NEAR(levels.values().back(), 0.3f, 1e-6);
    run(recorder->stopMonitoringLevels());
    EXPECT_FALSE(recorder->isCapturing());
    EXPECT_TRUE(input->openStreams().empty());
}

TEST_F(AudioRecorderTest, PermissionChangesReachSubscribersOnce)
{
    make();
    auto statuses = collect(recorder->permissionStream());
    runUntilIdle(clock);
    ASSERT_EQ(statuses.values().size(), 1u);
    EXPECT_EQ(statuses.values().at(0), MicrophonePermissionStatus::granted);
    // The server's notice that its answer changed is what makes the recorder read it again.
    input->accessAnswer = Platform::AudioInputAccess::Denied;
    input->emit({Platform::AudioInputEventKind::AccessChanged, Platform::noAudioSource});
    runUntilIdle(clock);
    input->emit({Platform::AudioInputEventKind::AccessChanged, Platform::noAudioSource});
    runUntilIdle(clock);
    ASSERT_EQ(statuses.values().size(), 2u);
    EXPECT_EQ(statuses.values().at(1), MicrophonePermissionStatus::denied);
    EXPECT_THROW(run(recorder->startMonitoringLevels()), AudioRecordingError);
    EXPECT_FALSE(recorder->isMonitoringLevels());
}

TEST_F(AudioRecorderTest, HostileBuffersDoNotBreakTheRecording)
{
    make();
    auto chunks = collect(recorder->audioSampleStream());
    runUntilIdle(clock);
    run(recorder->startRecording(config100ms()));
    feed(0);
    feed(160000); // ten seconds in one burst: more than the capture unit's hand-over holds
    feed(1600, std::numeric_limits<std::int16_t>::min());
    EXPECT_FALSE(chunks.values().empty());
    qsizetype delivered = 0;
    for (const auto& chunk : chunks.values()) {
        EXPECT_LE(chunk.level, 1.0f);
        delivered += chunk.pcmData.size();
    }
    const auto result = run(recorder->stopRecording(AudioExportFormat::wav));
    // Whatever the unit handed over is the recording, chunk for chunk.
    EXPECT_EQ(result.data.size(), 44 + delivered);
    EXPECT_GE(delivered, 2 * 1600);
}

} // namespace
} // namespace AudioRecordingKit
