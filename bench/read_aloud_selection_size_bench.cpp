// Timed on scripts/headless-desktop, through the real executable signed in at the loopback
// identity stand-in, from the XTest press of the read-aloud shortcut to the first sound on the
// null sink's monitor (recorded throughout, so the sink never sleeps):
// - the default voice of a development build: every press reads a text other than the last one,
//   so each reading asks the cloud voice first (refused by the build's local address) and falls
//   back to the system voice;
// - a 1 KB, 100 KB and 1 MB selection in a GTK3 text view, made before the view shows (GTK then
//   leaves PRIMARY unowned) and once it shows, as a user makes one (PRIMARY holds it);
// - the first press after 60 s without a reading, against the warm presses around it.
// Each reports the median and p95 in ms.
#include "latencies.h"
#include "spoken_prose.h"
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

// One timed press: its latency kept and given as the iteration's time; a reading not heard ends
// the run.
bool timed(benchmark::State& state, bench::Latencies& samples, const std::optional<double>& latency)
{
    if (!latency) {
        state.SkipWithError("a reading was not heard");
        return false;
    }
    samples.add(*latency);
    state.SetIterationTime(*latency / 1000);
    return true;
}

// A GTK3 text view with a file's whole text selected, focused.
class TextViewTarget
{
public:
    ~TextViewTarget() { stopProcess(m_process); }

