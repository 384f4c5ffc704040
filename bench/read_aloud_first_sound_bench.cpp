// Timed on scripts/headless-desktop: the read-aloud shortcut pressed with XTest over a GTK3
// window's or a Chromium page's selected sentence, to the first sound of the system voice on the
// null sink's monitor, through the real executable signed in at the loopback identity stand-in.
// Rows: later presses (the reading let run out before the next), the first press after the
// executable starts (a new executable each time), the pause shortcut to silence on the sink, and
// a reading after its player's windows were released, to its sound and to the player on screen,
// and the screenshot shortcut to its capture overlay on screen.
// Beside them, the same shortcut on bare tools (later presses and the first after a start), and
// presses held or cut into by another shortcut, which read nothing while they last.
// Each reports the median and p95 in ms. On the Wayland desktop (scripts/bench runs this program
// there too) one row: the read shortcut (Ctrl+Alt+A through the RemoteDesktop portal) over a GTK3
// entry's selection (made with Shift+Home), to the first sound, beside the X11 row of the same road.
#include "process_status.h"
#include "signed_in_desktop.h"
#include "vorela_ai_assistant/app/tests/read_aloud_desktop.h"
#include "vorela_ai_assistant/app/tests/wayland_desktop.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>
#include <vector>

// Last: Xlib's macros would break the Qt headers.
#include "x11_windows.h"

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;

using bench::report;
using bench::signedInUser;

enum class TargetKind { gtk3, chromium };

// The window holding the selection, focused.
class Target
{
public:
    bool start(TargetKind kind, const QString& sentence)
    {
        if (kind == TargetKind::gtk3) {
            if (!m_gtk.start(sentence, 0, int(sentence.size())))
                return false;
            m_window = m_gtk.window();
        } else {
            if (!m_chromium.start(sentence))
                return false;
            m_window = m_chromium.window();
        }
        return focusWindow(m_window);
    }
    bool focus() const { return focusWindow(m_window); }

private:
    GtkTarget m_gtk;
    ChromiumPage m_chromium;
    QString m_window;
};

// The window manager, the monitor and the target of one row.
struct ReadingDesktop
{
    // Empty when all started, else what did not.
    const char* start(TargetKind kind, const QString& sentence)
    {
        if (!user.stored())
            return "the user was not signed in";
        if (!desktop.start())
            return "the window manager did not start";
        if (!monitor.start())
            return "the monitor recorder did not start";
        if (!target.start(kind, sentence))
            return "the target did not start";
        return nullptr;
    }

    const SignedInUser& user = signedInUser();
    Desktop desktop;
    Monitor monitor;
    Target target;
};

// Starts the executable and waits until its shortcuts listen, with the target focused.
const char* startApplication(Application& vorela, const ReadingDesktop& world)
{
    if (!vorela.start(applicationEnvironment(world.user)))
        return "the executable did not start";
    if (!vorela.waitUntilReady()) {
        std::fprintf(stderr, "%s\n", vorela.output().right(1500).constData());
        return "the executable did not get ready";
    }
    if (!world.target.focus())
        return "the target did not get the focus back";
    return nullptr;
}

bool started(benchmark::State& state, const char* failure)
{
    if (!failure)
        return true;
    state.SkipWithError(failure);
    return false;
}

bool accessibilityOn(benchmark::State& state)
{
    if (inWaylandDesktop()) {
        state.SkipWithError("an X11 row: on the Wayland desktop only the Wayland row runs");
        return false;
    }
    // The flag is kept in the user's settings: the executable's folders first.
    signedInUser();
    if (Platform::Accessibility::testing::setAccessibilityEnabled(true))
        return true;
    state.SkipWithError("no accessibility bus: run inside scripts/headless-desktop");
    return false;
}

const QString& sentence()
{
    static const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    return text;
}

// Presses the read shortcut and times it to the first sound, in seconds; none when unheard.
std::optional<double> pressToFirstSound(Keyboard& keyboard, Monitor& monitor)
{
    const auto pressed = keyboard.tapWithAlt(Shortcut::read);
    const auto heard = monitor.waitForSound(pressed, 15s);
    if (!heard)
        return std::nullopt;
    return std::chrono::duration<double>(*heard - pressed).count();
}

