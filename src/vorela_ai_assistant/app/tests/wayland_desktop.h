// The headless KDE Wayland desktop around the running executable in the Wayland walk and
// benchmarks: keys and pointer through the desktop's RemoteDesktop portal (on GNOME through
// mutter's own remote desktop), GTK3 windows that the compositor makes active as they map (a
// Wayland client cannot give the focus), and windows found on the accessibility bus by their
// titles.
#pragma once

#include "dictation_desktop.h"

#include "Platform/Accessibility/tests/accessibility_walk.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Input/tests/mutter_keys.h"
#include "Platform/Keyboard/testing/remote_desktop_keyboard.h"
#include "Platform/Portal/testing/desktop_portal_start.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela::e2e {

using namespace std::chrono_literals;

// GNOME's has an Xwayland display beside it, as GNOME sessions do.
inline bool inWaylandDesktop()
{
    return qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        && qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

// Whether the Home page of the running program `pid` shows a control named `name` (a screen
// reader's view, within 20 s); its tree otherwise.
inline ::testing::AssertionResult homeShows(qint64 pid, const QString& name)
{
    namespace a11y = Platform::Accessibility::testing;
    a11y::AccessibilityHost host;
    if (!host.attach(pid, 20s))
        return ::testing::AssertionFailure() << host.error().toStdString();
    a11y::AccessibleNodes nodes;
    if (host.missing({{QStringLiteral("push button"), name}}, &nodes, 20s).isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << name.toStdString() << "\" in\n" << a11y::describe(nodes);
}

// Whether pressing the Home push button `button` of the running program `pid` shows a text
// `text` (within 20 s); the tree otherwise.
inline ::testing::AssertionResult homePressShows(qint64 pid, const QString& button, const QString& text)
{
    namespace a11y = Platform::Accessibility::testing;
    a11y::AccessibilityHost host;
    if (!host.attach(pid, 20s))
        return ::testing::AssertionFailure() << host.error().toStdString();
    a11y::AccessibleNodes nodes;
    if (!host.missing({{QStringLiteral("push button"), button}}, &nodes, 20s).isEmpty())
        return ::testing::AssertionFailure() << "no \"" << button.toStdString() << "\" in\n" << a11y::describe(nodes);
    for (const a11y::AccessibleNode& node : nodes) {
        if (node.roleName == QLatin1String("push button") && node.name == button && !host.press(node))
            return ::testing::AssertionFailure()
                << "\"" << button.toStdString() << "\" not pressed: " << host.error().toStdString();
    }
    if (host.missing({{QStringLiteral("label"), text}}, &nodes, 20s).isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text.toStdString() << "\" in\n" << a11y::describe(nodes);
}

// The shortcut keys of a Wayland session's defaults (evdev codes): Ctrl+Alt with a key.
namespace WaylandChord {
inline constexpr int read = 30; // A
inline constexpr int screenshot = 45; // X
inline constexpr int dictate = 57; // Space, held
} // namespace WaylandChord

// The test's seat of the desktop: its keyboard and pointer, and the accessibility bus's view of
// the windows.
class WaylandSeat
{
public:
    using Keys = Platform::Keyboard::testing::RemoteDesktopKeyboard;
    using Clock = std::chrono::steady_clock;

    // Empty when ready, otherwise what failed.
    QString start(bool withPointer = false)
    {
        if (QString problem = startWithoutKeys(); !problem.isEmpty())
            return problem;
        if (!m_keys.start(withPointer))
            return QStringLiteral("the RemoteDesktop portal gave no keys");
        m_keys.warmUp();
        return {};
    }

    // The accessibility bus's view and the portal alone, where the desktop has no RemoteDesktop
    // portal (sway, GNOME).
    QString startWithoutKeys()
    {
        if (!inWaylandDesktop())
            return QStringLiteral("needs scripts/headless-desktop --wayland");
        const std::optional<QString> address = QCoro::waitFor(
            Platform::Accessibility::testing::AtspiTestClient::busAddress(1s));
        if (!address)
            return QStringLiteral("no accessibility bus on the Wayland desktop");
        m_atspi = std::make_unique<Platform::Accessibility::testing::AtspiTestClient>(*address, 1s);
        Platform::Portal::testing::startTheDesktopPortal();
        return {};
    }

    Keys& keys() { return m_keys; }

    // Ctrl+Alt held, then `key` pressed: the moment of its press. releaseChord lets all go.
    Clock::time_point holdChord(int key)
    {
        m_keys.type({Keys::evLeftCtrl, Keys::evLeftAlt}, {});
        const Clock::time_point pressed = Clock::now();
        m_keys.type({key}, {});
        return pressed;
    }
    void releaseChord(int key) { m_keys.type({}, {key, Keys::evLeftAlt, Keys::evLeftCtrl}); }
    Clock::time_point tapChord(int key)
    {
        const Clock::time_point pressed = holdChord(key);
        releaseChord(key);
        return pressed;
    }

    // Shift+Home: the focused field's text selected from the caret to the line's start, as a user
    // selects it. A Wayland client sets PRIMARY only on the user's input, never for a selection
    // its program made.
    void selectToLineStart()
    {
        constexpr int evHome = 102;
        m_keys.type({Keys::evLeftShift, evHome}, {evHome, Keys::evLeftShift});
        settle(300ms);
    }

    // A drag of the pointer's left button from `from` to `to`, as a user selects a region.
    void drag(QPoint from, QPoint to)
    {
        m_keys.movePointerTo(from);
        settle(200ms);
        m_keys.pointerButton(true);
        QPoint at = from;
        for (int step = 1; step <= 4; ++step) {
            settle(60ms);
            const QPoint next = from + (to - from) * step / 4;
            m_keys.movePointerBy(next - at);
            at = next;
        }
        settle(100ms);
        m_keys.pointerButton(false);
    }

    // Whether a top-level window titled `title` of any program is on the bus (and ACTIVE, when
    // `active` is asked).
    bool frameShows(const QString& title, bool active = false)
    {
        namespace Bus = Platform::Accessibility::testing;
        if (!m_atspi)
            return false;
        const Bus::AccessibleRef root{QStringLiteral("org.a11y.atspi.Registry"),
                                      QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        const auto applications = QCoro::waitFor(m_atspi->children(root));
        for (const Bus::AccessibleRef& application : applications.value_or(QList<Bus::AccessibleRef>())) {
            const auto frames = QCoro::waitFor(m_atspi->children(application));
            for (const Bus::AccessibleRef& frame : frames.value_or(QList<Bus::AccessibleRef>())) {
                if (QCoro::waitFor(m_atspi->name(frame)).value_or(QString()) != title)
                    continue;
                if (!active)
                    return true;
                constexpr uint activeState = 1;
                const auto states = QCoro::waitFor(m_atspi->state(frame));
                if (states && !states->isEmpty() && (states->first() & (1u << activeState)) != 0)
                    return true;
            }
        }
        return false;
    }

    // The top-level windows of process `pid` the bus says are showing, by name, with their frames
    // in the screen's coordinates as their toolkit knows them.
    std::vector<std::pair<QString, QRect>> showingFrames(qint64 pid)
    {
        constexpr uint showingState = 24;
        std::vector<std::pair<QString, QRect>> frames;
        if (!m_atspi)
            return frames;
        const auto application = QCoro::waitFor(m_atspi->waitForApplication(pid, 5s));
        if (!application)
            return frames;
        const auto children = QCoro::waitFor(m_atspi->children(*application));
        for (const auto& frame : children.value_or(QList<Platform::Accessibility::testing::AccessibleRef>())) {
            const auto states = QCoro::waitFor(m_atspi->state(frame));
            if (!states || states->isEmpty() || (states->first() & (1u << showingState)) == 0)
                continue;
            frames.emplace_back(QCoro::waitFor(m_atspi->name(frame)).value_or(QString()),
                                QCoro::waitFor(m_atspi->extents(frame)).value_or(QRect()));
        }
        return frames;
    }

    // The push button `name` of the running program `pid` that a screen reader finds showing,
    // within `timeout`.
    std::optional<Platform::Accessibility::testing::AccessibleRef> showingButton(qint64 pid, const QString& name,
                                                                                 std::chrono::milliseconds timeout)
    {
        constexpr uint pushButtonRole = 43;
        if (!m_atspi)
            return std::nullopt;
        const auto application = QCoro::waitFor(m_atspi->waitForApplication(pid, 5s));
        if (!application)
            return std::nullopt;
        return QCoro::waitFor(m_atspi->waitForNamed(*application, pushButtonRole, name, timeout));
    }

    // The text of the showing text field `name` of the running program `pid`, as a screen reader
    // reads it within `timeout`; none without such a field.
    std::optional<QString> fieldText(qint64 pid, const QString& name, std::chrono::milliseconds timeout)
    {
        constexpr uint textRole = 61;
        if (!m_atspi)
            return std::nullopt;
        const auto application = QCoro::waitFor(m_atspi->waitForApplication(pid, 5s));
        const auto field = application ? QCoro::waitFor(m_atspi->waitForNamed(*application, textRole, name, timeout))
                                       : std::nullopt;
        return field ? QCoro::waitFor(m_atspi->text(*field)) : std::nullopt;
    }

    // Where `control` is on the screen, as the bus says; none while it has no frame there.
    std::optional<QRect> frameOf(const Platform::Accessibility::testing::AccessibleRef& control)
    {
        const auto frame = m_atspi ? QCoro::waitFor(m_atspi->extents(control)) : std::nullopt;
        return frame && !frame->isEmpty() ? frame : std::nullopt;
    }

    // Where `control` is once it stopped moving (a card grows and moves as its rewrite comes),
    // within 5 s.
    std::optional<QRect> settledFrameOf(const Platform::Accessibility::testing::AccessibleRef& control)
    {
        std::optional<QRect> frame = frameOf(control);
        fdn::testing::eventually(
            [&] {
            settle(300ms);
            const std::optional<QRect> now = frameOf(control);
            const bool still = now == frame;
            frame = now;
            return still;
            },
            5s);
        return frame;
    }

    bool isEnabled(const Platform::Accessibility::testing::AccessibleRef& control)
    {
        constexpr uint enabledState = 8;
        const auto states = m_atspi ? QCoro::waitFor(m_atspi->state(control)) : std::nullopt;
        return states && !states->isEmpty() && (states->first() & (1u << enabledState)) != 0;
    }

    // The name of process `pid`'s element that has the keyboard, as a screen reader reads it.
    std::optional<QString> focusedName(qint64 pid, std::chrono::milliseconds timeout)
    {
        const auto element = focused(pid, timeout);
        return element ? QCoro::waitFor(m_atspi->name(*element)) : std::nullopt;
    }

    // The caret offset of process `pid`'s element that has the keyboard.
    std::optional<int> focusedCaret(qint64 pid, std::chrono::milliseconds timeout)
    {
        const auto element = focused(pid, timeout);
        return element ? QCoro::waitFor(m_atspi->caretOffset(*element)) : std::nullopt;
    }

    // Where the program's label `text` is, as the bus gives it (its window's coordinates).
    std::optional<QRect> labelFrame(qint64 pid, const QString& text)
    {
        constexpr uint labelRole = 29;
        if (!m_atspi)
            return std::nullopt;
        const auto application = QCoro::waitFor(m_atspi->waitForApplication(pid, 30s));
        if (!application)
            return std::nullopt;
        const auto label = QCoro::waitFor(m_atspi->waitForNamed(*application, labelRole, text, 30s));
        const std::optional<QRect> frame = label ? QCoro::waitFor(m_atspi->extents(*label)) : std::nullopt;
        return frame && !frame->isEmpty() ? frame : std::nullopt;
    }

private:
    std::optional<Platform::Accessibility::testing::AccessibleRef> focused(qint64 pid,
                                                                           std::chrono::milliseconds timeout)
    {
        if (!m_atspi)
            return std::nullopt;
        const auto application = QCoro::waitFor(m_atspi->waitForApplication(pid, timeout));
        return application ? QCoro::waitFor(m_atspi->waitForFocused(*application, timeout)) : std::nullopt;
    }

    std::unique_ptr<Platform::Accessibility::testing::AtspiTestClient> m_atspi;
    Keys m_keys;
};

using Platform::Input::testing::MutterKeys;

// A window of a target program (the GTK3 one unless told) with one field (and a label, when
// asked), active once the compositor has mapped it; its field's every change read as it is
// reported.
class WaylandField final : public WatchedField
{
public:
    explicit WaylandField(WaylandSeat& seat, QString program = QStringLiteral(VORELA_GTK_TEXT_TARGET))
        : m_seat(seat)
        , m_program(std::move(program))
    {
    }
    ~WaylandField() override { stopProcess(m_process); }

    // `arguments` are the target program's; `environment` its own.
    bool start(const QString& title, QStringList arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_title = title;
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_program, arguments << QStringLiteral("--title") << title);
        return !announcedWindow(m_process, 30s).isEmpty() && waitUntilActive();
    }

    // The same for a window kept off the accessibility bus: the compositor focuses it as it maps.
    bool startOffTheBus(const QString& title, QStringList arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_title = title;
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_program, arguments << QStringLiteral("--title") << title);
        return !announcedWindow(m_process, 30s).isEmpty();
    }

    bool waitUntilActive()
    {
        return fdn::testing::eventually([&] { return m_seat.frameShows(m_title, true); }, 10s);
    }

    QString window() const override { return m_title; }
    qint64 processId() const { return m_process.processId(); }

private:
    QStringList readReports() override { return reportedTexts(m_process); }

    WaylandSeat& m_seat;
    const QString m_program;
    QProcess m_process;
    QString m_title;
};

} // namespace vorela::e2e
