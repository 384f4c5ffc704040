// A passage selected from the keyboard (Shift+Home from the caret at the line's end, or Ctrl+A)
// in another program's text field brings the polish chevron beside it, with the real executable
// signed in and polish on as the flag stand-in serves it: on X11 (openbox), KDE, sway and GNOME,
// in a GTK3 text view, a Qt 6 text view (and on X11 a Chromium textarea above a web editor on a
// compose page, clicked into first as the user does; End first for Shift+Home), the field's program in
// front before the program started (not on GNOME) or switched to once it runs; on X11 also where
// the field's program joins the accessibility bus only after its window came to the front, as a
// restarted browser's often does. The same source is built once for each desktop
// (VORELA_POLISH_DESKTOP).

#include "flag_service.h"
#include "wayland_desktop.h"

#include "Platform/Input/keyboard_input.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

#define VORELA_POLISH_ON_X11 0
#define VORELA_POLISH_ON_KDE 1
#define VORELA_POLISH_ON_SWAY 2
#define VORELA_POLISH_ON_GNOME 3

const QString passage = QStringLiteral("I recieve teh letter and answer it tomorow.");
constexpr uint pushButtonRole = 43;
constexpr uint entryRole = 79;
const QString chevronName = QStringLiteral("Polish paragraph");
const QString qtViewTitle = QStringLiteral("Vorela Qt Text View Target");

// `gtk3OnTheBusLate`: the GTK3 view's program registers on the accessibility bus a second after its
// window mapped and came to the front.
enum class Toolkit { gtk3, gtk3OnTheBusLate, qt, chromium };
enum class Keys { shiftHome, ctrlA };
// When the field's program came to the front: before the program started, or once it ran.
enum class Front { beforeTheStart, switchedTo };

struct KeyboardCase
{
    const char* name;
    Toolkit toolkit;
    Keys keys;
    Front front;
};

// The field's program: its process, and on X11 its window.
class Field
{
public:
    ~Field()
    {
        stopProcess(m_process);
        m_page.reset();
    }

    bool start(Toolkit toolkit, WaylandSeat& seat, Platform::Accessibility::testing::AtspiTestClient& atspi)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString program;
        QStringList arguments;
        const QString caret = QString::number(passage.size());
        switch (toolkit) {
        case Toolkit::gtk3:
        case Toolkit::gtk3OnTheBusLate:
            m_title = QStringLiteral("Polish field");
            program = QStringLiteral(VORELA_GTK_TEXT_TARGET);
            arguments = {QStringLiteral("--title"), m_title, QStringLiteral("--view"),  QStringLiteral("1"),
                         QStringLiteral("--text"),  passage, QStringLiteral("--caret"), caret};
            if (toolkit == Toolkit::gtk3OnTheBusLate)
                arguments << QStringLiteral("--join-the-bus-after") << QStringLiteral("1000");
            break;
        case Toolkit::qt:
            m_title = qtViewTitle;
            program = QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET);
            // A QTextEdit, the caret at the end.
            arguments = {
                QStringLiteral("--text"),      passage, QStringLiteral("--select-from"), caret,
                QStringLiteral("--select-to"), caret,   QStringLiteral("--view"),        QStringLiteral("rich")};
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                               VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_X11 ? QStringLiteral("xcb")
                                                                             : QStringLiteral("wayland"));
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
            break;
        case Toolkit::chromium:
            m_page = std::make_unique<ChromiumPage>();
            if (!m_page->startWithTextAreaAboveEditor(passage))
                return false;
            m_window = m_page->window();
            return clickIntoTheTextArea(atspi);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_window = announcedWindow(m_process, 30s);
        if (m_window.isEmpty())
            return false;
        return bringToFront(seat);
    }

    // In front with its field focused: on X11 given the focus, on Wayland made active by the
    // compositor as it mapped, or as the window before it closed.
    bool bringToFront(WaylandSeat& seat)
    {
        if (VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_X11)
            return focusWindow(m_window);
        return fdn::testing::eventually([&] { return seat.frameShows(m_title, true); }, 10s);
    }

    bool isInFront(WaylandSeat& seat)
    {
        if (VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_X11)
            return inputFocus() == m_window
                || xdotool({QStringLiteral("getwindowpid"), inputFocus()})
                == xdotool({QStringLiteral("getwindowpid"), m_window});
        return seat.frameShows(m_title, true);
    }

    // 0 for the browser, which the page's launcher owns.
    qint64 processId() const { return m_process.processId(); }

private:
    // Into its first line, as the user clicks before the keys.
    bool clickIntoTheTextArea(Platform::Accessibility::testing::AtspiTestClient& atspi)
    {
        using Platform::Accessibility::testing::AccessibleRef;
        const std::optional<AccessibleRef> browser = QCoro::waitFor(atspi.waitForApplication(m_page->processId(), 30s));
        if (!browser)
            return false;
        const std::optional<AccessibleRef> area = QCoro::waitFor(
            atspi.waitForNamed(*browser, entryRole, QStringLiteral("Body"), 20s));
        const std::optional<QRect> frame = area ? QCoro::waitFor(atspi.extents(*area)) : std::nullopt;
        if (!frame || frame->isEmpty())
            return false;
        xdotool({QStringLiteral("mousemove"), QString::number(frame->left() + 40), QString::number(frame->top() + 10)});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
        return true;
    }

    QProcess m_process;
    std::unique_ptr<ChromiumPage> m_page;
    QString m_window;
    QString m_title;
};