void record(benchmark::State& state, std::vector<double>& samples, double seconds)
{
    samples.push_back(seconds * 1000);
    state.SetIterationTime(std::max(seconds, 0.0));
}

// A second after the start, the first reading (the first-press row's) not counted, then one press
// an iteration, each once the reading before ran out; the times to the first sound, in ms.
std::vector<double> timeLaterPresses(benchmark::State& state, Monitor& monitor)
{
    Keyboard keyboard;
    // A page's tree reaches the accessibility bus a while after the executable is ready.
    settle(1s);
    std::vector<double> samples;
    if (!monitor.waitForSound(keyboard.tapWithAlt(Shortcut::read), 15s)) {
        state.SkipWithError("the first reading was not heard");
        return samples;
    }
    for (auto _ : state) {
        while (!monitor.silentFor(700ms)) {
        }
        const std::optional<double> seconds = pressToFirstSound(keyboard, monitor);
        if (!seconds) {
            state.SkipWithError("a reading was not heard");
            break;
        }
        record(state, samples, *seconds);
    }
    return samples;
}

void BM_ReadShortcutToFirstSound(benchmark::State& state, TargetKind kind)
{
    if (!accessibilityOn(state))
        return;
    ReadingDesktop world;
    Application vorela;
    if (!started(state, world.start(kind, sentence())) || !started(state, startApplication(vorela, world)))
        return;
    const std::vector<double> samples = timeLaterPresses(state, world.monitor);
    vorela.quit();
    report(state, samples);
}
BENCHMARK_CAPTURE(BM_ReadShortcutToFirstSound, gtk3, TargetKind::gtk3)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadShortcutToFirstSound, chromium, TargetKind::chromium)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first row's road on the Wayland desktop: the shortcut through the desktop's portals.
void BM_ReadShortcutToFirstSoundOnWayland(benchmark::State& state)
{
    if (!inWaylandDesktop()) {
        state.SkipWithError("needs scripts/headless-desktop --wayland (scripts/bench runs it there)");
        return;
    }
    const SignedInUser& user = signedInUser();
    WaylandSeat seat;
    const QString seatProblem = seat.start();
    if (!user.stored() || !Platform::Accessibility::testing::setAccessibilityEnabled(true) || !seatProblem.isEmpty()) {
        state.SkipWithError(seatProblem.isEmpty() ? "no signed-in user or accessibility bus" : qPrintable(seatProblem));
        return;
    }
    Monitor monitor;
    Application vorela;
    if (!monitor.start() || !vorela.start(applicationEnvironment(user)) || !vorela.waitUntilReady()) {
        state.SkipWithError("the monitor or the executable did not start");
        return;
    }
    WaylandField target(seat);
    if (!target.start(
            QStringLiteral("Reading target"),
            {QStringLiteral("--text"), sentence(), QStringLiteral("--caret"), QString::number(sentence().size())})) {
        state.SkipWithError("the target did not become active");
        return;
    }
    seat.selectToLineStart();
    // The first reading (the desktop binds the shortcuts a moment after the executable listens)
    // is the first-press row's: not counted here.
    bool heard = false;
    for (int press = 0; press < 3 && !heard; ++press)
        heard = monitor.waitForSound(seat.tapChord(WaylandChord::read), 8s).has_value();
    if (!heard) {
        std::fprintf(stderr, "%s\n", vorela.ownLogs().right(6000).constData());
        state.SkipWithError("the first reading was not heard");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        while (!monitor.silentFor(700ms)) {
        }
        const auto pressed = seat.tapChord(WaylandChord::read);
        const auto sounded = monitor.waitForSound(pressed, 15s);
        if (!sounded) {
            std::fprintf(stderr, "%s\n", vorela.ownLogs().right(6000).constData());
            state.SkipWithError("a reading was not heard");
            break;
        }
        record(state, samples, std::chrono::duration<double>(*sounded - pressed).count());
    }
    vorela.quit();
    report(state, samples);
}
BENCHMARK(BM_ReadShortcutToFirstSoundOnWayland)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first press after the executable is ready, a second after: everything the first reading
// makes (the sound server's connection, the synthesizer, the player windows) is made then.
// A second after a start, the first press timed to its sound, let run out; false when unheard.
bool timeTheFirstPress(benchmark::State& state, Keyboard& keyboard, Monitor& monitor, std::vector<double>& samples)
{
    settle(1s);
    while (!monitor.silentFor(300ms)) {
    }
    const std::optional<double> seconds = pressToFirstSound(keyboard, monitor);
    if (!seconds) {
        state.SkipWithError("the first reading was not heard");
        return false;
    }
    record(state, samples, *seconds);
    while (!monitor.silentFor(700ms)) {
    }
    return true;
}

