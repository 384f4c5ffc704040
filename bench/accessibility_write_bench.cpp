// Writing into other applications on the desktop's accessibility bus: the focused field's
// snapshot read before a write (value, selection, selected text and facts) in a GTK3 and a Qt 6
// application; an application tree session following a field: how soon a change of its value
// arrives as the session's update, and how often the session wakes while nothing changes; and
// verified writes through the program's writer over the desktop's clipboard, into an answering
// application and into a hung one beside a session on another.
// Needs a desktop with an accessibility bus (scripts/headless-desktop); skipped without one.
//
// Every latency is a percentile of the run's own iterations (nearest rank), reported as
// counters: one sample per call, timed on the main thread.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/app_tree_session.h"
#include "AccessibilityKit/ax_observation_center_system.h"
#include "AccessibilityKit/ax_write_target_reader.h"
#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_granted_composition.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "desktop_targets.h"
#include "latencies.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Status, KeyPress, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace AccessibilityKit;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using bench::desktopBusAddress;
using bench::desktopCallTimeout;
using bench::enableDesktopAccessibility;
using bench::Latencies;
using bench::millisecondsOf;
using bench::runUntil;
using bench::startFocusedTarget;
using bench::Toolkit;
using Bus::testing::AccessibleRef;
using Bus::testing::AtspiTestClient;
using Bus::testing::TextTarget;

constexpr int warmUpReads = 20;

// The process's accessibility access over the desktop's bus, and the target applications a run
// starts; everything is torn down with the run.
class Desktop : public bench::DesktopTargets
{
public:
    // Nothing, with the reason in `why`, when there is no desktop with an accessibility bus.
    static std::unique_ptr<Desktop> open(std::string& why)
    {
        const std::optional<QString> address = desktopBusAddress(why);
        if (!address)
            return nullptr;
        auto desktop = std::unique_ptr<Desktop>(new Desktop(*address));
        if (!enableDesktopAccessibility(*desktop->bus, why))
            return nullptr;
        return desktop;
    }

    // Starts a target, gives its window the focus and answers its focused field as the bus sees
    // it; nothing, with the reason in `why`, when a step fails.
    std::optional<AXElementRef> startFocusedField(Toolkit toolkit, const QStringList& arguments, std::string& why)
    {
        const std::optional<AccessibleRef> field = startTarget(toolkit, arguments, why);
        if (!field)
            return std::nullopt;
        return AXElementRef{
            {field->service, field->path.path()}, qint32(lastTarget().processId()), access.elements().nextGeneration()};
    }

    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};

private:
    explicit Desktop(QString address) : DesktopTargets(std::move(address)) {}
};

// `size` characters of plain words, so the text has the shape of something a person wrote.
QString textOf(int size)
{
    static const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text += words;
    text.truncate(size);
    return text;
}

// The snapshot the writer takes of its target before it writes: value, selection, the selected
// text (both tiers that compare it) and the element's facts.
const QList<AXVerificationReadTier> preWriteTiers{AXVerificationReadTier::locationAnchoredValue,
                                                  AXVerificationReadTier::selectedTextAdjacency};