class GrammarPolishKeyboardEndToEnd : public ::testing::TestWithParam<KeyboardCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        if (VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_X11) {
            ASSERT_FALSE(inWaylandDesktop()) << "this build's cases are X11's";
            ASSERT_TRUE(desktop.start()) << "no window manager";
        } else {
            ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland or --sway";
            ASSERT_EQ(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                      VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_SWAY        ? QStringLiteral("sway")
                          : VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_GNOME ? QStringLiteral("GNOME")
                                                                            : QStringLiteral("KDE"))
                << "this build's cases are another desktop's";
            const QString problem = VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_KDE ? seat.start()
                                                                                  : seat.startWithoutKeys();
            ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
            // Mutter gives a new window the focus only after some input from the user.
            if (VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_GNOME) {
                ASSERT_TRUE(mutterKeys.start()) << "mutter's remote desktop gave no keys";
            }
            // sway has no RemoteDesktop portal: a virtual keyboard with a whole key map (GTK3
            // takes no keys from wtype's, which holds only the keys it typed).
            if (VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_SWAY)
                swayKeys = Platform::Input::makeSessionKeyboardInput();
        }
        ASSERT_TRUE(flags.reachable()) << "the flag service's port is taken: the test needs a network of its own";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        const std::optional<QString> address = QCoro::waitFor(
            Platform::Accessibility::testing::AtspiTestClient::busAddress(5s));
        ASSERT_TRUE(address) << "no accessibility bus";
        atspi = std::make_unique<Platform::Accessibility::testing::AtspiTestClient>(*address, 2s);
    }

    // The program started as the signed-in user and listening; its main window, which comes up as
    // it starts, closed again when it took the front from `field`, as the user closes it.
    void startTheProgram(Field* field)
    {
        QProcessEnvironment environment = applicationEnvironment(user);
        if (VORELA_POLISH_DESKTOP != VORELA_POLISH_ON_X11)
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        ASSERT_TRUE(vorela.start(environment));
        ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();
        const std::optional<Platform::Accessibility::testing::AccessibleRef> application = QCoro::waitFor(
            atspi->waitForApplication(vorela.processId(), 30s));
        ASSERT_TRUE(application) << "the program is not on the accessibility bus";
        program = *application;
        if (!field)
            return;
        // The main window shows within a few seconds of the start, and may take the front.
        settle(3s);
        if (field->isInFront(seat))
            return;
        closeTheWindowInFront();
        ASSERT_TRUE(fdn::testing::eventually([&] { return field->isInFront(seat); }, 10s))
            << "the field's program did not come back to the front";
    }

    void closeTheWindowInFront()
    {
        switch (VORELA_POLISH_DESKTOP) {
        case VORELA_POLISH_ON_X11:
            xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            break;
        case VORELA_POLISH_ON_KDE: {
            constexpr int evF4 = 62;
            using Keys = WaylandSeat::Keys;
            seat.keys().type({Keys::evLeftAlt, evF4}, {evF4, Keys::evLeftAlt});
            break;
        }
        case VORELA_POLISH_ON_GNOME: {
            constexpr int evF4 = 62;
            mutterKeys.type({WaylandSeat::Keys::evLeftAlt, evF4}, {evF4, WaylandSeat::Keys::evLeftAlt});
            break;
        }
        default:
            QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("kill")});
            break;
        }
    }

    // The keys into the focused field, as the user presses them.
    void press(Keys keys)
    {
        switch (VORELA_POLISH_DESKTOP) {
        case VORELA_POLISH_ON_X11:
            // From wherever the click left the caret.
            if (keys == Keys::shiftHome)
                xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("shift+Home")});
            else
                xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
            break;
        case VORELA_POLISH_ON_KDE:
        case VORELA_POLISH_ON_GNOME: {
            using K = WaylandSeat::Keys;
            constexpr int evA = 30;
            const auto type = [&](std::initializer_list<int> down, std::initializer_list<int> up) {
                if (VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_KDE)
                    seat.keys().type(down, up);
                else
                    mutterKeys.type(down, up);
            };
            if (keys == Keys::shiftHome)
                type({K::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, K::evLeftShift});
            else
                type({K::evLeftCtrl, evA}, {evA, K::evLeftCtrl});
            break;
        }
        default: {
            using Platform::Input::KeyAction;
            namespace Keysyms = Platform::Input::Keysyms;
            constexpr Platform::Input::Keysym home = 0xff50;
            constexpr Platform::Input::Keysym a = 0x61;
            const Platform::Input::Keysym modifier = keys == Keys::shiftHome ? Keysyms::shiftLeft
                                                                             : Keysyms::controlLeft;
            const Platform::Input::Keysym key = keys == Keys::shiftHome ? home : a;
            ASSERT_TRUE(swayKeys);
            ASSERT_TRUE(
                QCoro::waitFor(swayKeys->perform({KeyAction::key(modifier, true), KeyAction::key(key, true),
                                                  KeyAction::key(key, false), KeyAction::key(modifier, false)})))
                << "the virtual keyboard sent no keys";
            break;
        }
        }
    }

    // Whether the program shows the chevron, a button a screen reader finds, within `timeout`.
    bool chevronShows(std::chrono::milliseconds timeout)
    {
        return fdn::testing::eventually(
            [&] {
            return QCoro::waitFor(atspi->waitForNamed(program, pushButtonRole, chevronName, 300ms)).has_value();
            },
            timeout);
    }

    Desktop desktop;
    WaylandSeat seat;
    std::unique_ptr<Platform::Input::KeyboardInput> swayKeys;
    MutterKeys mutterKeys;
    ReachableFlagService flags;
    UserFolders folders;
    SignedInUser user;
    std::unique_ptr<Platform::Accessibility::testing::AtspiTestClient> atspi;
    Platform::Accessibility::testing::AccessibleRef program;
    Application vorela;
};

