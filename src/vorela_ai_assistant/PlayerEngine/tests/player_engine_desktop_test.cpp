// The segment player on the real sound server: the null sink of scripts/headless-desktop, recorded
// from its monitor with parec. The producer sends one continuous tone cut into segments, so any
// silence heard at a boundary is the player's own.

#include "PlayerEngine/audio_player_engine.h"
#include "PlayerEngine/stream_segment_output.h"
#include "PlayerEngine/testing/monitor_recorder.h"

#include "Foundation/testing/desktop.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"
#include "VoiceKit/testing/test_voices.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace vorela::speech {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runUntilIdle;
using testing::longestSilence;
using testing::MonitorRecorder;
using testing::Silence;

constexpr int kRate = 22050;
constexpr double kHz = 440.0;

// A 16-bit mono WAV file of the tone from sample `first` on, phase-continuous across calls.
QByteArray toneWav(qint64 first, qint64 frames)
{
    QByteArray data;
    data.resize(44 + frames * 2);
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, data.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, data.data() + at); };
    memcpy(data.data(), "RIFF", 4);
    put32(4, quint32(36 + frames * 2));
    memcpy(data.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(data.data() + 36, "data", 4);
    put32(40, quint32(frames * 2));
    for (qint64 i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * kHz * double(first + i) / kRate);
        put16(44 + int(i) * 2, quint16(qint16(std::lround(v * 32767))));
    }
    return data;
}

// Segments of one continuous tone, with one word mark at the start of each.
class ToneEngine final : public AudioPlayerEngine
{
public:
    ToneEngine() : AudioPlayerEngine(300) {}

    SegmentStream produceSegments(const QString&, VoiceRef, const SynthesisContext&) override
    {
        auto [stream, continuation] = fdn::makeThrowingStream<ProducedSegment>();
        qint64 first = 0;
        double start = 0;
        for (int i = 0; i < segmentCount; ++i) {
            const qint64 frames = qint64(segmentSeconds * kRate);
            // Two words a segment, the second 60 % into it.
            QList<SpeechMark> marks;
            for (int w = 0; w < 2; ++w) {
                SpeechMark mark;
                mark.startTime = start + (w == 0 ? 0.0 : 0.6 * segmentSeconds);
                mark.rangeStart = 2 * i + w;
                mark.rangeEnd = mark.rangeStart + 1;
                markTimes.insert(mark.rangeStart, mark.startTime);
                marks.append(mark);
            }
            continuation.yield({AudioSegment{toneWav(first, frames), segmentSeconds}, marks});
            first += frames;
            start += segmentSeconds;
        }
        continuation.finish();
        return std::move(stream);
    }

    int segmentCount = 6;
    double segmentSeconds = 0.3;
    // Mark start (chunk time line) by chunk-local offset.
    QHash<int, double> markTimes;
};

class Events final : public AudioSynthesisEngineDelegate
{
public:
    void engineDidUpdateCharacterOffset(AudioSynthesisEngine& engine, qint64 offset) override
    {
        offsets.append(offset);
        // How far the heard position already is past the reported word's start.
        auto& player = static_cast<ToneEngine&>(engine);
        if (player.markTimes.contains(int(offset - player.baseOffset())))
            lags.append(player.currentChunkTime() - player.markTimes.value(int(offset - player.baseOffset())));
    }
    void engineDidChangeState(AudioSynthesisEngine&, EngineState state) override { states.append(state); }
    void engineDidFinishPlayback(AudioSynthesisEngine&) override { ++finished; }
    void engineDidCancel(AudioSynthesisEngine&) override {}
    void engineDidFailWithError(AudioSynthesisEngine&, std::exception_ptr) override { ++failed; }

    QList<qint64> offsets;
    QList<double> lags;
    QList<EngineState> states;
    int finished = 0;
    int failed = 0;
};

[[maybe_unused]] ::testing::Environment* const awakeSink = ::testing::AddGlobalTestEnvironment(new testing::AwakeSink);

// Every quiet run longer than 1 ms between the first and the last loud sample, in ms.
QList<double> silentRuns(const QVector<float>& samples)
{
    const auto [first, last] = testing::loudSpan(samples);
    QList<double> runs;
    qsizetype run = 0;
    for (qsizetype i = first; first >= 0 && i <= last + 1; ++i) {
        if (i <= last && std::fabs(samples[i]) < 0.02f) {
            ++run;
            continue;
        }
        if (run > kRate / 1000)
            runs.append(1000.0 * double(run) / kRate);
        run = 0;
    }
    return runs;
}

class PlayerEngineDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        engine.setSegmentOutput(makeSoundServerSegmentOutput());
        engine.setDelegate(events);
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            runUntilIdle();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    VoiceRef voice = std::make_shared<const voicekit::testing::HashedVoice>(QStringLiteral("tone"), 7);
    std::shared_ptr<Events> events = std::make_shared<Events>();
    ToneEngine engine;
};

