// A whole reading through the playback service on the real sound server: the null sink of
// scripts/headless-desktop, recorded from its monitor with parec. The cloud request engine is a
// segment player whose producer sends one continuous tone, so any silence heard at a segment or
// chunk boundary is the service's or the player's own.

#include "Playback/audio_service.h"
#include "Playback/testing/playback_fakes.h"

#include "PlayerEngine/stream_segment_output.h"
#include "PlayerEngine/testing/monitor_recorder.h"

#include "Foundation/testing/run.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <QHash>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace vorela::playback::testing {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;

constexpr int kRate = 22050;
// 441 Hz repeats every 50 samples: segments of whole periods all start at phase 0, so the tone
// runs on across any boundary whichever chunk comes from where.
constexpr double kHz = 441.0;
constexpr qint64 kSegmentFrames = 5000;
constexpr double kSegmentSeconds = double(kSegmentFrames) / kRate;

QByteArray toneWav()
{
    QByteArray data;
    data.resize(44 + kSegmentFrames * 2);
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, data.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, data.data() + at); };
    memcpy(data.data(), "RIFF", 4);
    put32(4, quint32(36 + kSegmentFrames * 2));
    memcpy(data.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(data.data() + 36, "data", 4);
    put32(40, quint32(kSegmentFrames * 2));
    for (qint64 i = 0; i < kSegmentFrames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * kHz * double(i) / kRate);
        put16(44 + int(i) * 2, quint16(qint16(std::lround(v * 32767))));
    }
    return data;
}

// Two tone segments a chunk, a word mark at the start of each and 60 % into it.
class ToneEngine final : public AudioPlayerEngine
{
public:
    ToneEngine() : AudioPlayerEngine(300) {}

    SegmentStream produceSegments(const QString&, VoiceRef, const SynthesisContext&) override
    {
        auto [stream, continuation] = fdn::makeThrowingStream<ProducedSegment>();
        for (int i = 0; i < 2; ++i) {
            QList<SpeechMark> marks;
            for (int w = 0; w < 2; ++w) {
                SpeechMark mark;
                mark.startTime = kSegmentSeconds * (i + (w == 0 ? 0.0 : 0.6));
                mark.rangeStart = 2 * i + w;
                mark.rangeEnd = mark.rangeStart + 1;
                marks.append(mark);
            }
            continuation.yield({AudioSegment{toneWav(), kSegmentSeconds}, marks});
        }
        continuation.finish();
        return std::move(stream);
    }

    static double markTime(qint64 chunkOffset) { return kSegmentSeconds * (chunkOffset / 2 + (chunkOffset % 2) * 0.6); }
};

[[maybe_unused]] ::testing::Environment* const awakeSink = ::testing::AddGlobalTestEnvironment(
    new speech::testing::AwakeSink);

TEST(AudioServiceDesktopTest, ThirtyChunkCloudReadingIsGaplessAndFollowsItsWords)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    auto engine = std::make_shared<ToneEngine>();
    engine->setSegmentOutput(speech::makeSoundServerSegmentOutput());
    AudioServiceDependencies deps;
    deps.systemVoiceEngine = std::make_shared<FakeSystemVoiceEngine>();
    deps.requestEngine = engine;
    deps.streamEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.localEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.observability = std::make_shared<DefaultAppObservability>(
        std::make_shared<vorela::testing::RecordingTelemetry>());
    deps.networkMonitor = std::make_shared<FakeNetworkMonitor>();
    auto service = AudioService::create(std::move(deps));
    service->setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("tone"), QStringLiteral("vorela")));

    QString text = QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ");
    for (int i = 1; i < 30; ++i)
        text += QString(QLatin1Char('a' + i % 26)).repeated(296) + QStringLiteral(". ");

    // How late each spoken-offset report is behind its mark on the heard time line.
    QList<double> lags;
    auto offsets = service->spokenCharacterOffsetPublisher();
    auto watch = [&offsets, &lags, engine](std::stop_token token) -> QCoro::Task<void> {
        while (true) {
            std::optional<qint64> offset = co_await offsets.next(token);
            if (!offset)
                co_return;
            lags.append(engine->currentChunkTime() - ToneEngine::markTime(*offset - engine->baseOffset()));
        }
    };
    fdn::TaskHandle<void> watcher = fdn::spawn(std::move(watch));

    speech::testing::MonitorRecorder recording;
    ASSERT_TRUE(recording.start());
    ASSERT_TRUE(recording.waitForRecording(3s));
    service->play(text);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool started = false;
    while (std::chrono::steady_clock::now() < deadline) {
        runUntilIdle();
        started |= service->state() != AudioState::idle;
        if (started && service->state() == AudioState::idle)
            break;
        std::this_thread::sleep_for(2ms);
    }
    // The first chunks are cut before the rest; by the end every one is known.
    ASSERT_EQ(service->textChunks().size(), 30);
    EXPECT_TRUE(recording.waitForQuietAfterSound(100ms, 3s));
    watcher.cancel();
    runUntilIdle();
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(service->currentSpokenOffset(), service->textChunks().last().globalStartOffset + 3);

    const auto [longestMs, toneSeconds] = speech::testing::longestSilence(recording.stop());
    EXPECT_NEAR(toneSeconds, 60 * kSegmentSeconds, 0.2);
    EXPECT_LT(longestMs, 20.0);
    std::sort(lags.begin(), lags.end());
    ASSERT_GE(lags.size(), 90);
    const double median = 1000 * lags.at(lags.size() / 2);
    const double p95 = 1000 * lags.at(qsizetype(double(lags.size()) * 0.95));
    EXPECT_LE(median, 60.0);
    EXPECT_LE(p95, 120.0);
    RecordProperty("longest_silence_ms", std::to_string(longestMs));
    std::printf("30-chunk reading: %.2f s of tone, longest silence %.2f ms; %lld word reports, lag median %.1f ms, "
                "p95 %.1f ms, max %.1f ms\n",
                toneSeconds, longestMs, qlonglong(lags.size()), median, p95, 1000 * lags.last());
    service->stop();
    runUntilIdle();
}

} // namespace
} // namespace vorela::playback::testing
