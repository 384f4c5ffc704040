// The capture unit over the scriptable server: blocks of the configured length at the target
// rate on the main thread, no stream while only set up, the state errors, pause, a rate that
// changed, failures, and a hand-over that loses nothing to a stalled main thread.

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_sample_utilities.h"
#include "AudioRecordingKit/audio_unit_recorder.h"

#include "Platform/AudioInput/fake_audio_input.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace AudioRecordingKit {
namespace {

using Platform::fakeSource;

std::vector<std::int16_t> tone(std::size_t count, double amplitude = 0.5)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::int16_t(amplitude * 32767 * std::sin(double(i) * 0.05));
    return samples;
}

AudioRecordingError::Case caseOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AudioRecordingError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no error";
    return AudioRecordingError::Case::internalError;
}

class AudioUnitRecorderTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    std::unique_ptr<AudioUnitRecorder> make(double sourceRate, double target = 16000)
    {
        input->putSource(
            fakeSource(2, QStringLiteral("mic"), QStringLiteral("Mic"), QStringLiteral("usb"), 1, sourceRate));
        auto unit = std::make_unique<AudioUnitRecorder>(deviceIdOfSource(2), 48000, target, 1, 100, input);
        unit->context().onAudioData = [this](const QByteArray& pcm, const std::vector<float>& floats, float level) {
            blocks.push_back({pcm, floats, level});
            EXPECT_TRUE(fdn::mainExecutor().isCurrent());
        };
        unit->context().onError = [this](const AudioRecordingError& error) { errors.push_back(error); };
        return unit;
    }

    Platform::FakeAudioCaptureStream* stream()
    {
        const auto open = input->openStreams();
        return open.empty() ? nullptr : open.back();
    }

    // Fragments of 20 ms at `rate`.
    void feed(double rate, int fragments, double amplitude = 0.5)
    {
        for (int i = 0; i < fragments; ++i)
            stream()->feed(tone(std::size_t(rate / 50), amplitude));
    }

    struct Block
    {
        QByteArray pcm;
        std::vector<float> floats;
        float level;
    };
    std::shared_ptr<Platform::FakeAudioInput> input = std::make_shared<Platform::FakeAudioInput>();
    std::vector<Block> blocks;
    std::vector<AudioRecordingError> errors;
};

TEST_F(AudioUnitRecorderTest, SetUpBindsTheDeviceButOpensNoStream)
{
    auto unit = make(48000);
    unit->setupAudioUnit();
    EXPECT_TRUE(unit->hasConverter());
    EXPECT_EQ(unit->targetBytes(), 9600);
    EXPECT_EQ(unit->actualInputSampleRate(), 48000);
    EXPECT_TRUE(input->openStreams().empty());
    unit->startRecording();
    ASSERT_NE(stream(), nullptr);
    EXPECT_EQ(stream()->request().sampleRate, 48000);
    EXPECT_EQ(stream()->request().channels, 1);
    EXPECT_EQ(stream()->request().sourceIndex, 2u);
    EXPECT_TRUE(unit->lastOutputStartDuration().has_value());
    unit->stop();
    EXPECT_TRUE(input->openStreams().empty());
}

TEST_F(AudioUnitRecorderTest, DeliversOneConvertedBlockPerHundredMilliseconds)
{
    auto unit = make(48000);
    unit->setupAudioUnit();
    unit->startRecording();
    feed(48000, 4);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(blocks.empty());
    feed(48000, 6); // the fifth and tenth 20 ms fragments complete a block
    EXPECT_TRUE(blocks.empty()); // handed to the main thread, not delivered inline
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(blocks.size(), 2u);
    for (const Block& block : blocks) {
        // The filter holds back about 3 ms at the start of a capture.
        EXPECT_NEAR(double(block.pcm.size()) / 2, 1600, 60) << block.pcm.size();
        EXPECT_EQ(std::size_t(block.pcm.size()) / 2, block.floats.size());
        EXPECT_EQ(AudioSampleUtilities::int16Samples(block.pcm), AudioSampleUtilities::floatToInt16(block.floats));
    }
    EXPECT_NEAR(blocks[1].level, 0.5f, 0.03f);
    EXPECT_EQ(unit->overflowCount(), 0u);
}