void BM_FirstReadAfterStart(benchmark::State& state, TargetKind kind)
{
    if (!accessibilityOn(state))
        return;
    ReadingDesktop world;
    if (!started(state, world.start(kind, sentence())))
        return;
    Keyboard keyboard;
    std::vector<double> samples;
    for (auto _ : state) {
        Application vorela;
        if (!started(state, startApplication(vorela, world)))
            break;
        if (!timeTheFirstPress(state, keyboard, world.monitor, samples))
            break;
        vorela.quit();
    }
    report(state, samples);
}
BENCHMARK_CAPTURE(BM_FirstReadAfterStart, gtk3, TargetKind::gtk3)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstReadAfterStart, chromium, TargetKind::chromium)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The bare tools' read shortcut (bench/bare_read_aloud.cpp: at the key's press the pipeline
// `xclip -o -selection primary | espeak-ng | pacat`; for the page, whose script's selection never
// reaches PRIMARY, Ctrl+C and the clipboard at the key's release; /warm: PRIMARY and an espeak-ng
// kept loaded in one process, the floor under it) over the same targets, to the same first sound: the
// stand-in the rows above are set beside, run in the same program.
class BareTools
{
public:
    ~BareTools()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    // `mode`: empty, "--warm" or "--copy".
    bool start(const QString& mode)
    {
        m_process.start(QStringLiteral(VORELA_BARE_READ_ALOUD), mode.isEmpty() ? QStringList{} : QStringList{mode});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray said;
        for (int wait = 0; wait < 100 && !said.contains("bare.ready"); ++wait) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
        }
        return said.contains("bare.ready");
    }

private:
    QProcess m_process;
};

QString bareMode(TargetKind kind, bool warm)
{
    if (warm)
        return QStringLiteral("--warm");
    return kind == TargetKind::chromium ? QStringLiteral("--copy") : QString();
}

