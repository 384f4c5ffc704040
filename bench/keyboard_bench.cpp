// The X11 keyboard layer on a real server: how long a key typed by another client takes to
// reach the tap's callback, and how long the grab thread keeps every application's keyboard
// frozen between a consumed combination's activation and its XAllowEvents answer; and how long a
// listener takes to start and stop.
// Needs an X display (scripts/headless-desktop); skipped without one.
//
// Every figure is a percentile of the run's own iterations (nearest rank), reported as counters.
// The typing client is a forked child: the layer skips keys synthesized by its own process.
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/x11_keyboard_layer.h"
#include "latencies.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using namespace Platform::Keyboard;

constexpr int xA = 38;
constexpr int xSpace = 65;
constexpr int xRightControl = 105;

// A child process typing on command: 'k' presses and releases A and answers the time (steady
// clock, shared across processes) at which the press left; 'g' types Right Control+Space.
class Typist
{
public:
    Typist()
    {
        int commands[2];
        int answers[2];
        if (pipe(commands) != 0 || pipe(answers) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(commands[1]);
            close(answers[0]);
            serve(commands[0], answers[1]);
            _exit(0);
        }
        close(commands[0]);
        close(answers[1]);
        m_commands = commands[1];
        m_answers = answers[0];
    }
    ~Typist()
    {
        if (m_commands >= 0)
            close(m_commands);
        if (m_answers >= 0)
            close(m_answers);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

    std::int64_t pressA() { return command('k'); }
    void typeCombination() { command('g'); }

private:
    std::int64_t command(char c)
    {
        std::int64_t sent = 0;
        if (write(m_commands, &c, 1) != 1 || read(m_answers, &sent, sizeof sent) != sizeof sent)
            return 0;
        return sent;
    }

    static void serve(int commands, int answers)
    {
        Display* display = XOpenDisplay(nullptr);
        char c = 0;
        while (display && read(commands, &c, 1) == 1) {
            std::int64_t sent = 0;
            if (c == 'k') {
                XTestFakeKeyEvent(display, xA, True, CurrentTime);
                XFlush(display);
                sent = bench::steadyNowNs();
                XTestFakeKeyEvent(display, xA, False, CurrentTime);
            } else {
                XTestFakeKeyEvent(display, xRightControl, True, CurrentTime);
                XTestFakeKeyEvent(display, xSpace, True, CurrentTime);
                XTestFakeKeyEvent(display, xSpace, False, CurrentTime);
                XTestFakeKeyEvent(display, xRightControl, False, CurrentTime);
            }
            XSync(display, False);
            if (write(answers, &sent, sizeof sent) != sizeof sent)
                break;
        }
        if (display)
            XCloseDisplay(display);
    }

    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
};

bool waitFor(const std::atomic<std::int64_t>& value, std::int64_t old)
{
    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    while (value.load() == old) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void BM_KeyToTapCallback(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    Typist typist;
    auto layer = createX11KeyboardLayer();
    std::atomic<std::int64_t> delivered{0};
    TapHandlers handlers;
    handlers.onEvent = [&](const KeyEvent& event) {
        if (event.type == EventType::keyDown && event.keyCode == 0)
            delivered = bench::steadyNowNs();
    };
    auto tap = layer->startEventTap("ShortcutsKit.MainEventTap", handlers);
    if (!tap) {
        state.SkipWithError("no tap");
        return;
    }
    bench::Latencies latencies;
    int lost = 0;
    for (auto _ : state) {
        const std::int64_t before = delivered.load();
        const std::int64_t sent = typist.pressA();
        if (!waitFor(delivered, before)) {
            // The server's record extension drops a key now and then (docs/ARCHITECTURE.md).
            ++lost;
            state.SetIterationTime(0);
            continue;
        }
        const double ms = double(delivered.load() - sent) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    latencies.report(state, "");
    state.counters["lost_keys"] = lost;
}
BENCHMARK(BM_KeyToTapCallback)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

void BM_ActivationToAnswer(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    Typist typist;
    auto layer = createX11KeyboardLayer();
    std::atomic<std::int64_t> released{0};
    TapHandlers handlers;
    handlers.onEvent = [&](const KeyEvent& event) {
        if (event.type == EventType::keyUp && event.keyCode == 49)
            released = bench::steadyNowNs();
    };
    handlers.shouldConsume = [](const KeyEvent& event) { return (event.flags & EventFlag::function) != 0; };
    auto tap = layer->startEventTap("ShortcutsKit.MainEventTap", handlers);
    if (!tap) {
        state.SkipWithError("no tap");
        return;
    }
    tap->setConsumedCombinations({{49, CarbonMask::fn}});
    bench::Latencies latencies;
    for (auto _ : state) {
        const std::int64_t before = released.load();
        typist.typeCombination();
        if (!waitFor(released, before)) {
            state.SkipWithError("combination not delivered");
            return;
        }
        const auto latency = lastActivationAnswerLatency(*tap);
        if (!latency) {
            state.SkipWithError("no activation");
            return;
        }
        const double ms = double(latency->count()) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    latencies.report(state, "");
}
BENCHMARK(BM_ActivationToAnswer)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

// A listener of every key (the card's Escape) started when it is wanted and stopped again: from
// the call until it records, and the stop. What a start on demand adds to the first use.
void BM_ListenerStartAndStop(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    auto layer = createX11KeyboardLayer();
    bench::Latencies starts;
    bench::Latencies stops;
    for (auto _ : state) {
        const std::int64_t begin = bench::steadyNowNs();
        auto subscription = layer->listen([](const KeyEvent&) {});
        const std::int64_t listening = bench::steadyNowNs();
        if (!subscription) {
            state.SkipWithError("no listener");
            return;
        }
        subscription.reset();
        const double startMs = double(listening - begin) / 1e6;
        starts.add(startMs);
        stops.add(double(bench::steadyNowNs() - listening) / 1e6);
        state.SetIterationTime(startMs / 1000.0);
    }
    starts.report(state, "start_");
    stops.report(state, "stop_");
}
BENCHMARK(BM_ListenerStartAndStop)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
