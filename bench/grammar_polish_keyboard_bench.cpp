// The real executable, signed in with polish on (the flag stand-in), and a passage selected from
// the keyboard in another program's text view: Shift+Home from the caret at the line's end ->
// the chevron button showing on the accessibility bus, as a screen reader finds it. Each
// iteration first collapses the selection (End) and waits until the chevron has gone. On X11
// (openbox; the keys by XTest) and on the KDE Wayland desktop (the keys through its
// RemoteDesktop portal), in a GTK3 and a Qt 6 text view switched to once the program runs.
// Includes the designed 0.2 s refresh after the selection's event. The chevron panel's showing
// state is read every 2 ms (one bus call, well under a millisecond here); the first iteration
// also walks the tree to find it. Beside it, on X11, what a card opened from its chevron and
// dismissed leaves resident once the main window is closed (`BM_PolishCardClosedThenIdle`). Run
// inside `scripts/headless-desktop --own-network` (X11) or `--own-network --wayland` (KDE). Each
// row signs its own user in, in folders of its own.
#include "drawing_path.h"
#include "flag_service.h"
#include "process_status.h"
#include "signed_in_desktop.h"
#include "vorela_ai_assistant/app/tests/wayland_desktop.h"

#include "Platform/Input/keyboard_input.h"

#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Last: Xlib's macros would break the Qt headers.
#include "x11_windows.h"

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;
namespace Bus = Platform::Accessibility::testing;

enum class View { gtk3, qt };

constexpr uint pushButtonRole = 43;
// AT-SPI's STATE_SHOWING.
constexpr uint showingState = 25;
const QString chevronName = QStringLiteral("Polish paragraph");
const QString passage = QStringLiteral("I recieve teh letter and answer it tomorow.");

// The keys of the desktop the row runs on.
class Keys
{
public:
    // Empty when ready, otherwise what failed.
    QString start()
    {
        if (inWaylandDesktop())
            return m_seat.start();
        m_x11 = Platform::Input::makeX11KeyboardInput();
        return m_x11 ? QString() : QStringLiteral("no XTest keyboard");
    }
    WaylandSeat& seat() { return m_seat; }

    // `modifier` (0: none) held around `key`; answers once the keys are sent.
    bool press(Platform::Input::Keysym modifier, Platform::Input::Keysym key, int modifierCode, int keyCode)
    {
        if (inWaylandDesktop()) {
            if (modifierCode)
                m_seat.keys().type({modifierCode, keyCode}, {keyCode, modifierCode});
            else
                m_seat.keys().type({keyCode}, {keyCode});
            return true;
        }
        using Platform::Input::KeyAction;
        QList<KeyAction> actions;
        if (modifier)
            actions << KeyAction::key(modifier, true);
        actions << KeyAction::key(key, true) << KeyAction::key(key, false);
        if (modifier)
            actions << KeyAction::key(modifier, false);
        return QCoro::waitFor(m_x11->perform(actions));
    }

private:
    WaylandSeat m_seat;
    std::unique_ptr<Platform::Input::KeyboardInput> m_x11;
};

constexpr Platform::Input::Keysym homeKeysym = 0xff50;
constexpr Platform::Input::Keysym endKeysym = 0xff57;
constexpr int evHome = 102;
constexpr int evEnd = 107;

// The view's program with the passage, its caret at the end, in front; false when it did not.
bool startView(QProcess& process, View view, Keys& keys)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString caret = QString::number(passage.size());
    QString program;
    QStringList arguments;
    QString title;
    if (view == View::gtk3) {
        title = QStringLiteral("Polish field");
        program = QStringLiteral(VORELA_GTK_TEXT_TARGET);
        arguments = {QStringLiteral("--title"), title,   QStringLiteral("--view"),  QStringLiteral("1"),
                     QStringLiteral("--text"),  passage, QStringLiteral("--caret"), caret};
    } else {
        title = QStringLiteral("Vorela Qt Text View Target");
        program = QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET);
        arguments = {QStringLiteral("--text"),      passage, QStringLiteral("--select-from"), caret,
                     QStringLiteral("--select-to"), caret,   QStringLiteral("--view"),        QStringLiteral("rich")};
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           inWaylandDesktop() ? QStringLiteral("wayland") : QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const QString window = announcedWindow(process, 30s);
    if (window.isEmpty())
        return false;
    if (!inWaylandDesktop())
        return focusWindow(window);
    return fdn::testing::eventually([&] { return keys.seat().frameShows(title, true); }, 10s);
}

// Whether the chevron shows: found once by a walk of the program's tree, then told by its panel's
// showing state on the bus (one call; a hidden panel stays among the program's windows).
class Chevron
{
public:
    Chevron(Bus::AtspiTestClient& atspi, Bus::AccessibleRef program) : m_atspi(atspi), m_program(std::move(program)) {}