// Goal 1: the pre-write snapshot of a field holding `size` characters, with the caret in its
// middle and the next 32 characters selected, through the system write target reader.
void BM_PreWriteSnapshot(benchmark::State& state, Toolkit toolkit)
{
    const int size = int(state.range(0));
    const int caret = size / 2;
    const int selectionEnd = std::min(size, caret + 32);
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop
        ? desktop->startFocusedField(toolkit,
                                     {QStringLiteral("--text"), textOf(size), QStringLiteral("--caret"),
                                      QString::number(caret), QStringLiteral("--select-to"),
                                      QString::number(selectionEnd)},
                                     why)
        : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    AXSystemWriteTargetReader reader(desktop->access.bus(), desktop->access.lanes(), [] { return true; });
    auto read = [&reader, &field] {
        return QCoro::waitFor(reader.snapshot(*field, preWriteTiers, AXWriteReadTiming::preWrite));
    };
    // The field may hold less than asked: single-line fields cap their length.
    const AXResult<AXWriteTargetSnapshot> first = read();
    const AXWriteTargetSnapshot* snapshot = std::get_if<AXWriteTargetSnapshot>(&first);
    if (!snapshot || !snapshot->value || snapshot->value->isEmpty() || !snapshot->selectionRange
        || !snapshot->selectedText || !snapshot->focusedElementFacts) {
        state.SkipWithError("the first snapshot failed or lacked its value, selection or facts");
        return;
    }
    const qsizetype held = snapshot->value->size();
    const qsizetype selected = snapshot->selectedText->size();
    const qint64 selectionLength = snapshot->selectionRange->length;
    for (int i = 0; i < warmUpReads; ++i)
        read();
    Latencies latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const AXResult<AXWriteTargetSnapshot> result = read();
        const double ms = millisecondsOf(timer);
        const AXWriteTargetSnapshot* taken = std::get_if<AXWriteTargetSnapshot>(&result);
        if (!taken || !taken->value || taken->value->size() != held) {
            state.SkipWithError("a snapshot failed or read another value");
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
    state.counters["asked_chars"] = size;
    state.counters["value_chars"] = double(held);
    state.counters["selected_chars"] = double(selected);
    state.counters["selection_length"] = double(selectionLength);
}
BENCHMARK_CAPTURE(BM_PreWriteSnapshot, gtk, Toolkit::gtk)
    ->Arg(1024)
    ->Arg(100 * 1024)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreWriteSnapshot, qt, Toolkit::qt)
    ->Arg(1024)
    ->Arg(100 * 1024)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);

// Presses keys through the X server's test extension, as a keyboard would: the server hands
// them to the window with the input focus.
class Keyboard
{
public:
    Keyboard() : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        m_usable = m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool isUsable() const { return m_usable; }

    // Returns once the server has taken both events.
    void press(KeySym key)
    {
        const unsigned int keycode = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    bool m_usable = false;
};

// The session's own clock, counting every wait that ran its whole length: each such wake-up is
// followed by one read of the field (a coalesced re-read or a re-check).
class CountingTicker final : public AXSessionTicking
{
public:
    QCoro::Task<bool> sleep(fdn::Duration duration, AXSessionWaitPhase phase, std::stop_token token) override
    {
        const bool completed = co_await m_clock.sleep(duration, phase, std::move(token));
        if (completed)
            ++m_wakeUps[std::size_t(phase)];
        co_return completed;
    }

    int wakeUps() const { return m_wakeUps[0] + m_wakeUps[1] + m_wakeUps[2]; }

private:
    AXSessionClockTicker m_clock;
    std::array<int, 3> m_wakeUps{};
};

QCoro::Task<void> collect(fdn::AsyncStream<AXTreeSessionEvent> stream,
                          std::shared_ptr<std::vector<AXTreeSessionEvent>> out)
{
    while (true) {
        const std::optional<AXTreeSessionEvent> event = co_await stream.next();
        if (!event)
            break;
        out->push_back(*event);
    }
}

// The composition as the program makes it over the desktop's bus, with a live tree session on
// the focused field of the application in front, its events collected.
class SessionRun
{
public:
    // With `writes`, the program's writers over the desktop's clipboard and a synthetic
    // keyboard; else writers that write nothing.
    SessionRun(Desktop& desktop, qint32 pid, bool writes = false) : m_pid(pid)
    {
        m_frontmost->setFrontmostApplication(AXFrontmostApplication{pid, std::nullopt});
        AXTextWriterFactory makeWriter;
        if (writes) {
            makeWriter = desktopTextWriterFactory(
                desktop.access.bus(), desktop.access.immediate(),
                [tracker = m_frontmost] { return tracker->frontmostApplication(); },
                std::make_shared<Platform::Clipboard::X11Clipboard>(), Platform::Input::makeX11KeyboardInput());
        } else {
            makeWriter = [](AXWriterSettings settings) -> std::shared_ptr<AXTextWriter> {
                return std::make_shared<UnavailableAXTextWriter>(std::move(settings));
            };
        }
        auto liveSessions = [ticker = m_ticker](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
            session.ticker = ticker;
            return std::make_shared<LiveAppTreeSession>(std::move(session));
        };
        m_composition = AccessibilityKit::testing::grantedComposition(desktop.access, m_frontmost,
                                                                      std::move(makeWriter), liveSessions);
    }

