// The word highlight on the GTK3 and Qt 6 targets: one word step, advance() until the X server
// reports the highlight's new place (ConfigureNotify, seen by a connection of our own), the
// word's bounds read (GetRangeExtents on a worker) included; one word's bounds read by itself;
// the same step to the next frame of a compositing manager; the bounds of a 1,000-word pool; and
// the processor time of tracking a still word at 30 Hz.
#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"
#include "OverlayHighlightKit/ax_bridge.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "desktop_targets.h"
#include "latencies.h"
#include "word_highlight_vocabulary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <future>
#include <memory>
#include <optional>

namespace {

using namespace OverlayHighlightKit;
using namespace std::chrono_literals;

// One bus connection for the program, as the application has: bridges keep parts of it.
AccessibilityKit::AXProcessAccess& processAccess()
{
    static AccessibilityKit::AXProcessAccess* const access = AccessibilityKit::AXProcessAccess::makeSystem().release();
    return *access;
}

// The highlight shows only while its application's window is the active one: a window manager
// says which. One for the whole run.
bool windowManagerRuns(std::string& why)
{
    static QProcess* openbox = [] {
        auto* process = new QProcess;
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        process->waitForStarted(5000);
        QThread::msleep(1500);
        return process;
    }();
    if (openbox->state() != QProcess::Running) {
        why = "openbox did not start (scripts/bootstrap installs it)";
        return false;
    }
    return true;
}

// A target showing a text whose first eight words are selected, a bridge over it and those
// words located.
struct Located
{
    static qsizetype selectionEnd(const QString& text)
    {
        qsizetype end = 0;
        for (int word = 0; word < 8 && end >= 0; ++word)
            end = text.indexOf(QLatin1Char(' '), end + 1);
        return end < 0 ? text.size() : end;
    }

    Platform::Accessibility::testing::TextTarget target;
    std::shared_ptr<AXBridge> bridge;
    std::vector<WordInfo> words;

