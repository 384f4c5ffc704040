// What the recorder's capture keeps and delivers, fed buffers directly: the preroll window and
// its lead-in, audio waiting for a subscriber, suppression, and the hold with its cut.

#include "AudioRecordingKit/recorder_capture.h"

#include "AudioRecordingKit/audio_sample_utilities.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace AudioRecordingKit {
namespace {

using namespace std::chrono_literals;

// `samples` samples of `value`: 0.1 s at 16 kHz by default.
QByteArray pcm(qint16 value, qsizetype samples = 1600)
{
    QByteArray bytes(samples * 2, '\0');
    for (qsizetype i = 0; i < samples; ++i) {
        bytes[2 * i] = char(value & 0xFF);
        bytes[2 * i + 1] = char((value >> 8) & 0xFF);
    }
    return bytes;
}

qint16 firstSample(const QByteArray& bytes)
{
    return qint16(quint8(bytes[0]) | (quint8(bytes[1]) << 8));
}

class RecordedCaptureTest : public fdn::testing::FakeClockTest
{
protected:
    void feed(qint16 value, bool prerolling = false, qsizetype samples = 1600)
    {
        const QByteArray bytes = pcm(value, samples);
        capture.take(bytes, AudioSampleUtilities::int16ToFloat(bytes), 0.5f, prerolling);
    }
    // A subscriber of the chunks, registered as the recorder registers one.
    fdn::testing::Collection<AudioSampleChunk> subscribe()
    {
        auto [stream, continuation] = fdn::makeStream<AudioSampleChunk>();
        samples.emplace(QUuid::createUuid(), continuation);
        return fdn::testing::collect(std::move(stream));
    }
    void run() { fdn::testing::runUntilIdle(clock); }

    detail::Subscribers<AudioSampleChunk> samples;
    detail::Subscribers<float> levels;
    RecordedCapture capture{clock, samples, levels};
};

TEST_F(RecordedCaptureTest, ThePrerollKeepsItsNewestWindowWhichLeadsTheRecordingFromZero)
{
    auto [levelStream, levelContinuation] = fdn::makeStream<float>();
    levels.emplace(QUuid::createUuid(), levelContinuation);
    auto levelsSeen = fdn::testing::collect(std::move(levelStream));
    capture.beginPreroll(16000);
    for (qint16 buffer = 0; buffer < 20; ++buffer) {
        feed(buffer, true);
        clock.advance(100ms);
    }
    const QDateTime committed = clock.wallNow();
    const QDateTime started = capture.commitPreroll(AudioRecordingConfiguration{});
    EXPECT_EQ(started, committed.addMSecs(-1500));
    ASSERT_EQ(capture.recordedAudio().size(), 48000);
    EXPECT_EQ(firstSample(capture.recordedAudio()), 5);

    // The lead-in waits for a subscriber and goes out first, in 100 ms pieces timed from 0.
    auto chunks = subscribe();
    feed(99);
    run();
    ASSERT_EQ(chunks.size(), 16u);
    EXPECT_EQ(chunks[0].startTime, 0.0);
    EXPECT_EQ(firstSample(chunks[0].pcmData), 5);
    EXPECT_DOUBLE_EQ(chunks[14].endTime, 1.5);
    EXPECT_DOUBLE_EQ(chunks[15].startTime, 1.5);
    EXPECT_EQ(firstSample(chunks[15].pcmData), 99);
    EXPECT_EQ(levelsSeen.size(), 21u);
}

TEST_F(RecordedCaptureTest, WithoutItsLeadInTheRecordingBeginsEmptyAtTheCommit)
{
    capture.beginPreroll(16000);
    feed(7, true);
    AudioRecordingConfiguration configuration;
    configuration.replaysPrerollLeadIn = false;
    EXPECT_EQ(capture.commitPreroll(configuration), clock.wallNow());
    EXPECT_TRUE(capture.recordedAudio().isEmpty());
    auto chunks = subscribe();
    feed(8);
    run();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].startTime, 0.0);
    EXPECT_EQ(firstSample(chunks[0].pcmData), 8);
}

