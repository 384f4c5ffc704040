// Global shortcuts on the desktop (scripts/bench runs this inside scripts/headless-desktop):
// another process types through XTest, the X11 keyboard layer and the shortcut service turn the
// keys into gestures, and a subscriber on the main thread takes them.
//
// BM_KeyPressToHoldStarted: from just before the XTest press is sent to its holdStarted at the
//   main-thread subscriber (counters in milliseconds).
// BM_GesturesUnderJitter/<stalls>: 500 scripted taps, holds and double taps on four keys at
//   once (hold threshold 0.4 s, double-tap interval 0.3 s), each key event moved by up to
//   +-10 ms; with stalls, the main thread is also blocked for 20 ms at random moments. Each
//   gesture is judged against the times the keys were really sent: "misread_clear" counts the
//   wrong ones at least 40 ms from both thresholds (must be 0), "misread_near" and "near" those
//   closer than that.

#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"
#include "Foundation/testing/own_defaults.h"

#include "latencies.h"

#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ShortcutsKit::ShortcutAction;
using Kind = ShortcutAction::Kind;

// F5 to F8: X key codes of the evdev key map and their design key codes.
struct BenchKey
{
    int xKeycode;
    int keyCode;
};
constexpr BenchKey benchKeys[] = {{71, 96}, {72, 97}, {73, 98}, {74, 100}};

constexpr double holdThreshold = 0.4;
constexpr double doubleTapInterval = 0.3;

struct Arrival
{
    std::int64_t at;
    int keyCode;
    Kind kind;
};

// The service on the session's keyboard with every bench key registered, and what its
// subscriber got, stamped on arrival.
class Rig
{
public:
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    bool start(std::string& why)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            why = "no X display: run inside scripts/headless-desktop";
            return false;
        }
        keyboard = std::shared_ptr<Platform::Keyboard::KeyboardLayer>(Platform::Keyboard::createX11KeyboardLayer());
        if (!keyboard || !keyboard->canCreateTaps()) {
            why = "the X server offers no RECORD or XTEST";
            return false;
        }
        service = ShortcutsKit::ShortcutsService::create(
            keyboard, nullptr, [] { return true; }, ShortcutsKit::GestureThresholds{doubleTapInterval, holdThreshold},
            *defaults);
        std::vector<ShortcutsKit::KeyComboPtr> combos;
        for (const auto& key : benchKeys)
            combos.push_back(ShortcutsKit::KeyCombo::make(key.keyCode, 0));
        service->updateConsumedShortcuts(combos);
        service->start();
        if (!service->isActive()) {
            why = "the shortcut service did not start";
            return false;
        }
        auto stream = std::make_shared<fdn::AsyncStream<ShortcutsKit::ShortcutEvent>>(service->events());
        auto* sink = &arrivals;
        auto body = [stream, sink](std::stop_token token) -> QCoro::Task<void> {
            while (auto event = co_await stream->next(token))
                sink->push_back({bench::steadyNowNs(), event->shortcut.keyCode, event->action.kind()});
        };
        collector = fdn::spawn(fdn::mainExecutor(), std::move(body));

        typist.start(QStringLiteral(VORELA_SHORTCUT_TYPIST), {});
        if (!typist.waitForStarted(5000)) {
            why = "the typist did not start";
            return false;
        }
        bench::runUntil([] { return false; }, 200ms);
        return true;
    }

    ~Rig()
    {
        typist.closeWriteChannel();
        typist.waitForFinished(3000);
        collector.cancel();
        if (service)
            service->stop();
        service.reset();
        bench::runUntil([] { return false; }, 50ms);
    }

    void send(const QByteArray& lines) { typist.write(lines); }

    // The next "t <ns>" or "origin <ns>" line of the typist, reading on the main thread's events.
    std::optional<std::int64_t> nextTime(std::chrono::milliseconds timeout)
    {
        std::optional<std::int64_t> value;
        bench::runUntil(
            [&] {
            if (!typist.canReadLine())
                return false;
            const QList<QByteArray> parts = typist.readLine().trimmed().split(' ');
            if (parts.size() == 2)
                value = parts[1].toLongLong();
            return true;
            },
            timeout);
        return value;
    }

    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    std::shared_ptr<ShortcutsKit::ShortcutsService> service;
    std::vector<Arrival> arrivals;
    fdn::TaskHandle<void> collector;
    QProcess typist;
};