TEST_F(PlayerEngineDesktopTest, AMultiSegmentChunkPlaysGaplessAndReportsItsWords)
{
    MonitorRecorder recording;
    ASSERT_TRUE(recording.start());
    ASSERT_TRUE(recording.waitForRecording(3s));

    engine.segmentCount = 8;
    engine.segmentSeconds = 0.25;
    const auto started = std::chrono::steady_clock::now();
    engine.speak(QStringLiteral("one two three four five six seven eight"), voice, 1.0f, 1000);
    ASSERT_TRUE(waitFor([&] { return events->finished == 1 || events->failed > 0; }, 6s));
    const double playedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The end is reported with the last 50 ms still to hear.
    EXPECT_TRUE(recording.waitForQuietAfterSound(100ms, 3s));
    engine.stop();

    EXPECT_EQ(events->failed, 0);
    EXPECT_EQ(events->states.first(), EngineState::buffering);
    EXPECT_EQ(events->states.at(1), EngineState::playing);
    EXPECT_EQ(events->states.last(), EngineState::idle);
    // Eight marks, one per segment, reported in order by the 0.1 s timer.
    EXPECT_GE(events->offsets.size(), 6);
    EXPECT_TRUE(std::is_sorted(events->offsets.begin(), events->offsets.end()));
    EXPECT_GE(events->offsets.first(), 1000);
    EXPECT_NEAR(playedSeconds, 2.0, 0.35);

    const Silence silence = longestSilence(recording.stop());
    EXPECT_NEAR(silence.toneSeconds, 2.0, 0.1);
    EXPECT_LT(silence.longestMs, 20.0);
    RecordProperty("longest_silence_ms", std::to_string(silence.longestMs));
    std::printf("gapless: %d segments, longest silence %.2f ms over %.2f s of tone\n", engine.segmentCount,
                silence.longestMs, silence.toneSeconds);
}

// The figure of docs/PERFORMANCE.md: three chunks of ten 0.2 s segments of one tone, the first
// streamed, the others installed from their caches the moment the chunk before ends, as the
// playback service does. 29 boundaries; the longest silence heard at any of them must stay under
// 20 ms.
TEST_F(PlayerEngineDesktopTest, GaplessAcrossSegmentAndChunkBoundaries)
{
    engine.segmentCount = 10;
    engine.segmentSeconds = 0.2;
    std::vector<AudioPlayerEngine::ChunkAudioCache> caches;
    for (int chunk = 1; chunk < 3; ++chunk)
        caches.push_back(fdn::testing::runTask(engine.buildCache(QStringLiteral("cached chunk"), voice, {})));

    MonitorRecorder recording;
    ASSERT_TRUE(recording.start());
    ASSERT_TRUE(recording.waitForRecording(3s));
    engine.speak(QStringLiteral("streamed chunk"), voice, 1.0f, 0);
    for (const AudioPlayerEngine::ChunkAudioCache& cache : caches) {
        const int finishedBefore = events->finished;
        ASSERT_TRUE(waitFor([&] { return events->finished > finishedBefore || events->failed > 0; }, 5s));
        engine.stop();
        engine.setSegments(cache.segments);
        engine.setSegmentStartTimes(cache.segmentStartTimes);
        engine.setSpeechMarks(cache.speechMarks);
        engine.setStreamFinishedForChunk(true);
        engine.setEngineState(EngineState::playing);
        engine.startPlayingSegment(0);
    }
    ASSERT_TRUE(waitFor([&] { return events->finished == 3 || events->failed > 0; }, 5s));
    EXPECT_TRUE(recording.waitForQuietAfterSound(100ms, 3s));
    EXPECT_EQ(events->failed, 0);

    const QVector<float> heard = recording.stop();
    const Silence silence = longestSilence(heard);
    const QList<double> gaps = silentRuns(heard);
    EXPECT_NEAR(silence.toneSeconds, 6.0, 0.1);
    EXPECT_LT(silence.longestMs, 20.0);
    RecordProperty("longest_silence_ms", std::to_string(silence.longestMs));
    std::printf("gapless: 3 chunks x 10 segments, %.2f s of tone, longest silence %.2f ms, %lld silences over 1 ms\n",
                silence.toneSeconds, silence.longestMs, qlonglong(gaps.size()));

    // Word reports come from the 0.1 s timer: each is late by up to one period.
    QList<double> lags = events->lags;
    ASSERT_GE(lags.size(), 30);
    std::sort(lags.begin(), lags.end());
    const double median = 1000 * lags.at(lags.size() / 2);
    const double p95 = 1000 * lags.at(qsizetype(double(lags.size()) * 0.95));
    EXPECT_GE(1000 * lags.first(), -5.0);
    EXPECT_LE(median, 60.0);
    EXPECT_LE(p95, 120.0);
    std::printf("word reports: %lld, lag behind the heard mark median %.1f ms, p95 %.1f ms, max %.1f ms\n",
                qlonglong(lags.size()), median, p95, 1000 * lags.last());
}