TEST_F(AudioUnitRecorderTest, RatesDecideTheConverterAndTheBlockSize)
{
    struct Case
    {
        double rate;
        bool converter;
        std::int64_t target;
    };
    for (const Case& c : {Case{44100, true, 8820}, Case{16000.5, false, 3200}, Case{16001.5, true, 3200}}) {
        auto unit = make(c.rate);
        unit->setupAudioUnit();
        EXPECT_EQ(unit->hasConverter(), c.converter) << c.rate;
        EXPECT_EQ(unit->targetBytes(), c.target) << c.rate;
    }
}

TEST_F(AudioUnitRecorderTest, WithoutConversionBlocksAreTheCapturedBytes)
{
    auto unit = make(16000);
    unit->setupAudioUnit();
    unit->startRecording();
    const std::vector<std::int16_t> samples = tone(1600);
    stream()->feed(samples);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].pcm, AudioSampleUtilities::pcmData(samples));
    EXPECT_EQ(blocks[0].floats, AudioSampleUtilities::int16ToFloat(samples));
}

TEST_F(AudioUnitRecorderTest, StateErrors)
{
    auto unit = make(16000);
    EXPECT_EQ(caseOf([&] { unit->stop(); }), AudioRecordingError::Case::notRecording);
    EXPECT_EQ(caseOf([&] { unit->pause(); }), AudioRecordingError::Case::cannotPause);
    EXPECT_EQ(caseOf([&] { unit->resume(); }), AudioRecordingError::Case::notPaused);
    EXPECT_EQ(caseOf([&] { unit->startRecording(); }), AudioRecordingError::Case::internalError);
    unit->setupAudioUnit();
    unit->startRecording();
    EXPECT_EQ(caseOf([&] { unit->startRecording(); }), AudioRecordingError::Case::alreadyRecording);
    unit->stop();
    EXPECT_EQ(caseOf([&] { unit->stop(); }), AudioRecordingError::Case::notRecording);
    try {
        unit->startRecording();
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("AudioUnit not initialized"));
    }
}

TEST_F(AudioUnitRecorderTest, APausedUnitDeliversNothingAndKeepsItsBufferForTheTail)
{
    auto unit = make(16000);
    unit->setupAudioUnit();
    unit->startRecording();
    const std::vector<std::int16_t> before = tone(800);
    stream()->feed(before);
    unit->pause();
    unit->pause(); // already paused: nothing more
    EXPECT_TRUE(unit->isPaused());
    stream()->feed(tone(3200));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(unit->stop(), AudioSampleUtilities::pcmData(before));
    EXPECT_FALSE(unit->isRecording());
}

TEST_F(AudioUnitRecorderTest, ABacklogHandedOverAtOnceBecomesBlocksOfTheTargetLength)
{
    auto unit = make(16000);
    unit->setupAudioUnit();
    unit->startRecording();
    const std::vector<std::int16_t> backlog = tone(16000 * 13 / 10 + 100);
    stream()->feed(backlog);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(blocks.size(), 13u);
    QByteArray joined;
    for (const Block& block : blocks) {
        EXPECT_EQ(block.pcm.size(), 3200);
        joined += block.pcm;
    }
    joined += unit->stop();
    EXPECT_EQ(joined, AudioSampleUtilities::pcmData(backlog));
}