void BM_BareToolsShortcutToFirstSound(benchmark::State& state, TargetKind kind, bool warm)
{
    if (!accessibilityOn(state))
        return;
    ReadingDesktop world;
    BareTools bare;
    if (!started(state, world.start(kind, sentence())) || !bare.start(bareMode(kind, warm)) || !world.target.focus()) {
        state.SkipWithError("the bare tools did not start");
        return;
    }
    report(state, timeLaterPresses(state, world.monitor));
}
BENCHMARK_CAPTURE(BM_BareToolsShortcutToFirstSound, gtk3, TargetKind::gtk3, false)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareToolsShortcutToFirstSound, chromium, TargetKind::chromium, false)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareToolsShortcutToFirstSound, gtk3_warm, TargetKind::gtk3, true)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The bare tools started afresh before each press, a second before it, as the first-press row.
void BM_BareToolsFirstPressAfterStart(benchmark::State& state, TargetKind kind)
{
    if (!accessibilityOn(state))
        return;
    ReadingDesktop world;
    if (!started(state, world.start(kind, sentence())))
        return;
    Keyboard keyboard;
    std::vector<double> samples;
    for (auto _ : state) {
        BareTools bare;
        if (!bare.start(bareMode(kind, false)) || !world.target.focus()) {
            state.SkipWithError("the bare tools did not start");
            break;
        }
        if (!timeTheFirstPress(state, keyboard, world.monitor, samples))
            break;
    }
    report(state, samples);
}
BENCHMARK_CAPTURE(BM_BareToolsFirstPressAfterStart, gtk3, TargetKind::gtk3)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareToolsFirstPressAfterStart, chromium, TargetKind::chromium)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Presses that read nothing while they last: the read combination held 1.5 s (/0), or with
// another shortcut (the slower key) tapped while it is down (/1). Counts the presses heard within
// 1 s of the press and the listening rows stored by then (both goal 0); a held combination reads
// on its release, which is let run out before the next press.
void BM_ReadShortcutHeldOrCancelled(benchmark::State& state)
{
    if (!accessibilityOn(state))
        return;
    const bool cancelled = state.range(0) == 1;
    ReadingDesktop world;
    Application vorela;
    if (!started(state, world.start(TargetKind::gtk3, sentence())) || !started(state, startApplication(vorela, world)))
        return;
    Keyboard keyboard;
    settle(1s);
    double heard = 0;
    double stored = 0;
    for (auto _ : state) {
        while (!world.monitor.silentFor(700ms)) {
        }
        const qsizetype before = listeningSessionTexts(vorela.dataHome()).size();
        const auto pressed = keyboard.pressWithAlt(Shortcut::read);
        if (cancelled) {
            QThread::msleep(100);
            keyboard.tap(Shortcut::slower);
            keyboard.releaseWithAlt(Shortcut::read);
        }
        if (world.monitor.waitForSound(pressed, 1s))
            heard += 1;
        stored += double(listeningSessionTexts(vorela.dataHome()).size() - before);
        if (!cancelled)
            keyboard.releaseWithAlt(Shortcut::read);
        state.SetIterationTime(1.0);
    }
    vorela.quit();
    state.counters["heard_within_1s"] = heard;
    state.counters["rows_stored"] = stored;
}
BENCHMARK(BM_ReadShortcutHeldOrCancelled)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

// The screenshot shortcut tapped (Left Alt, 40 ms, X down, the moment timed, 40 ms, X up) to the
// capture overlay mapped on the display, then Escape, the tool let end before the next press.
class MapWatch
{
public:
    MapWatch() : m_display(bench::openWalkDisplay())
    {
        if (!m_display)
            return;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~MapWatch()
    {
        if (m_display)
            bench::closeWalkDisplay(m_display);
    }
    bool usable() const { return m_display != nullptr; }
    // Events that came before: a window mapped earlier is not this press's.
    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }
    // When a window titled `title` mapped, within `timeout` of now; none when none did.
    std::optional<Monitor::Clock::time_point> waitForMapped(const char* title, std::chrono::milliseconds timeout)
    {
        const auto deadline = Monitor::Clock::now() + timeout;
        while (Monitor::Clock::now() < deadline) {
            if (!XPending(m_display)) {
                std::this_thread::sleep_for(500us);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != MapNotify)
                continue;
            const auto mapped = Monitor::Clock::now();
            char* name = nullptr;
            const bool titled = XFetchName(m_display, event.xmap.window, &name) && name
                && std::strcmp(name, title) == 0;
            if (name)
                XFree(name);
            if (titled)
                return mapped;
        }
        return std::nullopt;
    }

private:
    Display* m_display;
};

// What a screenshot row drives: the desktop, the program, a watch of the display and the keys.
struct ScreenshotRow
{
    // False with the row skipped.
    bool start(benchmark::State& state)
    {
        if (!accessibilityOn(state))
            return false;
        if (!started(state, world.start(TargetKind::gtk3, sentence()))
            || !started(state, startApplication(vorela, world)))
            return false;
        if (watch.usable())
            return true;
        state.SkipWithError("no display to watch");
        return false;
    }
    // The shortcut tapped (the time just before its key went down in `pressed`) until the
    // overlay maps; when it did, or nothing with the row skipped.
    std::optional<Monitor::Clock::time_point> tapUntilShown(benchmark::State& state,
                                                            Monitor::Clock::time_point* pressed = nullptr)
    {
        watch.drain();
        const auto down = keyboard.tapWithAlt(Shortcut::screenshot);
        if (pressed)
            *pressed = down;
        const auto shown = watch.waitForMapped("Vorela screen capture", 10s);
        if (!shown)
            state.SkipWithError("the overlay was not shown");
        return shown;
    }