TEST_F(PlayerEngineDesktopTest, PauseHoldsTheSoundAndResumeGoesOnFromThere)
{
    engine.segmentCount = 2;
    engine.segmentSeconds = 0.6;
    engine.speak(QStringLiteral("a b"), voice, 1.0f, 0);
    ASSERT_TRUE(waitFor([&] { return engine.currentChunkTime() > 0.2; }, 3s));
    engine.pause();
    const double heldAt = engine.currentChunkTime();
    EXPECT_GT(heldAt, 0.1);
    std::this_thread::sleep_for(400ms);
    runUntilIdle();
    EXPECT_NEAR(engine.currentChunkTime(), heldAt, 0.01);
    engine.resume();
    ASSERT_TRUE(waitFor([&] { return events->finished == 1 || events->failed > 0; }, 5s));
    EXPECT_EQ(events->failed, 0);
}

TEST_F(PlayerEngineDesktopTest, SeeksDropWhatIsQueuedAndPlayOnFromTheTarget)
{
    engine.segmentCount = 2;
    engine.segmentSeconds = 1.0;
    engine.speak(QStringLiteral("a b"), voice, 1.0f, 0);
    ASSERT_TRUE(waitFor([&] { return engine.currentChunkTime() > 0.05; }, 3s));

    // Within the segment (the stream is flushed and refilled), then into the next one.
    const auto started = std::chrono::steady_clock::now();
    engine.seekInChunkToTime(0.8);
    EXPECT_NEAR(engine.currentChunkTime(), 0.8, 0.05);
    ASSERT_TRUE(waitFor([&] { return engine.currentSegmentIndex() == 1; }, 2s));
    const double firstPart = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NEAR(firstPart, 0.2, 0.1);
    engine.seekInChunkToTime(1.9);
    EXPECT_NEAR(engine.currentChunkTime(), 1.9, 0.05);
    ASSERT_TRUE(waitFor([&] { return events->finished == 1 || events->failed > 0; }, 2s));
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(total, 0.6);
    EXPECT_EQ(events->failed, 0);
}

TEST_F(PlayerEngineDesktopTest, TheRateShortensPlaybackAndKeepsTheTimeLine)
{
    engine.segmentCount = 3;
    engine.segmentSeconds = 0.5;
    const auto started = std::chrono::steady_clock::now();
    engine.speak(QStringLiteral("a b c"), voice, 2.0f, 0);
    ASSERT_TRUE(waitFor([&] { return engine.currentChunkTime() > 0.4; }, 3s));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Half a second of audio in about a quarter of a second.
    EXPECT_LT(wall, 0.45);
    ASSERT_TRUE(waitFor([&] { return events->finished == 1 || events->failed > 0; }, 5s));
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NEAR(total, 0.75, 0.2);
}

using Platform::Pulse::testing::PrivateSoundServer;

TEST_F(PlayerEngineDesktopTest, AServerThatGoesAwayIsAReportedFailureAndTheNextChunkConnectsAgain)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    const QString address = server.address();
    auto connect = [address] {
        Platform::PulseAudioOutputOptions options;
        options.server = address;
        options.timeout = 1500ms;
        return Platform::makePulseAudioOutput(options);
    };
    engine.setSegmentOutput(std::make_shared<StreamSegmentOutput>(connect, Platform::makeSndfileAudioDecoder()));

    engine.segmentCount = 1;
    engine.segmentSeconds = 3.0;
    engine.speak(QStringLiteral("long"), voice, 1.0f, 0);
    ASSERT_TRUE(waitFor([&] { return engine.engineState() == EngineState::playing; }, 3s));
    std::this_thread::sleep_for(200ms);
    server.kill();
    EXPECT_TRUE(waitFor([&] { return events->failed > 0; }, 2500ms));
    EXPECT_EQ(events->finished, 0);

    // Without a server the next chunk fails at once; once it is back, the next one plays.
    events->failed = 0;
    engine.segmentSeconds = 0.3;
    engine.speak(QStringLiteral("again"), voice, 1.0f, 0);
    EXPECT_TRUE(waitFor([&] { return events->failed > 0; }, 3s));
    ASSERT_TRUE(server.start());
    events->failed = 0;
    engine.speak(QStringLiteral("again"), voice, 1.0f, 0);
    EXPECT_TRUE(waitFor([&] { return events->finished == 1 || events->failed > 0; }, 6s));
    EXPECT_EQ(events->failed, 0);
    EXPECT_EQ(events->finished, 1);
}

TEST_F(PlayerEngineDesktopTest, ARemovedSinkNeverHangsThePlayer)
{
    QProcess load;
    load.start(
        QStringLiteral("pactl"),
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vorela_gone")});
    ASSERT_TRUE(load.waitForFinished(3000));
    const QString module = QString::fromLatin1(load.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(module.isEmpty());
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("vorela_gone")});

    engine.segmentCount = 2;
    engine.segmentSeconds = 1.0;
    engine.speak(QStringLiteral("gone"), voice, 1.0f, 0);
    const bool playing = waitFor([&] { return engine.engineState() == EngineState::playing; }, 3s);
    std::this_thread::sleep_for(200ms);
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("testsink")});
    ASSERT_TRUE(playing);

    // Moved to the remaining sink and played on, or failed and said so: never silent for ever.
    EXPECT_TRUE(waitFor([&] { return events->finished == 1 || events->failed > 0; }, 5s));
}

} // namespace
} // namespace vorela::speech