TEST_F(AudioUnitRecorderTest, TheTailHoldsUndeliveredBlocksInOrder)
{
    auto unit = make(16000);
    unit->setupAudioUnit();
    unit->startRecording();
    const std::vector<std::int16_t> samples = tone(1600 + 1600 + 700);
    stream()->feed(std::vector<std::int16_t>(samples.begin(), samples.begin() + 1600));
    stream()->feed(std::vector<std::int16_t>(samples.begin() + 1600, samples.begin() + 3200));
    stream()->feed(std::vector<std::int16_t>(samples.begin() + 3200, samples.end()));
    // The main thread has not run: nothing was delivered, so all of it is the tail.
    EXPECT_EQ(unit->stop(), AudioSampleUtilities::pcmData(samples));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(blocks.empty());
}

TEST_F(AudioUnitRecorderTest, ConvertedTailAtStop)
{
    auto unit = make(48000);
    unit->setupAudioUnit();
    unit->startRecording();
    feed(48000, 3);
    const QByteArray tail = unit->stop();
    EXPECT_NEAR(double(tail.size()) / 2, 960, 60) << tail.size();
}

TEST_F(AudioUnitRecorderTest, ARateChangedSinceSetUpRebuildsAtStart)
{
    auto unit = make(48000);
    unit->setupAudioUnit();
    input->putSource(fakeSource(2, QStringLiteral("mic"), QStringLiteral("Mic"), QStringLiteral("usb"), 1, 16000));
    unit->startRecording();
    EXPECT_FALSE(unit->hasConverter());
    EXPECT_EQ(unit->targetBytes(), 3200);
    EXPECT_EQ(stream()->request().sampleRate, 16000);
}

TEST_F(AudioUnitRecorderTest, FailuresOfSetUpStartAndTheStream)
{
    auto unit = make(48000);
    auto missing = std::make_unique<AudioUnitRecorder>(deviceIdOfSource(9), 48000, 16000, 1, 100, input);
    try {
        missing->setupAudioUnit();
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.errorCase(), AudioRecordingError::Case::deviceSelectionFailed);
        EXPECT_EQ(error.deviceId(), deviceIdOfSource(9));
    }

    unit->setupAudioUnit();
    input->failNextOpen = Platform::AudioInputStatus::devicePermissions;
    try {
        unit->startRecording();
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.errorCase(), AudioRecordingError::Case::audioUnitStartFailed);
        EXPECT_EQ(error.osStatus(), Platform::AudioInputStatus::devicePermissions);
    }
    EXPECT_FALSE(unit->isRecording());

    unit->startRecording();
    stream()->fail(Platform::AudioInputStatus::hardwareBadDevice);
    EXPECT_TRUE(errors.empty());
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].errorCase(), AudioRecordingError::Case::audioCallbackError);
    EXPECT_EQ(errors[0].osStatus(), Platform::AudioInputStatus::hardwareBadDevice);
}

TEST_F(AudioUnitRecorderTest, AStalledMainThreadLosesNoBlock)
{
    auto unit = make(48000);
    unit->setupAudioUnit();
    unit->startRecording();
    // Five seconds of audio from the server's side while the main thread does nothing.
    std::thread server([this] { feed(48000, 250); });
    server.join();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(blocks.size(), 50u);
    EXPECT_EQ(unit->overflowCount(), 0u);
}

TEST_F(AudioUnitRecorderTest, AStallBeyondTheQueueCountsWhatItLost)
{
    auto unit = make(16000);
    unit->setupAudioUnit();
    unit->startRecording();
    const std::size_t extra = 6;
    for (std::size_t i = 0; i < AudioUnitRecorder::handOverCapacity + extra; ++i)
        stream()->feed(tone(1600));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(blocks.size(), AudioUnitRecorder::handOverCapacity);
    EXPECT_EQ(unit->overflowCount(), extra);
}

TEST_F(AudioUnitRecorderTest, NothingArrivesAfterTheUnitIsGone)
{
    auto unit = make(16000);
    unit->setupAudioUnit();
    unit->startRecording();
    stream()->feed(tone(1600));
    unit.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(input->openStreams().empty());
}

} // namespace
} // namespace AudioRecordingKit