TEST_F(RecordedCaptureTest, AudioWithoutSubscribersWaitsUpToTheWindow)
{
    capture.beginRecording(16000);
    for (qint16 buffer = 0; buffer < 20; ++buffer)
        feed(buffer);
    auto chunks = subscribe();
    feed(20);
    run();
    // The newest 1.5 s waited; all 2.1 s are recorded.
    ASSERT_EQ(chunks.size(), 16u);
    EXPECT_EQ(firstSample(chunks[0].pcmData), 5);
    EXPECT_DOUBLE_EQ(chunks[15].startTime, 2.0);
    EXPECT_EQ(capture.recordedAudio().size(), 21 * 3200);
}

TEST_F(RecordedCaptureTest, SuppressionDropsTheArmedSamplesAcrossBuffers)
{
    capture.beginRecording(16000);
    auto chunks = subscribe();
    capture.suppress(0.15);
    feed(1);
    feed(2);
    feed(3);
    run();
    EXPECT_EQ(capture.droppedSampleCount(), 2400);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].pcmData.size(), 1600);
    EXPECT_EQ(chunks[0].floatSamples.size(), 800u);
    EXPECT_DOUBLE_EQ(chunks[0].endTime, 0.05);
    EXPECT_EQ(firstSample(chunks[1].pcmData), 3);
    EXPECT_EQ(capture.recordedAudio().size(), (800 + 1600) * 2);
}

TEST_F(RecordedCaptureTest, AHeldRecordingIsDeliveredAtItsReleaseWithoutTheCutSpan)
{
    capture.beginRecording(16000);
    const QDateTime begun = clock.wallNow();
    capture.anchorAt(begun);
    auto chunks = subscribe();
    // The span is known from the fifth buffer on.
    capture.hold([begun](const QDateTime& arrived) -> std::optional<CaptureSpan> {
        if (arrived < begun.addMSecs(400))
            return std::nullopt;
        return CaptureSpan{begun.addMSecs(100), begun.addMSecs(200)};
    });
    for (qint16 buffer = 0; buffer < 4; ++buffer) {
        feed(buffer);
        clock.advance(100ms);
    }
    run();
    EXPECT_TRUE(chunks.empty());
    feed(4);
    run();
    // The fifth buffer ends at 8000 samples: 100-200 ms is samples 3200 to 4800.
    EXPECT_EQ(capture.droppedSampleCount(), 1600);
    EXPECT_EQ(capture.recordedAudio().size(), 6400 * 2);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].startTime, 0.0);
    EXPECT_EQ(firstSample(chunks[2].pcmData), 3);

    // Released: what follows goes out as it comes.
    feed(5);
    run();
    EXPECT_EQ(chunks.size(), 5u);
}

TEST_F(RecordedCaptureTest, AStopDuringAHoldCutsWhatTheReleaseNamesThenAndAResetForgetsIt)
{
    capture.beginRecording(16000);
    capture.anchorAt(clock.wallNow());
    const QDateTime begun = clock.wallNow();
    capture.hold([begun](const QDateTime& at) { return CaptureSpan{begun, at}; });
    // Asked at each buffer too: the first one ends the hold.
    EXPECT_EQ(capture.cutAtStop(begun.addMSecs(50)), (CaptureSpan{begun, begun.addMSecs(50)}));
    capture.reset();
    EXPECT_EQ(capture.cutAtStop(begun), std::nullopt);
    // No recording: a release delivers nothing.
    auto chunks = subscribe();
    capture.hold([](const QDateTime&) { return std::nullopt; });
    capture.release(std::nullopt);
    run();
    EXPECT_TRUE(chunks.empty());
    EXPECT_TRUE(capture.recordedAudio().isEmpty());
}

} // namespace
} // namespace AudioRecordingKit