TEST_P(GrammarPolishKeyboardEndToEnd, aPassageSelectedFromTheKeyboardBringsTheChevron)
{
    const KeyboardCase& c = GetParam();
    Field field;
    if (c.front == Front::beforeTheStart) {
        ASSERT_TRUE(field.start(c.toolkit, seat, *atspi)) << "the field's program did not start or come to the front";
        ASSERT_NO_FATAL_FAILURE(startTheProgram(&field));
    } else {
        ASSERT_NO_FATAL_FAILURE(startTheProgram(nullptr));
        settle(3s);
        ASSERT_TRUE(field.start(c.toolkit, seat, *atspi)) << "the field's program did not start or come to the front";
    }
    if (c.toolkit == Toolkit::gtk3OnTheBusLate) {
        ASSERT_TRUE(QCoro::waitFor(atspi->waitForApplication(field.processId(), 10s)))
            << "the field's program never joined the accessibility bus";
    }
    ASSERT_FALSE(chevronShows(0ms)) << "a chevron before anything was selected";
    // The field's program settles its caret and tree before the user goes on.
    settle(1s);
    ASSERT_NO_FATAL_FAILURE(press(c.keys));
    EXPECT_TRUE(chevronShows(12s)) << "no chevron beside the passage selected by " << c.name << "\n"
                                   << vorela.ownLogs().right(3000).toStdString();
    EXPECT_TRUE(vorela.quit());
}

const KeyboardCase keyboardCases[] = {
    {"gtk3_shiftHome_switchedTo", Toolkit::gtk3, Keys::shiftHome, Front::switchedTo},
    {"gtk3_ctrlA_switchedTo", Toolkit::gtk3, Keys::ctrlA, Front::switchedTo},
    {"qt_shiftHome_switchedTo", Toolkit::qt, Keys::shiftHome, Front::switchedTo},
    {"qt_ctrlA_switchedTo", Toolkit::qt, Keys::ctrlA, Front::switchedTo},
#if VORELA_POLISH_DESKTOP != VORELA_POLISH_ON_GNOME
    // On GNOME the program's windows (ordinary ones there) take the front as they map at the
    // start, and closing the main window does not give it back to the field's program here.
    {"gtk3_shiftHome_beforeTheStart", Toolkit::gtk3, Keys::shiftHome, Front::beforeTheStart},
    {"gtk3_ctrlA_beforeTheStart", Toolkit::gtk3, Keys::ctrlA, Front::beforeTheStart},
    {"qt_shiftHome_beforeTheStart", Toolkit::qt, Keys::shiftHome, Front::beforeTheStart},
    {"qt_ctrlA_beforeTheStart", Toolkit::qt, Keys::ctrlA, Front::beforeTheStart},
#endif
#if VORELA_POLISH_DESKTOP == VORELA_POLISH_ON_X11
    // On Wayland an application comes to the front through the bus only.
    {"gtk3OnTheBusLate_shiftHome_switchedTo", Toolkit::gtk3OnTheBusLate, Keys::shiftHome, Front::switchedTo},
    {"gtk3OnTheBusLate_ctrlA_switchedTo", Toolkit::gtk3OnTheBusLate, Keys::ctrlA, Front::switchedTo},
    // The test's browser runs on X11 only.
    {"chromium_shiftHome_beforeTheStart", Toolkit::chromium, Keys::shiftHome, Front::beforeTheStart},
    {"chromium_ctrlA_beforeTheStart", Toolkit::chromium, Keys::ctrlA, Front::beforeTheStart},
    {"chromium_shiftHome_switchedTo", Toolkit::chromium, Keys::shiftHome, Front::switchedTo},
    {"chromium_ctrlA_switchedTo", Toolkit::chromium, Keys::ctrlA, Front::switchedTo},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, GrammarPolishKeyboardEndToEnd, ::testing::ValuesIn(keyboardCases),
                         [](const ::testing::TestParamInfo<KeyboardCase>& param) {
    return std::string(param.param.name);
});

} // namespace
