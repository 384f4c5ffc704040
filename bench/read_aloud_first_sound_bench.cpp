// Timed on scripts/headless-desktop: the read-aloud shortcut pressed with XTest over a GTK3
// window's selected sentence, to the first sound of the system voice on the null sink's monitor,
// through the real executable signed in at the loopback identity stand-in. Each iteration is one
// press; the reading is let run out before the next. Reports the median and p95 in ms.
#include "vorela_ai_assistant/app/tests/read_aloud_desktop.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void BM_ReadShortcutToFirstSound(benchmark::State& state)
{
    // The executable and this process share private user folders.
    QTemporaryDir root;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = root.filePath(QString::fromLatin1(var));
        QDir().mkpath(folder);
        ::setenv(var, folder.toLocal8Bit().constData(), 1);
    }
    if (!Platform::Accessibility::testing::setAccessibilityEnabled(true)) {
        state.SkipWithError("no accessibility bus: run inside scripts/headless-desktop");
        return;
    }
    Desktop desktop;
    const SignedInUser user;
    Monitor monitor;
    GtkTarget target;
    Application vorela;
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    if (!desktop.start() || !user.stored() || !monitor.start() || !target.start(sentence, 0, int(sentence.size()))
        || !vorela.start(applicationEnvironment(user)) || !vorela.waitUntilReady() || !focusWindow(target.window())) {
        state.SkipWithError("the desktop, the target or the executable did not start");
        return;
    }
    Keyboard keyboard;
    // The first reading connects to the sound server and starts the synthesizer: not counted.
    if (!monitor.waitForSound(keyboard.tapWithAlt(Shortcut::read), 15s)) {
        state.SkipWithError("the first reading was not heard");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        while (!monitor.silentFor(700ms)) {
        }
        const auto pressed = keyboard.tapWithAlt(Shortcut::read);
        const auto heard = monitor.waitForSound(pressed, 15s);
        if (!heard) {
            state.SkipWithError("a reading was not heard");
            break;
        }
        const double seconds = std::chrono::duration<double>(*heard - pressed).count();
        samples.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
    }
    vorela.quit();
    if (samples.empty())
        return;
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}
BENCHMARK(BM_ReadShortcutToFirstSound)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