    // Lets the reads still on the lanes end before the lanes and the bus go away with the run.
    ~SessionRun()
    {
        if (m_session)
            m_session->stop();
        m_composition->stop();
        runUntil([] { return false; },
                 std::chrono::duration_cast<std::chrono::milliseconds>(AXTimeouts::observation) + 250ms);
    }

    // Starts the center and waits for its focus in the application; false when it is not found
    // within 10 s.
    bool startCenter()
    {
        m_composition->start();
        return runUntil(
            [&] {
            const AXFocusSnapshot focus = m_composition->observation().currentFocus();
            return focus.pid == m_pid && focus.element;
            },
            10s);
    }

    // Starts the center, then a session that follows the field's value; false when a step does
    // not finish within 10 s.
    bool start()
    {
        if (!startCenter())
            return false;
        m_session = m_composition->makeTreeSession(m_pid, AXTreeSessionPolicy{});
        fdn::spawn(fdn::mainExecutor(), [stream = m_session->events(), out = m_events]() mutable {
            return collect(std::move(stream), out);
        });
        auto declaring = [s = m_session] { return s->declare(AXInterest::value); };
        fdn::spawn(fdn::mainExecutor(), std::move(declaring));
        auto starting = [s = m_session] { return s->start(); };
        fdn::spawn(fdn::mainExecutor(), std::move(starting));
        return runUntil([&] { return m_session->isPrimed(); }, 10s);
    }

    // Waits for an update event after the `seen`-th whose root text has `length` characters.
    bool waitForUpdate(std::size_t seen, qsizetype length, std::chrono::milliseconds timeout)
    {
        return runUntil(
            [&] {
            for (std::size_t i = seen; i < m_events->size(); ++i) {
                const AXTreeSessionEvent& event = (*m_events)[i];
                if (event.change.updatedKind() && event.mirror
                    && event.mirror->root.text.value_or(QString()).size() == length)
                    return true;
            }
            return false;
            },
            timeout);
    }

    std::size_t eventCount() const { return m_events->size(); }
    AccessibilityKitComposition& composition() const { return *m_composition; }
    const CountingTicker& ticker() const { return *m_ticker; }
    AppTreeSession& session() const { return *m_session; }

private:
    qint32 m_pid;
    std::shared_ptr<AXFrontmostApplicationTracker> m_frontmost = std::make_shared<AXFrontmostApplicationTracker>(
        nullptr);
    std::shared_ptr<CountingTicker> m_ticker = std::make_shared<CountingTicker>();
    std::shared_ptr<std::vector<AXTreeSessionEvent>> m_events = std::make_shared<std::vector<AXTreeSessionEvent>>();
    std::unique_ptr<AccessibilityKitComposition> m_composition;
    std::shared_ptr<AppTreeSession> m_session;
};

// The GTK target starts with some text in its field; the Qt one takes no text.
QStringList sessionArgumentsFor(Toolkit toolkit)
{
    if (toolkit == Toolkit::gtk)
        return {QStringLiteral("--text"), QStringLiteral("alpha")};
    return {};
}

constexpr auto settleBetweenChanges = 50ms;

// Goal 2, updates: a key typed into the focused field (then taken back with BackSpace, in
// turn) until the session following the field reports the update holding the new value. The
// session is the composition's, over the bus and its events; it coalesces over 25 ms and then
// reads the field once.
void BM_TreeSessionUpdate(benchmark::State& state, Toolkit toolkit)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop
        ? desktop->startFocusedField(toolkit, sessionArgumentsFor(toolkit), why)
        : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    Keyboard keyboard;
    if (!keyboard.isUsable()) {
        state.SkipWithError("the X server has no test extension");
        return;
    }
    SessionRun run(*desktop, field->pid);
    if (!run.start()) {
        state.SkipWithError("the center did not find the field, or the session did not prime");
        return;
    }
    const qsizetype base = run.session().text().value_or(QString()).size();
    bool typed = false;
    Latencies latencies;
    for (auto _ : state) {
        runUntil([] { return false; }, settleBetweenChanges);
        const std::size_t seen = run.eventCount();
        QElapsedTimer timer;
        timer.start();
        keyboard.press(typed ? XK_BackSpace : XK_a);
        typed = !typed;
        const bool updated = run.waitForUpdate(seen, typed ? base + 1 : base, 2s);
        const double ms = millisecondsOf(timer);
        if (!updated) {
            state.SkipWithError("no update with the typed value within 2 s");
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
    state.counters["window_ms"] = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(AXTreeSessionPolicy{}.coalescingWindow).count());
}
BENCHMARK_CAPTURE(BM_TreeSessionUpdate, gtk, Toolkit::gtk)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeSessionUpdate, qt, Toolkit::qt)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