    ReadingDesktop world;
    Application vorela;
    MapWatch watch;
    Keyboard keyboard;
};

void BM_ScreenshotShortcutToOverlayShown(benchmark::State& state)
{
    ScreenshotRow row;
    if (!row.start(state))
        return;
    settle(1s);
    std::vector<double> samples;
    for (auto _ : state) {
        Monitor::Clock::time_point pressed;
        const auto shown = row.tapUntilShown(state, &pressed);
        if (!shown)
            break;
        record(state, samples, std::chrono::duration<double>(*shown - pressed).count());
        settle(200ms);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        settle(800ms);
        row.world.target.focus();
    }
    row.vorela.quit();
    report(state, samples);
}
BENCHMARK(BM_ScreenshotShortcutToOverlayShown)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pause shortcut at a random moment of a reading, from the key's release (the shortcut acts
// on it) to the end of the last sound on the sink's monitor.
void BM_PauseKeyToSilence(benchmark::State& state)
{
    if (!accessibilityOn(state))
        return;
    ReadingDesktop world;
    Application vorela;
    const QString text = QStringLiteral("Pack my box with five dozen liquor jugs, then read the whole list again "
                                        "slowly, one careful word after another, until the end.");
    if (!started(state, world.start(TargetKind::gtk3, text)) || !started(state, startApplication(vorela, world)))
        return;
    Keyboard keyboard;
    std::mt19937 random(28);
    std::uniform_int_distribution<int> into(250, 1200);
    std::vector<double> samples;
    for (auto _ : state) {
        while (!world.monitor.silentFor(700ms)) {
        }
        if (!world.monitor.waitForSound(keyboard.tapWithAlt(Shortcut::read), 15s)) {
            state.SkipWithError("a reading was not heard");
            break;
        }
        settle(std::chrono::milliseconds(into(random)));
        Monitor::Clock::time_point released;
        keyboard.tapWithAlt(Shortcut::pause, &released);
        const auto end = world.monitor.lastSoundIn(released - 100ms, 1500ms);
        if (end && *end > released + 1s) {
            state.SkipWithError("the reading went on after the pause");
            break;
        }
        // Below zero when the monitor's time line, a sink latency ahead of what is heard, shows
        // the silence before this process has seen its key go up.
        record(state, samples, end ? std::chrono::duration<double>(*end - released).count() : 0.0);
        // Resumed and let run out, so the next press starts from an idle player.
        keyboard.tapWithAlt(Shortcut::pause);
    }
    vorela.quit();
    report(state, samples);
}
BENCHMARK(BM_PauseKeyToSilence)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory (VmRSS, MB), its anonymous part (RssAnon: what no file holds) and thread count
// of the executable from /proc.
struct ProcessStatus
{
    double residentMb = 0;
    double anonymousMb = 0;
    int threads = 0;
};

ProcessStatus processStatus(qint64 pid)
{
    ProcessStatus status;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return status;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "VmRSS:")
            status.residentMb = fields[1].toDouble() / 1024;
        else if (fields[0] == "RssAnon:")
            status.anonymousMb = fields[1].toDouble() / 1024;
        else if (fields[0] == "Threads:")
            status.threads = fields[1].toInt();
    }
    return status;
}

// The executable signed in over a GTK3 window's selected sentence, focused; false (the row
// skipped) when any of it did not start.
bool startedOverGtk3(benchmark::State& state, ReadingDesktop& world, Application& vorela)
{
    return accessibilityOn(state) && started(state, world.start(TargetKind::gtk3, sentence()))
        && started(state, startApplication(vorela, world));
}

// The executable's memory and threads now, its threads by name to standard error.
ProcessStatus sampled(Application& vorela, const char* when)
{
    const ProcessStatus status = processStatus(vorela.processId());
    printThreadNames(vorela.processId(), when);
    return status;
}

void count(benchmark::State& state, const std::string& row, const ProcessStatus& status)
{
    state.counters[row + "_rss_mb"] = status.residentMb;
    state.counters[row + "_anon_mb"] = status.anonymousMb;
    state.counters[row + "_threads"] = status.threads;
}