    bool showing()
    {
        if (m_panel) {
            const std::optional<QList<uint>> states = QCoro::waitFor(m_atspi.state(*m_panel));
            return states && !states->isEmpty() && (states->first() & (1u << showingState)) != 0;
        }
        const std::optional<QList<Bus::AccessibleRef>> windows = QCoro::waitFor(m_atspi.children(m_program));
        if (!windows)
            return false;
        for (const Bus::AccessibleRef& window : *windows) {
            if (QCoro::waitFor(m_atspi.waitForNamed(window, pushButtonRole, chevronName, 0ms))) {
                m_panel = window;
                return true;
            }
        }
        return false;
    }

    // The time until it shows (or hides, with `shown` false), polled every 2 ms; none past `limit`.
    std::optional<double> waitUntil(bool shown, std::chrono::milliseconds limit)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit.count()) {
            if (showing() == shown)
                return double(clock.nsecsElapsed()) / 1e6;
            settle(2ms);
        }
        return std::nullopt;
    }

private:
    Bus::AtspiTestClient& m_atspi;
    Bus::AccessibleRef m_program;
    std::optional<Bus::AccessibleRef> m_panel;
};

// What each row stands on: the flag service, the row's own user and folders (no row finds what
// another left there), the desktop, its keys and the accessibility bus.
struct RowDesktop
{
    // False with the row skipped and why, when one is missing.
    bool ready(benchmark::State& state)
    {
        if (!flags.reachable()) {
            state.SkipWithError("the flag service's port is taken: run inside scripts/headless-desktop --own-network");
            return false;
        }
        const QString keysProblem = keys.start();
        if (!user.stored() || !Platform::Accessibility::testing::setAccessibilityEnabled(true)
            || (!inWaylandDesktop() && !desktop.start()) || !keysProblem.isEmpty()) {
            state.SkipWithError(keysProblem.isEmpty() ? "needs scripts/headless-desktop" : qPrintable(keysProblem));
            return false;
        }
        const std::optional<QString> address = QCoro::waitFor(Bus::AtspiTestClient::busAddress(5s));
        if (!address) {
            state.SkipWithError("no accessibility bus");
            return false;
        }
        atspi.emplace(*address, 2s);
        return true;
    }

    const bench::ReachableFlagService flags;
    const UserFolders folders;
    const SignedInUser user;
    Desktop desktop;
    Keys keys;
    std::optional<Bus::AtspiTestClient> atspi;
};

void BM_KeyboardSelectionToChevron(benchmark::State& state, View view)
{
    RowDesktop row;
    if (!row.ready(state))
        return;
    const SignedInUser& user = row.user;
    Keys& keys = row.keys;
    Bus::AtspiTestClient& atspi = *row.atspi;
    Application vorela;
    if (!vorela.start(applicationEnvironment(user)) || !vorela.waitUntilReady()) {
        std::fprintf(stderr, "%s\n", vorela.output().right(1500).constData());
        state.SkipWithError("the executable did not get ready");
        return;
    }
    const std::optional<Bus::AccessibleRef> program = QCoro::waitFor(atspi.waitForApplication(vorela.processId(), 30s));
    settle(3s);
    QProcess field;
    if (!program || !startView(field, view, keys)) {
        state.SkipWithError("the program is not on the bus, or the view did not come to the front");
        stopProcess(field);
        vorela.quit();
        return;
    }
    settle(1s);
    Chevron chevron(atspi, *program);
    std::vector<double> samples;
    for (auto _ : state) {
        // The selection collapsed at the end; the chevron gone with it.
        keys.press(0, endKeysym, 0, evEnd);
        if (!chevron.waitUntil(false, 5s)) {
            state.SkipWithError("the chevron stayed after the selection went");
            break;
        }
        settle(400ms);
        QElapsedTimer pressed;
        pressed.start();
        keys.press(Platform::Input::Keysyms::shiftLeft, homeKeysym, WaylandSeat::Keys::evLeftShift, evHome);
        const qint64 sentNs = pressed.nsecsElapsed();
        if (!chevron.waitUntil(true, 5s)) {
            std::fprintf(stderr, "%s\n", vorela.ownLogs().right(3000).constData());
            state.SkipWithError("no chevron for the selection");
            break;
        }
        const double ms = double(pressed.nsecsElapsed()) / 1e6;
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.counters["keys_sent_ms"] = double(sentNs) / 1e6;
    }
    bench::report(state, samples);
    stopProcess(field);
    vorela.quit();
}

// The program's resident memory (MB) and threads now.
std::pair<double, double> footprint(qint64 pid)
{
    return {processStatusMegabytes(pid), processStatusMegabytes(pid, "Threads") * 1024.0};
}