constexpr auto idleSpan = 20s;

// Goal 2, idle: a primed session on a field nobody changes, counted over 20 s once the session
// has gone quiet (no notification for its quiescence threshold). Every wake-up of the session's
// clock is followed by one read of the field.
void BM_TreeSessionIdle(benchmark::State& state, Toolkit toolkit)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop
        ? desktop->startFocusedField(toolkit, sessionArgumentsFor(toolkit), why)
        : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    SessionRun run(*desktop, field->pid);
    if (!run.start()) {
        state.SkipWithError("the center did not find the field, or the session did not prime");
        return;
    }
    const AXTreeSessionPolicy policy;
    runUntil(
        [] { return false; },
        std::chrono::duration_cast<std::chrono::milliseconds>(policy.quiescenceThreshold + policy.activeSweepInterval));
    int wakeUps = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        const int before = run.ticker().wakeUps();
        const std::size_t eventsBefore = run.eventCount();
        runUntil([] { return false; }, idleSpan);
        wakeUps += run.ticker().wakeUps() - before;
        events += run.eventCount() - eventsBefore;
        state.SetIterationTime(double(std::chrono::duration_cast<std::chrono::milliseconds>(idleSpan).count()) / 1000);
    }
    const double seconds = double(state.iterations())
        * double(std::chrono::duration_cast<std::chrono::milliseconds>(idleSpan).count()) / 1000;
    state.counters["idle_s"] = seconds;
    state.counters["wake_ups"] = wakeUps;
    state.counters["wake_ups_per_2s"] = seconds > 0 ? double(wakeUps) * 2 / seconds : 0;
    state.counters["events"] = double(events);
}
BENCHMARK_CAPTURE(BM_TreeSessionIdle, gtk, Toolkit::gtk)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TreeSessionIdle, qt, Toolkit::qt)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

double millisecondsIn(fdn::Duration duration)
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(duration).count()) / 1000;
}

using Platform::Clipboard::ClipboardItem;
using Platform::Clipboard::X11Clipboard;

// The user's clipboard: another client of the X server owning the selection with one text
// target.
class UsersClipboard
{
public:
    // Takes the selection; false when no clipboard connection came up within 5 s.
    bool take()
    {
        if (!runUntil([&] { return m_owner->isConnected() && m_reader->isConnected(); }, 5s))
            return false;
        QCoro::waitFor(m_owner->write(item()));
        return isBack();
    }

    // Whether a third client reads the user's item, target and bytes.
    bool isBack()
    {
        const ClipboardItem now = QCoro::waitFor(m_reader->snapshot());
        const ClipboardItem users = item();
        return now.size() == users.size() && now.front().target == users.front().target
            && now.front().data == users.front().data;
    }

    // Polls until the user's item is back or `timeout` has passed.
    bool waitUntilBack(std::chrono::milliseconds timeout)
    {
        QElapsedTimer timer;
        timer.start();
        while (!isBack()) {
            if (timer.elapsed() > timeout.count())
                return false;
            runUntil([] { return false; }, 50ms);
        }
        return true;
    }

private:
    static ClipboardItem item()
    {
        return {{QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("a line the user copied"), {}, 8}};
    }

    std::shared_ptr<X11Clipboard> m_owner = std::make_shared<X11Clipboard>();
    std::shared_ptr<X11Clipboard> m_reader = std::make_shared<X11Clipboard>();
};

