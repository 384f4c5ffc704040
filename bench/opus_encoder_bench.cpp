// One recorded chunk as the cloud session sends it: Opus packets of 20 ms frames and the chunk's
// Ogg stream, on flite speech (goal: at least 50x real time on one core at the median).
#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"

#include "latencies.h"
#include "spoken_prose.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 16 kHz mono 16-bit speech from flite and sox; empty when either is missing.
QByteArray fliteSpeech()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    if (QProcess::execute(QStringLiteral("flite"),
                          {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"),
                           bench::spokenProse(), QStringLiteral("-o"), wav})
            != 0
        || QProcess::execute(QStringLiteral("sox"),
                             {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                              QStringLiteral("16000"), QStringLiteral("-e"), QStringLiteral("signed"),
                              QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"),
                              raw})
            != 0)
        return {};
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray& speech()
{
    static const QByteArray bytes = fliteSpeech();
    return bytes;
}

// Chunks of range(0) seconds taken in turn from the speech, each encoded by a fresh encoder as
// the cloud session does.
void BM_OpusOggChunk(benchmark::State& state)
{
    const qsizetype chunkBytes = state.range(0) * 16000 * 2;
    if (speech().size() < chunkBytes) {
        state.SkipWithError("flite and sox make the speech (scripts/bootstrap installs them)");
        return;
    }
    bench::Latencies latencies;
    qsizetype at = 0;
    for (auto _ : state) {
        const QByteArray chunk = speech().mid(at, chunkBytes);
        at = at + 2 * chunkBytes > speech().size() ? 0 : at + chunkBytes;
        QElapsedTimer timer;
        timer.start();
        vorela::OpusOggEncoder encoder;
        const QByteArray stream = vorela::OpusOggEncoder::makeOggStream(encoder.encodePackets(chunk), 16000);
        latencies.add(bench::millisecondsOf(timer));
        benchmark::DoNotOptimize(stream.data());
    }
    latencies.report(state, "");
    const double audioMs = 1000.0 * double(state.range(0));
    state.counters["realtime_x_p50"] = audioMs / latencies.percentile(0.50);
    state.counters["realtime_x_p95"] = audioMs / latencies.percentile(0.95);
}
BENCHMARK(BM_OpusOggChunk)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