void BM_KeyPressToHoldStarted(benchmark::State& state)
{
    Rig rig;
    std::string why;
    if (!rig.start(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    bench::Latencies latencies;
    std::size_t round = 0;
    for (auto _ : state) {
        const BenchKey key = benchKeys[round++ % std::size(benchKeys)];
        const std::size_t before = rig.arrivals.size();
        rig.send(QByteArray("d ") + QByteArray::number(key.xKeycode) + '\n');
        const auto sent = rig.nextTime(2s);
        const bool arrived = bench::runUntil(
            [&] {
            return std::any_of(rig.arrivals.begin() + std::ptrdiff_t(before), rig.arrivals.end(),
                               [&](const Arrival& a) {
                return a.keyCode == key.keyCode && a.kind == Kind::holdStarted;
            });
            },
            2s);
        if (!sent || !arrived) {
            state.SkipWithError("a press did not arrive as holdStarted");
            return;
        }
        std::int64_t at = 0;
        for (auto it = rig.arrivals.begin() + std::ptrdiff_t(before); it != rig.arrivals.end(); ++it)
            if (it->keyCode == key.keyCode && it->kind == Kind::holdStarted)
                at = it->at;
        const double ms = double(at - *sent) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1e3);
        rig.send(QByteArray("u ") + QByteArray::number(key.xKeycode) + '\n');
        rig.nextTime(2s);
        bench::runUntil([] { return false; }, 5ms);
    }
    latencies.report(state, "");
}
BENCHMARK(BM_KeyPressToHoldStarted)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

// One scripted gesture on one key: one press, or two for a double tap.
struct Gesture
{
    int key;
    bool twoPresses;
    // Indices into the script's events: down, up (, down, up).
    std::vector<std::size_t> events;
};

struct ScriptEvent
{
    std::int64_t at;
    int key;
    bool down;
};

// What the detector must say for presses lasting `press` seconds, the second `gap` seconds after
// the first's release.
std::vector<Kind> expected(const std::vector<double>& press, double gap)
{
    std::vector<Kind> kinds{Kind::holdStarted, Kind::holdEnded};
    if (press[0] < holdThreshold)
        kinds.push_back(Kind::tap);
    if (press.size() == 1)
        return kinds;
    if (press[0] < holdThreshold && gap <= doubleTapInterval)
        kinds.push_back(Kind::doubleTap);
    kinds.insert(kinds.end(), {Kind::holdStarted, Kind::holdEnded});
    if (press[1] < holdThreshold)
        kinds.push_back(Kind::tap);
    return kinds;
}

void BM_GesturesUnderJitter(benchmark::State& state)
{
    const bool stalls = state.range(0) != 0;
    constexpr int gestureCount = 500;
    Rig rig;
    std::string why;
    if (!rig.start(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::mt19937 random(stalls ? 2 : 1);
    auto uniformMs = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };

    for (auto _ : state) {
        // Four keys, each with a timeline of its own; 450 ms of quiet after each gesture.
        std::vector<ScriptEvent> script;
        std::vector<Gesture> gestures;
        std::vector<double> cursor(std::size(benchKeys), 50.0);
        for (int i = 0; i < gestureCount; ++i) {
            const int key = i % int(std::size(benchKeys));
            double& t = cursor[std::size_t(key)];
            Gesture gesture{key, uniformMs(0, 1) < 0.4, {}};
            auto press = [&](double duration) {
                gesture.events.push_back(script.size());
                script.push_back({std::int64_t((t + uniformMs(-10, 10)) * 1e6), key, true});
                t += duration;
                gesture.events.push_back(script.size());
                script.push_back({std::int64_t((t + uniformMs(-10, 10)) * 1e6), key, false});
            };
            if (gesture.twoPresses) {
                press(uniformMs(40, 250));
                t += uniformMs(40, 550);
                press(uniformMs(40, 250));
            } else {
                press(uniformMs(40, 800));
            }
            t += 450 + 20;
            gestures.push_back(std::move(gesture));
        }
        // Jitter never swaps a key's own press and release: each lasts at least 40 ms.
        std::vector<std::size_t> order(script.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return script[a].at < script[b].at; });

        QByteArray lines("start\n");
        for (const std::size_t index : order) {
            const ScriptEvent& event = script[index];
            lines += "at " + QByteArray::number(qint64(event.at)) + '\n';
            lines += QByteArray(event.down ? "d " : "u ") + QByteArray::number(benchKeys[event.key].xKeycode) + '\n';
        }
        rig.arrivals.clear();
        rig.send(lines);

        QTimer stall;
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, [&] {
            std::this_thread::sleep_for(20ms);
            stall.start(int(uniformMs(30, 200)));
        });
        if (stalls)
            stall.start(int(uniformMs(30, 200)));

        const auto origin = rig.nextTime(5s);
        std::vector<std::int64_t> sentAt(script.size(), 0);
        for (const std::size_t index : order) {
            const auto sent = rig.nextTime(30s);
            if (!sent || !origin) {
                state.SkipWithError("the typist stopped");
                return;
            }
            sentAt[index] = *sent;
        }
        bench::runUntil([] { return false; }, 800ms);
        stall.stop();

        int near = 0;
        int misreadNear = 0;
        int misreadClear = 0;
        int doubles = 0;
        for (const Gesture& gesture : gestures) {
            std::vector<double> press;
            for (std::size_t i = 0; i + 1 < gesture.events.size(); i += 2)
                press.push_back(double(sentAt[gesture.events[i + 1]] - sentAt[gesture.events[i]]) / 1e9);
            const double gap = gesture.twoPresses ? double(sentAt[gesture.events[2]] - sentAt[gesture.events[1]]) / 1e9
                                                  : 1.0;
            bool isNear = false;
            for (double p : press)
                isNear = isNear || std::abs(p - holdThreshold) < 0.040;
            if (gesture.twoPresses && press[0] < holdThreshold)
                isNear = isNear || std::abs(gap - doubleTapInterval) < 0.040;
            const std::int64_t from = sentAt[gesture.events.front()];
            const std::int64_t until = sentAt[gesture.events.back()] + 400'000'000;
            std::vector<Kind> seen;
            for (const Arrival& arrival : rig.arrivals)
                if (arrival.keyCode == benchKeys[gesture.key].keyCode && arrival.at >= from && arrival.at < until)
                    seen.push_back(arrival.kind);
            const auto wanted = expected(press, gap);
            doubles += std::count(wanted.begin(), wanted.end(), Kind::doubleTap) > 0 ? 1 : 0;
            near += isNear ? 1 : 0;
            if (seen != wanted)
                ++(isNear ? misreadNear : misreadClear);
        }
        state.counters["gestures"] = double(gestures.size());
        state.counters["double_taps"] = double(doubles);
        state.counters["near"] = double(near);
        state.counters["misread_near"] = double(misreadNear);
        state.counters["misread_clear"] = double(misreadClear);
        state.counters["near_misread_rate"] = near > 0 ? double(misreadNear) / double(near) : 0;
        state.SetIterationTime(double(sentAt[order.back()] - *origin) / 1e9);
    }
}
BENCHMARK(BM_GesturesUnderJitter)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