// The read shortcut pressed, its sound heard and let run out; false when unheard.
bool readToTheEnd(Keyboard& keyboard, Monitor& monitor)
{
    if (!monitor.waitForSound(keyboard.tapWithAlt(Shortcut::read), 15s))
        return false;
    while (!monitor.silentFor(700ms)) {
    }
    return true;
}

// What the running executable holds idle after start, right after its first reading, and once
// the player has hidden itself and the reading's helpers have had time to end.
void BM_ResidentMemoryAroundTheFirstReading(benchmark::State& state)
{
    ReadingDesktop world;
    Application vorela;
    if (!startedOverGtk3(state, world, vorela))
        return;
    Keyboard keyboard;
    for (auto _ : state) {
        settle(3s);
        const ProcessStatus idle = sampled(vorela, "idle");
        if (!readToTheEnd(keyboard, world.monitor)) {
            state.SkipWithError("the reading was not heard");
            break;
        }
        const ProcessStatus afterReading = sampled(vorela, "after the reading");
        // The player hides 5 s after the reading by default.
        settle(20s);
        const ProcessStatus later = sampled(vorela, "later");
        count(state, "idle", idle);
        count(state, "read", afterReading);
        count(state, "later", later);
    }
    vorela.quit();
}
BENCHMARK(BM_ResidentMemoryAroundTheFirstReading)->Iterations(1)->Unit(benchmark::kSecond);

// The tray program a user keeps all day: the main window closed, idle, then ten readings of the
// selection, each let run out, and the player hidden again. Both figures are taken 45 s after the
// last window went (the closed main window, the hidden player): past the release of the code
// pages 30 s after the heap a window freed went back, so they compare the same state.
void BM_ResidentMemoryAfterTenReadingsWithTheWindowClosed(benchmark::State& state)
{
    ReadingDesktop world;
    Application vorela;
    if (!startedOverGtk3(state, world, vorela))
        return;
    Keyboard keyboard;
    for (auto _ : state) {
        settle(3s);
        if (!bench::closeMainWindow()) {
            state.SkipWithError("no main window to close");
            break;
        }
        settle(45s);
        const ProcessStatus idle = sampled(vorela, "idle, window closed");
        int heard = 0;
        for (int i = 0; i < 10; ++i) {
            world.target.focus();
            if (!readToTheEnd(keyboard, world.monitor))
                break;
            ++heard;
        }
        if (heard < 10) {
            state.SkipWithError("a reading was not heard");
            break;
        }
        // The player hides 5 s after the last reading by default, its heap going back 1 s later.
        settle(51s);
        const ProcessStatus after = sampled(vorela, "after ten readings");
        count(state, "idle", idle);
        count(state, "after", after);
        state.counters["growth_mb"] = after.residentMb - idle.residentMb;
        state.counters["anon_growth_mb"] = after.anonymousMb - idle.anonymousMb;
    }
    vorela.quit();
}
BENCHMARK(BM_ResidentMemoryAfterTenReadingsWithTheWindowClosed)->Iterations(1)->Unit(benchmark::kSecond);