    bool start(bench::Toolkit toolkit, std::string& why,
               const QString& text = QStringLiteral("one two three four five six seven eight"))
    {
        // A Qt application asks the bus whether to expose itself only once, at its start.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        const auto address = bench::desktopBusAddress(why);
        if (!address || !windowManagerRuns(why))
            return false;
        if (!bench::startFocusedTarget(target, *address, toolkit,
                                       {QStringLiteral("--text"), text, QStringLiteral("--caret"), QStringLiteral("0"),
                                        QStringLiteral("--select-to"), QString::number(selectionEnd(text))},
                                       why))
            return false;
        processAccess().trustState()->setGranted(true);
        AXBridgeEnvironment environment = AXBridgeEnvironment::system(processAccess(), [] { return true; });
        const qint64 pid = target.processId();
        environment.runningProcesses = [pid](const QString&) { return std::vector<qint32>{qint32(pid)}; };
        bridge = std::async(std::launch::async, [&environment] {
                     return AXBridge::make(std::make_shared<PreviewTarget>(), environment);
                 }).get();
        const QDeadlineTimer deadline(15s);
        while (bridge && words.size() != 8 && !deadline.hasExpired())
            words = std::async(std::launch::async, [this] { return bridge->extractWords(); }).get();
        if (words.size() != 8) {
            why = "the target's selection was not located";
            return false;
        }
        const QDeadlineTimer active(5s);
        while (!bridge->isAppActive()) {
            if (active.hasExpired()) {
                why = "the target's window is not the active one";
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }
};

// The highlight's ConfigureNotify events, on a connection of our own.
class ConfigureWatch
{
public:
    explicit ConfigureWatch(WId window) : m_connection(xcb_connect(nullptr, nullptr)), m_window(xcb_window_t(window))
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~ConfigureWatch() { xcb_disconnect(m_connection); }
    ConfigureWatch(const ConfigureWatch&) = delete;
    ConfigureWatch& operator=(const ConfigureWatch&) = delete;

    bool usable() const { return xcb_connection_has_error(m_connection) == 0; }
    // Whether a ConfigureNotify of the window has arrived since the last call.
    bool configured()
    {
        bool seen = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY
                && reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == m_window)
                seen = true;
            free(event);
        }
        return seen;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
};

void wordStep(benchmark::State& state)
{
    std::string why;
    Located located;
    if (!located.start(bench::Toolkit(state.range(0)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    WordHighlightOverlayDependencies deps;
    WordHighlightOverlay overlay(located.bridge, deps);
    overlay.setWords(located.words);
    overlay.show();
    int applied = 0;
    QObject::connect(&overlay, &WordHighlightOverlay::layoutApplied, [&applied] { ++applied; });
    // The first placement maps the window; steps after it move it.
    overlay.advance();
    const QDeadlineTimer mapped(5s);
    while (applied == 0 && !mapped.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ConfigureWatch watch(overlay.highlightWindow().winId());
    if (!watch.usable()) {
        state.SkipWithError("no X connection of our own");
        return;
    }
    QCoreApplication::processEvents();
    watch.configured();
    bench::Latencies toPlacement;
    bench::Latencies toConfigure;
    for (auto _ : state) {
        applied = 0;
        QElapsedTimer clock;
        clock.start();
        overlay.advance();
        bool placed = false;
        const QDeadlineTimer deadline(2s);
        while (!watch.configured()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!placed && applied > 0) {
                placed = true;
                toPlacement.add(bench::millisecondsOf(clock));
            }
            if (deadline.hasExpired()) {
                state.SkipWithError("the highlight did not move");
                return;
            }
        }
        const double ms = bench::millisecondsOf(clock);
        if (!placed)
            toPlacement.add(ms);
        toConfigure.add(ms);
        state.SetIterationTime(ms / 1000);
    }
    toConfigure.report(state, "configure_");
    toPlacement.report(state, "placement_");
    overlay.hide();
}
BENCHMARK(wordStep)
    ->Arg(int(bench::Toolkit::gtk))
    ->Arg(int(bench::Toolkit::qt))
    ->ArgName("qt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// The compositor's repaints of the screen where the highlight was or is, on a connection of our
// own: xcompmgr draws into the root window, so a damage of the root there is its next frame.
class CompositedFrameWatch
{
public:
    CompositedFrameWatch() : m_display(XOpenDisplay(nullptr))
    {
        int error = 0;
        if (!m_display || !XDamageQueryExtension(m_display, &m_eventBase, &error))
            return;
        m_damage = XDamageCreate(m_display, DefaultRootWindow(m_display), XDamageReportRawRectangles);
        XSync(m_display, False);
    }
    ~CompositedFrameWatch()
    {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        if (m_display)
            XCloseDisplay(m_display);
    }
    CompositedFrameWatch(const CompositedFrameWatch&) = delete;
    CompositedFrameWatch& operator=(const CompositedFrameWatch&) = delete;

    bool usable() const { return m_damage != 0; }
    // Whether the root was repainted inside `area` since the last call (earlier damage dropped).
    bool repainted(const QRect& area)
    {
        bool seen = false;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != m_eventBase + XDamageNotify)
                continue;
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (QRect(damage.area.x, damage.area.y, damage.area.width, damage.area.height).intersects(area))
                seen = true;
        }
        return seen;
    }

private:
    Display* m_display;
    int m_eventBase = 0;
    Damage m_damage = 0;
};

// The word step under a compositing manager: advance() until the compositor has repainted the
// highlight's new place (its next composited frame).
void wordStepComposited(benchmark::State& state)
{
    QProcess compositor;
    compositor.setStandardOutputFile(QProcess::nullDevice());
    compositor.setStandardErrorFile(QProcess::nullDevice());
    compositor.start(QStringLiteral("xcompmgr"), {});
    const auto stop = qScopeGuard([&compositor] {
        compositor.terminate();
        compositor.waitForFinished(3000);
    });
    if (!compositor.waitForStarted(5000)) {
        state.SkipWithError("xcompmgr did not start (scripts/bootstrap installs it)");
        return;
    }
    QThread::msleep(500);
    std::string why;
    Located located;
    if (!located.start(bench::Toolkit(state.range(0)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    WordHighlightOverlayDependencies deps;
    WordHighlightOverlay overlay(located.bridge, deps);
    overlay.setWords(located.words);
    overlay.show();
    overlay.advance();
    CompositedFrameWatch frames;
    if (!frames.usable()) {
        state.SkipWithError("the X server has no damage extension");
        return;
    }
    const QDeadlineTimer mapped(5s);
    while (!overlay.highlightWindow().isVisible() && !mapped.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(200);
    QCoreApplication::processEvents();
    frames.repainted({});
    int applied = 0;
    QObject::connect(&overlay, &WordHighlightOverlay::layoutApplied, [&applied] { ++applied; });
    bench::Latencies toFrame;
    for (auto _ : state) {
        applied = 0;
        const QRect before = overlay.highlightWindow().geometry();
        QElapsedTimer clock;
        clock.start();
        overlay.advance();
        bool painted = false;
        std::optional<QRect> place;
        const QDeadlineTimer deadline(2s);
        while (!painted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!place && applied > 0) {
                // Repaints before the highlight moved are not its frame.
                place = overlay.highlightWindow().geometry().united(before);
                frames.repainted({});
            }
            painted = place && frames.repainted(*place);
            if (!painted && deadline.hasExpired()) {
                state.SkipWithError("the compositor never repainted the highlight");
                return;
            }
        }
        const double ms = bench::millisecondsOf(clock);
        toFrame.add(ms);
        state.SetIterationTime(ms / 1000);
        // The compositor's trailing repaints of this step stay out of the next.
        QThread::msleep(40);
        QCoreApplication::processEvents();
        frames.repainted({});
    }
    toFrame.report(state, "frame_");
    overlay.hide();
}
BENCHMARK(wordStepComposited)
    ->Arg(int(bench::Toolkit::gtk))
    ->Arg(int(bench::Toolkit::qt))
    ->ArgName("qt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// Times `read` (given the round's number) once per iteration on a worker, as the overlay and the
// extraction read; a read that gives nothing ends the run with `failure`.
template<typename Read>
void timeReadsOnAWorker(benchmark::State& state, Read read, const char* failure)
{
    auto reads = std::async(std::launch::async, [&] {
        bench::Latencies took;
        std::size_t round = 0;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            const bool answered = read(round++);
            const double ms = bench::millisecondsOf(clock);
            if (!answered) {
                state.SkipWithError(failure);
                break;
            }
            took.add(ms);
            state.SetIterationTime(ms / 1000);
        }
        return took;
    });
    reads.get().report(state, "");
}

void wordBoundsRead(benchmark::State& state)
{
    std::string why;
    Located located;
    if (!located.start(bench::Toolkit(state.range(0)), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // Read on a worker, as the overlay and the extraction do; the lane call is what is timed.
    timeReadsOnAWorker(
        state,
        [&located](std::size_t round) {
        return located.words[round % located.words.size()].accessibilityFrame(located.bridge->reader()).has_value();
        },
        "a word's bounds could not be read");
}
BENCHMARK(wordBoundsRead)
    ->Arg(int(bench::Toolkit::gtk))
    ->Arg(int(bench::Toolkit::qt))
    ->ArgName("qt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

// The same read on a page in Chromium: its renderer answers for the page over the bus.
void wordBoundsReadChromium(benchmark::State& state)
{
    std::string why;
    if (!Platform::Accessibility::testing::ChromiumLauncher::isInstalled()) {
        state.SkipWithError("chromium is not installed: run scripts/bootstrap");
        return;
    }
    if (!bench::desktopBusAddress(why) || !windowManagerRuns(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    processAccess().trustState()->setGranted(true);
    auto& bus = processAccess().bus();
    // Chromium registers on the bus only when accessibility is on at its start.
    auto enable = [&bus] { return bus.requestTrust(1s); };
    QCoro::waitFor(fdn::spawn(bus.executor(), std::move(enable)).value());
    Platform::Accessibility::testing::ChromiumLauncher browser;
    const std::optional<QString> page = browser.writePage(
        "<html><body><p id=p style='font-size:20px'>one two three four five six seven eight</p>"
        "<script>const n = document.getElementById('p').firstChild;"
        "window.getSelection().setBaseAndExtent(n, 0, n, 39);</script></body></html>");
    if (!page) {
        state.SkipWithError("no page could be written");
        return;
    }
    if (!browser.start(*page)) {
        state.SkipWithError("chromium did not start");
        return;
    }
    AXBridgeEnvironment environment = AXBridgeEnvironment::system(processAccess(), [] { return true; });
    const qint64 pid = browser.processId();
    environment.runningProcesses = [pid](const QString&) { return std::vector<qint32>{qint32(pid)}; };
    std::shared_ptr<AXBridge> bridge;
    std::vector<WordInfo> words;
    // The page needs a while to load and tell the bus its selection.
    const QDeadlineTimer deadline(60s);
    while (words.size() != 8 && !deadline.hasExpired()) {
        if (!bridge)
            bridge = std::async(std::launch::async, [&environment] {
                         return AXBridge::make(std::make_shared<PreviewTarget>(), environment);
                     }).get();
        if (bridge)
            words = std::async(std::launch::async, [&bridge] { return bridge->extractWords(); }).get();
        if (words.size() != 8)
            QThread::msleep(200);
    }
    if (words.size() != 8) {
        state.SkipWithError("the page's selection was not located");
        return;
    }
    for (const WordInfo& word : words) {
        if (word.rangeLength <= 0) {
            state.SkipWithError("a word of the page carries no range");
            return;
        }
    }
    // The page's words come placed already; what is timed is the range read itself.
    timeReadsOnAWorker(
        state,
        [&](std::size_t round) {
        const WordInfo& word = words[round % words.size()];
        return bridge->reader()
            .parameterized(word.element, AccessibilityKit::AXAttribute::boundsForRange,
                           AccessibilityKit::AXRange{word.rangeLocation, word.rangeLength},
                           AccessibilityKit::AXAttributeKind::rect)
            .has_value();
        },
        "a word's bounds could not be read");
}
BENCHMARK(wordBoundsReadChromium)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);

// A pool of 1,000 words of one text element: every word's bounds, the calls sent one after the
// other (arg 0) or together (arg 1), on a worker as the extraction reads them.
void wordPoolBounds(benchmark::State& state)
{
    const bool pipelined = state.range(1) != 0;
    QStringList vocabulary;
    for (int i = 0; i < 1000; ++i)
        vocabulary << bench::wordHighlightVocabulary()[i % bench::wordHighlightVocabulary().size()];
    const QString text = vocabulary.join(QLatin1Char(' '));
    std::string why;
    Located located;
    if (!located.start(bench::Toolkit(state.range(0)), why, text)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<WordInfo> pool;
    qsizetype at = 0;
    for (const QString& word : vocabulary) {
        pool.push_back(WordInfo{word, located.words.front().element, at, word.size(), 0, 0, 0, 0, QString(), {}});
        at += word.size() + 1;
    }
    timeReadsOnAWorker(
        state,
        [&](std::size_t) {
        std::size_t placed = 0;
        if (pipelined) {
            for (const auto& frame : WordInfo::accessibilityFrames(pool, located.bridge->reader()))
                placed += frame ? 1 : 0;
        } else {
            for (const WordInfo& word : pool)
                placed += word.accessibilityFrame(located.bridge->reader()) ? 1 : 0;
        }
        return placed == pool.size();
        },
        "not every word's bounds could be read");
}
BENCHMARK(wordPoolBounds)
    ->ArgsProduct({{int(bench::Toolkit::gtk), int(bench::Toolkit::qt)}, {0, 1}})
    ->ArgNames({"qt", "pipelined"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// What one step's read is made of, each part timed on a worker: the active window, the focused
// window, the content area (a walk for the widest scroll pane) and the word's bounds.
void stepReadParts(benchmark::State& state)
{
    std::string why;
    Located located;
    if (!located.start(bench::Toolkit::gtk, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto parts = std::async(std::launch::async, [&located, &state] {
        AXBridge& bridge = *located.bridge;
        bench::Latencies active, window, content, word;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            benchmark::DoNotOptimize(bridge.isAppActive());
            active.add(bench::millisecondsOf(clock));
            clock.restart();
            const auto focused = bridge.focusedWindowElement();
            window.add(bench::millisecondsOf(clock));
            clock.restart();
            if (focused)
                benchmark::DoNotOptimize(bridge.target().contentClipRect(bridge.reader(), *focused));
            content.add(bench::millisecondsOf(clock));
            clock.restart();
            benchmark::DoNotOptimize(located.words[0].accessibilityFrame(bridge.reader()));
            word.add(bench::millisecondsOf(clock));
        }
        return std::array<bench::Latencies, 4>{active, window, content, word};
    });
    const auto measured = parts.get();
    state.counters["active_window_p50_ms"] = measured[0].percentile(0.5);
    state.counters["focused_window_p50_ms"] = measured[1].percentile(0.5);
    state.counters["content_area_p50_ms"] = measured[2].percentile(0.5);
    state.counters["word_bounds_p50_ms"] = measured[3].percentile(0.5);
}
BENCHMARK(stepReadParts)->Unit(benchmark::kMillisecond)->Iterations(200);

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Our process's share of one core (the main thread's ticks and the workers' reads) while the
// highlight follows a word that does not move.
void trackingStillWord(benchmark::State& state)
{
    std::string why;
    Located located;
    if (!located.start(bench::Toolkit::gtk, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    WordHighlightOverlay overlay(located.bridge, WordHighlightOverlayDependencies{});
    overlay.setWords(located.words);
    overlay.show();
    overlay.advance();
    overlay.startTracking();
    int applied = 0;
    QObject::connect(&overlay, &WordHighlightOverlay::layoutApplied, [&applied] { ++applied; });
    double share = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double before = processorSeconds();
        applied = 0;
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        share = (processorSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    overlay.stopTracking();
    overlay.hide();
    state.counters["cpu_percent_of_one_core"] = 100 * share;
    state.counters["ticks_applied"] = applied;
}
BENCHMARK(trackingStillWord)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
