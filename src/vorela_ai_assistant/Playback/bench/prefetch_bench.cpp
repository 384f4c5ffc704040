// How often a chunk advance finds the next chunk already in the chunk audio cache, with engines
// that answer after a fixed latency and synthesize at a given real-time factor. Runs a whole
// reading of 30 chunks on a fake clock, so the latencies and the audio take no wall time.
//
//   vorela_playback_prefetch_bench [latency_ms=150] [chunks=30]
//
// Prints one line per real-time factor (0.3 and 1.2): chunk advances, cache hits and the rate.

#include "Playback/audio_service.h"
#include "Playback/testing/playback_fakes.h"

#include "PlayerEngine/testing/fake_segment_output.h"

#include "Foundation/executor.h"
#include "Foundation/fake_clock.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <set>

using namespace vorela::playback;
using namespace vorela::playback::testing;
using namespace vorela::speech::testing;

namespace {

bool runOnce(fdn::FakeClock& clock)
{
    bool worked = false;
    if (fdn::Executor* ex = fdn::Executor::current())
        worked |= ex->runPending() > 0;
    if (auto* dispatcher = QThread::currentThread()->eventDispatcher())
        worked |= dispatcher->processEvents(QEventLoop::AllEvents);
    worked |= clock.wakeDue() > 0;
    return worked;
}

void runUntilIdle(fdn::FakeClock& clock)
{
    while (runOnce(clock)) {
    }
}

// Reading pace of the fake voice: 12.5 characters a second.
double audioSeconds(const QString& text)
{
    return double(text.size()) / 12.5;
}

struct Result
{
    int advances = 0;
    int hits = 0;
};

Result run(double realTimeFactor, std::chrono::milliseconds latency, int chunkCount)
{
    fdn::FakeClock clock;

    auto engine = std::make_shared<ScriptedPlayerEngine>();
    auto output = std::make_shared<FakeSegmentOutput>();
    engine->setSegmentOutput(output);
    // Each request is answered with the whole chunk as one segment once its synthesis is done.
    engine->responder = [&clock, realTimeFactor, latency](const ScriptedPlayerEngine::Request& request) {
        const double seconds = audioSeconds(request.text);
        const auto synthesis = std::chrono::duration_cast<fdn::Duration>(
            latency + std::chrono::duration<double>(seconds * realTimeFactor));
        auto continuation = request.continuation;
        clock.after(synthesis, [continuation, seconds] {
            continuation.yield(AudioPlayerEngine::ProducedSegment{
                AudioPlayerEngine::AudioSegment{fakeSegmentData(seconds), seconds}, {}});
            continuation.finish();
        });
    };

    AudioServiceDependencies deps;
    deps.systemVoiceEngine = std::make_shared<FakeSystemVoiceEngine>();
    deps.requestEngine = engine;
    deps.streamEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.localEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.observability = std::make_shared<vorela::DefaultAppObservability>(
        std::make_shared<vorela::testing::RecordingTelemetry>());
    deps.networkMonitor = std::make_shared<FakeNetworkMonitor>();
    deps.clock = &clock;
    auto service = AudioService::create(std::move(deps));
    runUntilIdle(clock);
    service->setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("bench"), QStringLiteral("vorela")));

    // Distinct sentences: the first chunk is cut near 100 characters, the others near 300.
    QString text = QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ");
    for (int i = 1; i < chunkCount; ++i)
        text += QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(QLatin1Char('a' + i % 26)).repeated(292)
            + QStringLiteral(". ");
    service->play(text);
    runUntilIdle(clock);

    // The fake output plays a segment for its duration on the fake clock.
    std::set<const FakeSegmentPlayer*> scheduled;
    std::vector<fdn::TaskHandle<void>> endings;
    qint64 lastChunk = 0;
    Result result;
    while (service->state() != AudioState::idle) {
        if (FakeSegmentPlayer* player = output->last(); player && player->isPlaying() && !scheduled.contains(player)) {
            scheduled.insert(player);
            const auto duration = std::chrono::duration_cast<fdn::Duration>(
                std::chrono::duration<double>(player->duration()));
            endings.push_back(clock.after(duration, [player] { player->finish(true); }));
        }
        if (service->currentChunkIndex() != lastChunk && service->currentChunkIndex() > 0) {
            lastChunk = service->currentChunkIndex();
            ++result.advances;
            // A miss asks the engine for the chunk a second time (its prefetch was the first).
            const QString& chunkText = service->textChunks().at(lastChunk).text;
            int asked = 0;
            for (const auto& request : engine->requests)
                asked += request.text == chunkText ? 1 : 0;
            result.hits += asked <= 1 ? 1 : 0;
        }
        if (!clock.advanceToNextDeadline())
            break;
        runUntilIdle(clock);
    }
    service->stop();
    runUntilIdle(clock);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto latency = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 150);
    const int chunks = argc > 2 ? std::atoi(argv[2]) : 30;
    for (double factor : {0.3, 1.2}) {
        const Result result = run(factor, latency, chunks);
        std::printf("prefetch latency=%lldms rtf=%.1f chunks=%d advances=%d cache_hits=%d hit_rate=%.1f%%\n",
                    static_cast<long long>(latency.count()), factor, chunks, result.advances, result.hits,
                    result.advances > 0 ? 100.0 * result.hits / result.advances : 0.0);
    }
    return 0;
}