constexpr auto restoreWait = 3s;
constexpr int warmUpWrites = 5;

// Goal 3: dictated words inserted into the focused field through the composition's writer
// (the program's text writer over the desktop's clipboard and synthetic keyboard), timed from
// the call to its receipt; the user's clipboard (one text target, another client's) is put back
// half a second after each write, outside the timed call. The run fails when a write is not
// verified, or when the user's clipboard is not back byte-exact after the last write.
void BM_VerifiedWrite(benchmark::State& state, Toolkit toolkit)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop
        ? desktop->startFocusedField(toolkit, sessionArgumentsFor(toolkit), why)
        : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    UsersClipboard users;
    if (!users.take()) {
        state.SkipWithError("the user's clipboard could not be taken");
        return;
    }
    SessionRun run(*desktop, field->pid, true);
    if (!run.startCenter()) {
        state.SkipWithError("the center did not find the field");
        return;
    }
    DictationAXServices& services = run.composition().dictationServices();
    auto write = [&services] {
        return QCoro::waitFor(services.insert(QStringLiteral("word "), AXWriteFallback::abortAndReport, true));
    };
    for (int i = 0; i < warmUpWrites; ++i) {
        const AXWriteReceipt receipt = write();
        if (!receipt.outcome.isVerified()) {
            state.SkipWithError(("a warm-up write was not verified: " + receipt.outcome.label().toStdString()).c_str());
            return;
        }
    }
    Latencies latencies;
    Latencies writerPart;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const AXWriteReceipt receipt = write();
        const double ms = millisecondsOf(timer);
        if (!receipt.outcome.isVerified()) {
            state.SkipWithError(("a write was not verified: " + receipt.outcome.label().toStdString()).c_str());
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
        writerPart.add(millisecondsIn(receipt.telemetry.duration));
    }
    const double seconds = millisecondsOf(wall) / 1000;
    latencies.report(state, "");
    state.counters["writer_p50_ms"] = writerPart.percentile(0.50);
    state.counters["writer_p95_ms"] = writerPart.percentile(0.95);
    state.counters["writes_per_s"] = seconds > 0 ? double(latencies.size()) / seconds : 0;
    const bool back = users.waitUntilBack(restoreWait);
    state.counters["clipboard_back"] = back ? 1 : 0;
    if (!back)
        state.SkipWithError("the user's clipboard was not back after the last write");
}
BENCHMARK_CAPTURE(BM_VerifiedWrite, gtk, Toolkit::gtk)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifiedWrite, qt, Toolkit::qt)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Writes into a hung application, one after another, each timed from its call to its receipt.
class HungWrites
{
public:
    explicit HungWrites(DictationAXServices& services) : m_services(services) {}

    // Starts the next write when none is running.
    void topUp()
    {
        if (m_running)
            return;
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        auto write = [services = &m_services] {
            return services->insert(QStringLiteral("late"), AXWriteFallback::abortAndReport, true);
        };
        auto handle = fdn::spawn(fdn::mainExecutor(), std::move(write));
        m_running = true;
        handle.onFinished([this, timer] {
            m_took.add(millisecondsOf(*timer));
            m_running = false;
        });
        m_handles.push_back(std::move(handle));
    }

    // Waits for the running write; how many writes did not end targetBusy.
    int finish()
    {
        runUntil([&] { return !m_running; }, 10s);
        int wrong = 0;
        for (const auto& handle : m_handles) {
            const AXWriteReceipt receipt = QCoro::waitFor(handle.value());
            if (receipt.outcome.failureReason() != AXWriteFailureReason::targetBusy)
                ++wrong;
            m_writerTook.add(millisecondsIn(receipt.telemetry.duration));
        }
        return wrong;
    }

    const Latencies& took() const { return m_took; }
    // The writer's own part of each write, from its receipt (the target's resolution left out).
    const Latencies& writerTook() const { return m_writerTook; }

private:
    DictationAXServices& m_services;
    bool m_running = false;
    Latencies m_took;
    Latencies m_writerTook;
    std::vector<fdn::TaskHandle<AXWriteReceipt>> m_handles;
};

constexpr int calmUpdates = 100;