// The user closed the main window and went on working: a passage selected in a GTK3 view, its
// chevron pressed, the card seen 2 s (the flag stand-in turns polish on; no rewrite service
// answers here, so the card shows its error, drawn as any card), dismissed by a click away from it
// and the selection collapsed, the view kept in front. Resident memory and threads once idle with
// the window closed (120 s), while the card shows, then 35 and 60 s after the card and its chevron
// went; the argument names the drawing path. X11: the main window is closed through the window
// manager. The program's lines on its code's release are printed.
void BM_PolishCardClosedThenIdle(benchmark::State& state)
{
    if (inWaylandDesktop()) {
        state.SkipWithError("X11 only: the main window is closed through the X window manager");
        return;
    }
    RowDesktop row;
    if (!row.ready(state))
        return;
    for (auto _ : state) {
        Application vorela;
        if (!vorela.start(bench::onDrawingPath(applicationEnvironment(row.user), state.range(0)))
            || !vorela.waitUntilReady()) {
            state.SkipWithError("the executable did not get ready");
            break;
        }
        const std::optional<Bus::AccessibleRef> program = QCoro::waitFor(
            row.atspi->waitForApplication(vorela.processId(), 30s));
        const bool closed = fdn::testing::eventually([] { return bench::closeMainWindow(); }, 20s)
            && fdn::testing::eventually([] { return !bench::mainWindowShown(); }, 10s);
        if (!program || !closed) {
            state.SkipWithError("the program is not on the bus, or its main window did not close");
            vorela.quit();
            break;
        }
        // Past every wait the close started: what comes after is the card's alone.
        settle(120s);
        const auto [idleMb, idleThreads] = footprint(vorela.processId());
        QProcess field;
        if (!startView(field, View::gtk3, row.keys)) {
            state.SkipWithError("the view did not come to the front");
            stopProcess(field);
            vorela.quit();
            break;
        }
        settle(1s);
        row.keys.press(Platform::Input::Keysyms::shiftLeft, homeKeysym, 0, 0);
        Chevron chevron(*row.atspi, *program);
        std::optional<Bus::AccessibleRef> button;
        if (chevron.waitUntil(true, 10s))
            button = QCoro::waitFor(row.atspi->waitForNamed(*program, pushButtonRole, chevronName, 2s));
        const std::optional<bool> pressed = button ? QCoro::waitFor(row.atspi->doAction(*button, 0))
                                                   : std::optional<bool>();
        const bool card = pressed && *pressed
            && QCoro::waitFor(row.atspi->waitForNamed(*program, pushButtonRole, QStringLiteral("Insert"), 10s))
                   .has_value();
        if (!card) {
            std::fprintf(stderr, "%s\n", vorela.ownLogs().right(3000).constData());
            state.SkipWithError("no card from the chevron");
            stopProcess(field);
            vorela.quit();
            break;
        }
        // Seen a while, as a user reads it.
        settle(2s);
        const auto [cardMb, cardThreads] = footprint(vorela.processId());
        // A click away from the card, at the screen's left edge below the view; the selection let go.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("700")});
        settle(300ms);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        settle(500ms);
        row.keys.press(0, endKeysym, 0, 0);
        const bool gone = chevron.waitUntil(false, 10s).has_value();
        if (!gone) {
            std::fprintf(stderr, "%s\n", vorela.ownLogs().right(4000).constData());
            state.SkipWithError("the chevron stayed after the card was dismissed");
            stopProcess(field);
            vorela.quit();
            break;
        }
        // The user goes on in the view.
        settle(35s);
        const auto [after35Mb, after35Threads] = footprint(vorela.processId());
        settle(25s);
        const auto [after60Mb, after60Threads] = footprint(vorela.processId());
        stopProcess(field);
        // When the code went back: the program says so.
        for (const QByteArray& line : vorela.ownLogs().split('\n'))
            if (line.contains("Code pages released") || line.contains("panels released"))
                std::fprintf(stderr, "%s\n", line.constData());
        vorela.quit();
        state.SetIterationTime(1);
        state.counters["card_rss_mb"] = cardMb;
        state.counters["card_threads"] = cardThreads;
        state.counters["idle_rss_mb"] = idleMb;
        state.counters["idle_threads"] = idleThreads;
        state.counters["after_35s_rss_mb"] = after35Mb;
        state.counters["after_60s_rss_mb"] = after60Mb;
        state.counters["after_35s_over_idle_mb"] = after35Mb - idleMb;
        state.counters["after_60s_over_idle_mb"] = after60Mb - idleMb;
        state.counters["after_35s_threads"] = after35Threads;
        state.counters["after_60s_threads"] = after60Threads;
    }
}

BENCHMARK(BM_PolishCardClosedThenIdle)->ArgName("opengl")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime();

BENCHMARK_CAPTURE(BM_KeyboardSelectionToChevron, gtk3, View::gtk3)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyboardSelectionToChevron, qt, View::qt)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