// A reading after its player's windows were let go (the player hides 5 s after a reading by
// default and a finished reading's windows go with it) and the reading's idle queues ended their
// threads (10 s without a job), the argument's seconds after the last: the press to the first
// sound, and to the player's window viewable again (polled every 2 ms; the poll starts once the
// tap, 60 ms after the press, ends). At 45 s the program has also handed back its code pages (30 s
// after the player's heap went): the first use after a quiet spell.
void BM_ReadingAfterThePlayerWasReleased(benchmark::State& state)
{
    const auto quiet = std::chrono::seconds(state.range(0));
    ReadingDesktop world;
    Application vorela;
    if (!startedOverGtk3(state, world, vorela))
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    // Windows of other clients come and go during a walk: a miss, not the end of the run.
    const XErrorHandler previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto playerShown = [display] {
        return bench::windowTitled(display, DefaultRootWindow(display), "Read aloud player", 0) != 0;
    };
    Keyboard keyboard;
    settle(3s);
    bench::closeMainWindow();
    // The run's first reading makes what every later one keeps (the sound server's connection,
    // the synthesizer).
    if (!readToTheEnd(keyboard, world.monitor)) {
        state.SkipWithError("the first reading was not heard");
        XCloseDisplay(display);
        XSetErrorHandler(previousHandler);
        return;
    }
    std::vector<double> shown;
    std::vector<double> sounded;
    double residentMb = 0;
    for (auto _ : state) {
        // Hidden and released 5 s after the reading, its freed heap handed back a second later;
        // the word tables' and the system voice's threads end 10 s after the reading, the Dock
        // tracking's 10 s after the hide.
        settle(quiet);
        residentMb += processStatus(vorela.processId()).residentMb;
        if (playerShown()) {
            state.SkipWithError("the player was still shown");
            break;
        }
        world.target.focus();
        const auto pressed = keyboard.tapWithAlt(Shortcut::read);
        std::optional<Monitor::Clock::time_point> onScreen;
        while (!onScreen && Monitor::Clock::now() < pressed + 5s) {
            if (playerShown())
                onScreen = Monitor::Clock::now();
            else
                std::this_thread::sleep_for(2ms);
        }
        const auto heard = world.monitor.waitForSound(pressed, 15s);
        if (!heard || !onScreen) {
            state.SkipWithError(heard ? "the player did not show" : "a reading was not heard");
            break;
        }
        record(state, shown, std::chrono::duration<double>(*onScreen - pressed).count());
        sounded.push_back(std::chrono::duration<double, std::milli>(*heard - pressed).count());
        while (!world.monitor.silentFor(700ms)) {
        }
    }
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
    vorela.quit();
    report(state, shown);
    if (!sounded.empty()) {
        state.counters["sound_median_ms"] = bench::percentile(sounded, 0.5);
        state.counters["sound_p95_ms"] = bench::percentile(sounded, 0.95);
        state.counters["rss_before_press_mb"] = residentMb / double(sounded.size());
    }
}
BENCHMARK(BM_ReadingAfterThePlayerWasReleased)->Arg(16)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingAfterThePlayerWasReleased)->Arg(45)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The screenshot road as a user takes it: the shortcut tapped over a picture of one line, the
// overlay shown, a drag over the line, and from the pointer's release (the moment timed, just
// before it) to the reading's first sound on the sink. Captures follow each other `range(0)`
// seconds apart: 6, a few in a row, or 35, past the 30 s after which the text engine is let go.
// The run's first capture is `first_ms`; the later ones give the median and p95.
void BM_ScreenshotMouseUpToFirstSound(benchmark::State& state)
{
    ScreenshotRow row;
    if (!row.start(state))
        return;
    TextPicture picture;
    if (!picture.start(QStringLiteral("Read this line aloud please"))) {
        state.SkipWithError("the picture did not show");
        return;
    }
    settle(1s);
    std::vector<double> samples;
    std::optional<double> first;
    for (auto _ : state) {
        focusWindow(picture.window());
        if (!row.tapUntilShown(state))
            break;
        settle(500ms);
        const QPoint origin = picture.origin();
        const auto released = drag(origin + QPoint(5, 20), origin + QPoint(890, 130));
        const std::optional<Monitor::Clock::time_point> heard = row.world.monitor.waitForSound(released, 10s);
        if (!heard) {
            std::fprintf(stderr, "%s\n", row.vorela.logs().right(3000).constData());
            state.SkipWithError("nothing reached the sink");
            break;
        }
        const double seconds = std::chrono::duration<double>(*heard - released).count();
        if (!first)
            first = seconds * 1000;
        else
            samples.push_back(seconds * 1000);
        state.SetIterationTime(std::max(seconds, 0.0));
        // The line read out, and the time between captures gone by.
        settle(std::chrono::seconds(state.range(0)) - 500ms);
    }
    row.vorela.quit();
    report(state, samples);
    if (first)
        state.counters["first_ms"] = *first;
}
BENCHMARK(BM_ScreenshotMouseUpToFirstSound)
    ->ArgName("apart_s")
    ->Arg(6)
    ->Arg(35)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
