// The real executable, signed in with polish on (the flag stand-in), and a passage selected from
// the keyboard in another program's text view: Shift+Home from the caret at the line's end ->
// the chevron button showing on the accessibility bus, as a screen reader finds it. Each
// iteration first collapses the selection (End) and waits until the chevron has gone. On X11
// (openbox; the keys by XTest) and on the KDE Wayland desktop (the keys through its
// RemoteDesktop portal), in a GTK3 and a Qt 6 text view switched to once the program runs.
// Includes the designed 0.2 s refresh after the selection's event. The chevron panel's showing
// state is read every 2 ms (one bus call, well under a millisecond here); the first iteration
// also walks the tree to find it. Run inside `scripts/headless-desktop
// --own-network` (X11) or `--own-network --wayland` (KDE). Each row signs its own user in, in
// folders of its own.
#include "flag_service.h"
#include "signed_in_desktop.h"
#include "vorela_ai_assistant/app/tests/wayland_desktop.h"

#include "Platform/Input/keyboard_input.h"

#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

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

void BM_KeyboardSelectionToChevron(benchmark::State& state, View view)
{
    const bench::ReachableFlagService flags;
    if (!flags.reachable()) {
        state.SkipWithError("the flag service's port is taken: run inside scripts/headless-desktop --own-network");
        return;
    }
    // The row's own user and folders: no row finds what another left there.
    const UserFolders folders;
    const SignedInUser user;
    Desktop desktop;
    Keys keys;
    const QString keysProblem = keys.start();
    if (!user.stored() || !Platform::Accessibility::testing::setAccessibilityEnabled(true)
        || (!inWaylandDesktop() && !desktop.start()) || !keysProblem.isEmpty()) {
        state.SkipWithError(keysProblem.isEmpty() ? "needs scripts/headless-desktop" : qPrintable(keysProblem));
        return;
    }
    const std::optional<QString> address = QCoro::waitFor(Bus::AtspiTestClient::busAddress(5s));
    if (!address) {
        state.SkipWithError("no accessibility bus");
        return;
    }
    Bus::AtspiTestClient atspi(*address, 2s);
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

BENCHMARK_CAPTURE(BM_KeyboardSelectionToChevron, gtk3, View::gtk3)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyboardSelectionToChevron, qt, View::qt)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
