// A cloud dictation's start when the first connect attempt fails: up to three attempts of 3 s
// each against the loopback voice-typing stand-in, from the first attempt to the session being
// ready (opening exchange done, the server's session identifier in). Goals: first attempt reset
// within clean + 20 ms; first attempt stalled within 3.1 s.
#include "Dictation/Recognition/VoiceTyping/connect_timeout.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_web_socket_client.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "latencies.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using Platform::ServiceFakes::VoiceTypingServiceFake;
using Plan = VoiceTypingServiceFake::ConnectionPlan;

const QString token = QStringLiteral("bench-token");

// The retry the cloud session runs: each attempt bounded by the connect race, a disconnect
// between attempts.
QCoro::Task<bool> connectWithRetries(std::shared_ptr<vorela::VoiceTypingWebSocketClient> client)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Named, not temporaries in the co_await: g++ 12 destroys those twice.
        vorela::ConnectTimeout::Operation operation = [client](std::stop_token) -> QCoro::Task<void> {
            co_await client->connect(token);
        };
        vorela::ConnectTimeout::OnTimeout onTimeout = [client]() -> QCoro::Task<void> {
            client->abortConnect();
            co_return;
        };
        bool connected = false;
        try {
            co_await vorela::ConnectTimeout::run(3s, std::move(operation), std::move(onTimeout));
            connected = true;
        } catch (const vorela::STTError&) {
        }
        if (connected)
            co_return true;
        client->disconnect();
    }
    co_return false;
}

void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// range(0): 0 clean, 1 first attempt reset, 2 first attempt stalled.
void BM_StartWithFaults(benchmark::State& state)
{
    VoiceTypingServiceFake fake([](const QString& t) { return t == token; });
    QNetworkAccessManager network;
    bench::Latencies latencies;
    for (auto _ : state) {
        if (state.range(0) == 1)
            fake.planNextConnection({Plan::Kind::reset, 0});
        else if (state.range(0) == 2)
            fake.planNextConnection({Plan::Kind::stall, 0});
        vorela::VoiceTypingWebSocketClient::Settings settings;
        settings.urlText = fake.url().toString();
        settings.network = &network;
        auto client = vorela::VoiceTypingWebSocketClient::create(settings);
        QElapsedTimer timer;
        timer.start();
        const bool connected = QCoro::waitFor(connectWithRetries(client));
        waitFor([&] { return client->sessionUUID().has_value(); });
        latencies.add(bench::millisecondsOf(timer));
        if (!connected || !client->sessionUUID()) {
            state.SkipWithError("the stand-in's session did not open");
            return;
        }
        client->disconnect();
    }
    latencies.report(state, "");
}
BENCHMARK(BM_StartWithFaults)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWithFaults)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