    // `selectWhenShown`: the text is selected once the window is mapped, so PRIMARY holds it.
    bool start(const QString& text, bool selectWhenShown = false)
    {
        QFile file(m_folder.filePath(QStringLiteral("selection.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return false;
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral("--title"), QStringLiteral("Large selection"), QStringLiteral("--file"),
                                 file.fileName()};
        if (selectWhenShown)
            arguments << QStringLiteral("--select-when-shown") << QStringLiteral("1");
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_VIEW_TARGET), arguments);
        m_window = announcedWindow(m_process, 60s);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString window() const { return m_window; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_window;
};

// One signed-in user of one identity stand-in for the whole process, in its own user folders;
// made on first use and never destroyed.
const SignedInUser& signedInUser()
{
    static const UserFolders* const folders = new UserFolders;
    static const SignedInUser* const user = new SignedInUser;
    Q_UNUSED(folders);
    return *user;
}

// The desktop, the monitor and the running executable.
struct Session
{
    Desktop desktop;
    const SignedInUser& user = signedInUser();
    Monitor monitor;
    Application vorela;
    Keyboard keyboard;

    bool start() { return desktop.start() && user.stored() && monitor.start(); }
    bool launch() { return vorela.start(applicationEnvironment(user)) && vorela.waitUntilReady(); }

    // One press after the last reading ran out; the time to its first sound in ms.
    std::optional<double> press()
    {
        while (!monitor.silentFor(700ms)) {
        }
        const auto pressed = keyboard.tapWithAlt(Shortcut::read);
        const auto heard = monitor.waitForSound(pressed, 15s);
        if (!heard)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*heard - pressed).count();
    }
};

bool accessibilityOn(benchmark::State& state)
{
    if (Platform::Accessibility::testing::setAccessibilityEnabled(true))
        return true;
    state.SkipWithError("no accessibility bus: run inside scripts/headless-desktop");
    return false;
}

// Two text views with different sentences, focused in turn: no press reads the text of the last.
void BM_DefaultVoiceKeyToFirstSound(benchmark::State& state)
{
    if (!accessibilityOn(state))
        return;
    Session session;
    TextViewTarget first;
    TextViewTarget second;
    if (!session.start() || !first.start(QStringLiteral("The quick brown fox jumps over the lazy dog."))
        || !second.start(QStringLiteral("Seven small boats sailed slowly toward the harbour.")) || !session.launch()) {
        state.SkipWithError("the desktop, the targets or the executable did not start");
        return;
    }
    // The first reading connects to the sound server and starts the synthesizer: not counted.
    if (!focusWindow(first.window()) || !session.press()) {
        state.SkipWithError("the first reading was not heard");
        return;
    }
    bench::Latencies samples;
    bool useSecond = true;
    for (auto _ : state) {
        if (!focusWindow((useSecond ? second : first).window())) {
            state.SkipWithError("a target did not take the focus");
            break;
        }
        useSecond = !useSecond;
        if (!timed(state, samples, session.press()))
            break;
    }
    session.vorela.quit();
    samples.report(state, "");
}
BENCHMARK(BM_DefaultVoiceKeyToFirstSound)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first reading of each start of the executable, in the default voice: a new start per
// iteration, its first press timed.
void BM_DefaultVoiceFirstPressAfterStart(benchmark::State& state)
{
    if (!accessibilityOn(state))
        return;
    Session session;
    TextViewTarget target;
    if (!session.start() || !target.start(QStringLiteral("The quick brown fox jumps over the lazy dog."))) {
        state.SkipWithError("the desktop or the target did not start");
        return;
    }
    bench::Latencies samples;
    for (auto _ : state) {
        Application vorela;
        if (!vorela.start(applicationEnvironment(session.user)) || !vorela.waitUntilReady()
            || !focusWindow(target.window())) {
            state.SkipWithError("the executable did not start");
            break;
        }
        const std::optional<double> latency = session.press();
        vorela.quit();
        if (!timed(state, samples, latency))
            break;
    }
    samples.report(state, "");
}
BENCHMARK(BM_DefaultVoiceFirstPressAfterStart)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// The selection's size in bytes of prose as the first argument; the second 1 when the selection
// is made once the view shows (PRIMARY), 0 when before (no PRIMARY).
void BM_SelectionSizeKeyToFirstSound(benchmark::State& state)
{
    if (!accessibilityOn(state))
        return;
    Session session;
    TextViewTarget target;
    const QString text = bench::spokenProseOfAtLeast(state.range(0)).left(state.range(0));
    if (!session.start() || !target.start(text, state.range(1) != 0) || !session.launch()) {
        state.SkipWithError("the desktop, the target or the executable did not start");
        return;
    }
    // A long reading would not run out: each is paused once heard.
    if (!focusWindow(target.window()) || !session.press()) {
        state.SkipWithError("the first reading was not heard");
        return;
    }
    session.keyboard.tapWithAlt(Shortcut::pause);
    bench::Latencies samples;
    for (auto _ : state) {
        const std::optional<double> latency = session.press();
        session.keyboard.tapWithAlt(Shortcut::pause);
        if (!timed(state, samples, latency))
            break;
    }
    session.vorela.quit();
    samples.report(state, "");
}
BENCHMARK(BM_SelectionSizeKeyToFirstSound)
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each iteration: three warm presses, then 60 s without a reading, then the press timed.
void BM_FirstPressAfterIdle(benchmark::State& state)
{
    if (!accessibilityOn(state))
        return;
    Session session;
    GtkTarget target;
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    if (!session.start() || !target.start(sentence, 0, int(sentence.size())) || !session.launch()) {
        state.SkipWithError("the desktop, the target or the executable did not start");
        return;
    }
    if (!focusWindow(target.window()) || !session.press()) {
        state.SkipWithError("the first reading was not heard");
        return;
    }
    bench::Latencies warm;
    bench::Latencies idle;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            if (const std::optional<double> latency = session.press())
                warm.add(*latency);
        }
        while (!session.monitor.silentFor(700ms)) {
        }
        settle(60s);
        if (!timed(state, idle, session.press()))
            break;
    }
    session.vorela.quit();
    idle.report(state, "idle_");
    warm.report(state, "warm_");
    if (!idle.empty() && !warm.empty())
        state.counters["idle_over_warm"] = idle.percentile(0.5) / warm.percentile(0.5);
}
BENCHMARK(BM_FirstPressAfterIdle)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