// Types into the field and takes it back, in turn, `count` times, each until the session's
// update holds the new value; false when one does not come within 2 s.
bool timeUpdates(SessionRun& run, Keyboard& keyboard, qsizetype base, bool& typed, int count, Latencies& into)
{
    for (int i = 0; i < count; ++i) {
        runUntil([] { return false; }, settleBetweenChanges);
        const std::size_t seen = run.eventCount();
        QElapsedTimer timer;
        timer.start();
        keyboard.press(typed ? XK_BackSpace : XK_a);
        typed = !typed;
        if (!run.waitForUpdate(seen, typed ? base + 1 : base, 2s))
            return false;
        into.add(millisecondsOf(timer));
    }
    return true;
}

// Goal 3, a hung target: a GTK application takes one write, then hangs (SIGUSR1) with the
// center still holding its focused field; writes into it run back to back and must each end
// targetBusy. Meanwhile a Qt application in front is followed by a tree session of a second
// composition, and the update latency of its field is timed as in BM_TreeSessionUpdate (first
// calm, counters "calm_", then beside the hung writes).
void BM_WriteIntoHungTarget(benchmark::State& state)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> hungField = desktop
        ? desktop->startFocusedField(Toolkit::gtk, sessionArgumentsFor(Toolkit::gtk), why)
        : std::nullopt;
    if (!hungField) {
        state.SkipWithError(why.c_str());
        return;
    }
    TextTarget& hung = desktop->lastTarget();
    UsersClipboard users;
    Keyboard keyboard;
    if (!users.take() || !keyboard.isUsable()) {
        state.SkipWithError("the user's clipboard could not be taken, or the X server has no test extension");
        return;
    }
    SessionRun writing(*desktop, hungField->pid, true);
    if (!writing.startCenter()) {
        state.SkipWithError("the center did not find the GTK field");
        return;
    }
    DictationAXServices& services = writing.composition().dictationServices();
    const AXWriteReceipt calmWrite = QCoro::waitFor(
        services.insert(QStringLiteral("word "), AXWriteFallback::abortAndReport, true));
    if (!calmWrite.outcome.isVerified() || !users.waitUntilBack(restoreWait) || !hung.hang()) {
        state.SkipWithError("the write before the hang was not verified, or the target did not hang");
        return;
    }
    const std::optional<AXElementRef> field = desktop->startFocusedField(Toolkit::qt, {}, why);
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    SessionRun following(*desktop, field->pid);
    if (!following.start()) {
        state.SkipWithError("the second center did not find the Qt field, or the session did not prime");
        return;
    }
    const qsizetype base = following.session().text().value_or(QString()).size();
    bool typed = false;
    Latencies calm;
    if (!timeUpdates(following, keyboard, base, typed, calmUpdates, calm)) {
        state.SkipWithError("no update with the typed value within 2 s before the hung writes");
        return;
    }
    HungWrites writes(services);
    Latencies beside;
    for (auto _ : state) {
        writes.topUp();
        Latencies one;
        if (!timeUpdates(following, keyboard, base, typed, 1, one)) {
            state.SkipWithError("no update with the typed value within 2 s beside the hung writes");
            break;
        }
        state.SetIterationTime(one.max() / 1000);
        beside.add(one.max());
    }
    const int notBusy = writes.finish();
    beside.report(state, "");
    calm.report(state, "calm_");
    state.counters["hung_writes"] = double(writes.took().size());
    state.counters["hung_write_p50_ms"] = writes.took().percentile(0.50);
    state.counters["hung_write_max_ms"] = writes.took().max();
    state.counters["hung_writer_p50_ms"] = writes.writerTook().percentile(0.50);
    state.counters["hung_writer_max_ms"] = writes.writerTook().max();
    state.counters["not_target_busy"] = notBusy;
    const bool back = users.waitUntilBack(restoreWait);
    state.counters["clipboard_back"] = back ? 1 : 0;
    if (notBusy > 0)
        state.SkipWithError("a write into the hung application did not end targetBusy");
    else if (!back)
        state.SkipWithError("the user's clipboard was not back after the hung writes");
}
BENCHMARK(BM_WriteIntoHungTarget)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
