// The end of a cloud dictation: the last 1 s chunk of flite speech sent through the cloud session
// (Opus in Ogg over a real loopback WebSocket) and finish() returning the stand-in's final, which
// it answers at once. Goal: median <= 50 ms, p95 <= 100 ms (counters p50_ms, p95_ms).
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Foundation/executor.h"

#include "latencies.h"
#include "spoken_prose.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using Platform::ServiceFakes::VoiceTypingServiceFake;

const QString kToken = QStringLiteral("bench-id-token");

QByteArray fliteSecond()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    if (QProcess::execute(QStringLiteral("flite"), {"-voice", "kal16", "-t", bench::spokenProse(), "-o", wav}) != 0
        || QProcess::execute(QStringLiteral("sox"),
                             {wav, "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw})
            != 0)
        return {};
    QFile file(raw);
    const QByteArray all = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // A second from the middle of the speech, not its leading silence.
    return all.size() >= 3 * 32000 ? all.mid(2 * 32000, 32000) : QByteArray();
}

template<typename Done>
void pumpUntil(Done&& done)
{
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done()) {
        fdn::mainExecutor().runPending();
        dispatcher->processEvents(QEventLoop::AllEvents);
    }
}

template<typename R>
R run(QCoro::Task<R> task)
{
    std::optional<R> result;
    std::exception_ptr failure;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    auto outer = body();
    pumpUntil([&] { return result.has_value() || failure; });
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

struct Done
{
};

QCoro::Task<Done> started(std::shared_ptr<vorela::VorelaSTTSession> session)
{
    co_await session->start();
    co_return Done{};
}

QCoro::Task<QString> lastChunkAndFinish(std::shared_ptr<vorela::VorelaSTTSession> session,
                                        vorela::DictationChunkInfo chunk)
{
    co_await session->processFinalChunk(std::move(chunk));
    co_return co_await session->finish();
}

void BM_LastChunkAndFinish(benchmark::State& state)
{
    const QByteArray second = fliteSecond();
    if (second.isEmpty()) {
        state.SkipWithError("flite and sox make the speech (scripts/bootstrap installs them)");
        return;
    }
    VoiceTypingServiceFake fake([](const QString& token) { return token == kToken; });
    fake.setFinalText(QStringLiteral("the final text"));
    QNetworkAccessManager network;
    bench::Latencies latencies;
    for (auto _ : state) {
        state.PauseTiming();
        vorela::VoiceTypingWebSocketClient::Settings clientSettings;
        clientSettings.urlText = fake.url().toString();
        clientSettings.information.clientVersion = QStringLiteral("1.0 (1)");
        clientSettings.network = &network;
        vorela::VorelaSTTSession::Settings settings;
        settings.tokenProvider = []() -> QCoro::Task<QString> { co_return kToken; };
        settings.channel = std::make_shared<vorela::VoiceTypingClientChannel>(
            vorela::VoiceTypingWebSocketClient::create(std::move(clientSettings)));
        auto session = vorela::VorelaSTTSession::create(std::move(settings));
        run(started(session));
        vorela::DictationChunkInfo chunk;
        chunk.index = 4;
        chunk.pcmData = second;
        chunk.startTime = 4;
        chunk.endTime = 5;
        chunk.sampleRate = 16000;
        chunk.channels = 1;
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const QString text = run(lastChunkAndFinish(session, std::move(chunk)));
        latencies.add(bench::millisecondsOf(timer));
        if (text != QLatin1String("the final text")) {
            state.SkipWithError("the stand-in's final did not come back");
            return;
        }
    }
    latencies.report(state, "");
}
BENCHMARK(BM_LastChunkAndFinish)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
