// The polish card on KDE, sway and GNOME, with the real executable as `scripts/run` starts it
// (the local stand-ins, whose rewrite corrects spelling) for a user signed up with onboarding
// finished: over a GTK 3 text view and a Qt 6 text edit of another program, a line selected from
// the keyboard brings the chevron, and a click of the pointer on it the card, which stays open
// with its rewrite; a click on "Rewrite with AI" opens the instruction field, whose typed letters
// go there and never into the editor; Enter asks for the rewrite they describe and gives the keys
// back, so the next letters take the selection's place in the editor. The same source is built
// once for each desktop (VORELA_CARD_DESKTOP); the pointer is the desktop's portal on KDE, mutter's
// remote desktop on GNOME, and on sway a virtual pointer moved by sway's own seat commands.

#include "gnome_polish_desktop.h"
#include "sway_pointer.h"

#include "Platform/Input/keyboard_input.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

#define VORELA_CARD_ON_KDE 1
#define VORELA_CARD_ON_SWAY 2
#define VORELA_CARD_ON_GNOME 3

using Platform::Accessibility::testing::AccessibleRef;

const QString passage = QStringLiteral("I recieve teh letter.");
const QString chevronName = QStringLiteral("Polish paragraph");

// The desktop's keys and pointer, as the user's hands.
class Hands
{
public:
    explicit Hands(WaylandSeat& seat) : m_seat(seat) {}

    // Empty when ready, otherwise what failed.
    QString start()
    {
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_KDE
        return m_seat.start(true);
#else
        if (QString problem = m_seat.startWithoutKeys(); !problem.isEmpty())
            return problem;
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_GNOME
        return m_mutter.start() ? QString() : QStringLiteral("mutter's remote desktop gave no keys");
#else
        // No portal lends keys on sway: a virtual keyboard with a whole key map (GTK 3 takes none
        // of wtype's).
        m_keyboard = Platform::Input::makeSessionKeyboardInput();
        if (!m_keyboard)
            return QStringLiteral("no virtual keyboard on sway");
        return m_pointer.start() ? QString() : QStringLiteral("no virtual pointer on sway's seat");
#endif
#endif
    }

    // Shift+Home: the line from the caret at its end selected, as a user selects it.
    void selectToLineStart()
    {
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY
        using Platform::Input::KeyAction;
        namespace Keysyms = Platform::Input::Keysyms;
        constexpr Platform::Input::Keysym home = 0xff50;
        perform({KeyAction::key(Keysyms::shiftLeft, true), KeyAction::key(home, true), KeyAction::key(home, false),
                 KeyAction::key(Keysyms::shiftLeft, false)});
#else
        press({WaylandSeat::Keys::evLeftShift, MutterKeys::evHome},
              {MutterKeys::evHome, WaylandSeat::Keys::evLeftShift});
#endif
    }

    // Lower-case letters, one key each.
    void type(const QString& letters)
    {
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY
        perform({Platform::Input::KeyAction::type(letters)});
#else
        for (const QChar letter : letters) {
            const int code = MutterKeys::letterCode(letter);
            ASSERT_NE(code, 0) << "no key for " << letter.toLatin1();
            press({code}, {code});
        }
#endif
    }

    void enter()
    {
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY
        using Platform::Input::KeyAction;
        perform({KeyAction::key(Platform::Input::Keysyms::returnKey, true),
                 KeyAction::key(Platform::Input::Keysyms::returnKey, false)});
#else
        constexpr int evEnter = 28;
        press({evEnter}, {evEnter});
#endif
    }

    // A click in the middle of `control`, where the bus says it is once it stopped moving, as a
    // person clicks it.
    ::testing::AssertionResult clickOn(const AccessibleRef& control)
    {
        const std::optional<QRect> frame = m_seat.settledFrameOf(control);
        if (!frame)
            return ::testing::AssertionFailure() << "the control has no frame on the screen";
        click(frame->center());
        return ::testing::AssertionSuccess();
    }

    void click(QPoint at)
    {
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_KDE
        m_seat.keys().movePointerTo(at);
        settle(300ms);
        m_seat.keys().pointerButton(true);
        m_seat.keys().pointerButton(false);
#elif VORELA_CARD_DESKTOP == VORELA_CARD_ON_GNOME
        m_mutter.movePointerTo(at);
        settle(300ms);
        m_mutter.click();
#else
        m_pointer.moveTo(at);
        settle(300ms);
        m_pointer.click(at);
#endif
    }

private:
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY
    void perform(QList<Platform::Input::KeyAction> actions)
    {
        ASSERT_TRUE(QCoro::waitFor(m_keyboard->perform(std::move(actions)))) << "the virtual keyboard sent no keys";
    }
#else
    void press(std::initializer_list<int> down, std::initializer_list<int> up)
    {
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_KDE
        m_seat.keys().type(down, up);
#else
        m_mutter.type(down, up);
#endif
    }

#endif

    WaylandSeat& m_seat;
#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_GNOME
    MutterKeys m_mutter;
#elif VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY
    std::unique_ptr<Platform::Input::KeyboardInput> m_keyboard;
    SwayPointer m_pointer;
#endif
};

enum class Toolkit { gtk3, qt6 };

// The other program's window with one multi-line field holding `passage`, the caret at its end,
// made active by the compositor as it maps; its text as it changes.
class EditorWindow final : public WatchedField
{
public:
    EditorWindow(WaylandSeat& seat, Toolkit toolkit) : m_seat(seat), m_toolkit(toolkit) {}
    ~EditorWindow() override { stopProcess(m_process); }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString caret = QString::number(passage.size());
        if (m_toolkit == Toolkit::gtk3) {
            m_process.setProcessEnvironment(environment);
            m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                            {QStringLiteral("--title"), m_title, QStringLiteral("--view"), QStringLiteral("1"),
                             QStringLiteral("--text"), passage, QStringLiteral("--caret"), caret});
        } else {
            m_title = QStringLiteral("Vorela Qt Text View Target");
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
            m_process.setProcessEnvironment(environment);
            // A QTextEdit.
            m_process.start(QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET),
                            {QStringLiteral("--text"), passage, QStringLiteral("--select-from"), caret,
                             QStringLiteral("--select-to"), caret, QStringLiteral("--view"), QStringLiteral("rich")});
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        return !announcedWindow(m_process, 30s).isEmpty()
            && fdn::testing::eventually([&] { return m_seat.frameShows(m_title, true); }, 10s);
    }

    QString window() const override { return m_title; }

private:
    QStringList readReports() override { return reportedTexts(m_process); }

    WaylandSeat& m_seat;
    const Toolkit m_toolkit;
    QString m_title = QStringLiteral("Polish card field");
    QProcess m_process;
};

class GrammarPolishCardEndToEnd : public ::testing::TestWithParam<Toolkit>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland, --sway or --gnome";
        ASSERT_EQ(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                  VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY        ? QStringLiteral("sway")
                      : VORELA_CARD_DESKTOP == VORELA_CARD_ON_GNOME ? QStringLiteral("GNOME")
                                                                    : QStringLiteral("KDE"))
            << "this build's cases are another desktop's";
        ASSERT_TRUE(services.start()) << services.output().toStdString();
        ASSERT_TRUE(signUpOnboarded(email, password)) << "the sign-up and onboarding did not finish";
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        const QString problem = hands.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_TRUE(vorela.start(accessibleEnvironment()) && vorela.waitUntilReady()) << vorela.output().toStdString();
        // Its main window comes up as it starts, before the user's editor comes.
        settle(3s);
    }

    // The polish lines of the program's logs, their messages only: what the card did.
    std::string polishLines()
    {
        QStringList lines;
        for (const QByteArray& line : vorela.ownLogs().split('\n'))
            if (line.contains("\"lbl\":\"com.vorela.ai-assistant.GrammarPolish\""))
                lines << QString::fromUtf8(line).section(QStringLiteral("\"msg\":\""), 1).left(300);
        return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(u'\n').toStdString();
    }

    std::optional<AccessibleRef> button(const QString& name, std::chrono::milliseconds timeout)
    {
        return seat.showingButton(vorela.processId(), name, timeout);
    }

    // The card's instruction field reads `expected` within 5 s.
    ::testing::AssertionResult instructionReads(const QString& expected)
    {
        std::optional<QString> instruction;
        if (fdn::testing::eventually(
                [&] {
            return (instruction = seat.fieldText(vorela.processId(), QStringLiteral("Instruction"), 300ms)) == expected;
                },
                5s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the instruction field holds \""
                                             << instruction.value_or(QStringLiteral("(none)")).toStdString() << "\"\n"
                                             << polishLines();
    }

    // From the line selected in `editor` to the card's instruction field open, its keys ours.
    void openTheInstructionField(EditorWindow& editor)
    {
        ASSERT_TRUE(editor.start()) << "the editor did not start or come to the front";
        // The editor settles its caret and tree before the user goes on.
        settle(1s);
        hands.selectToLineStart();
        std::optional<AccessibleRef> chevron;
        ASSERT_TRUE(fdn::testing::eventually([&] { return (chevron = button(chevronName, 300ms)).has_value(); }, 15s))
            << "no chevron beside the selection\n"
            << polishLines();
        ASSERT_TRUE(hands.clickOn(*chevron));
        // The card opens, and stays, with its rewrite.
        const std::optional<AccessibleRef> insert = enabledInsert(seat, vorela.processId());
        ASSERT_TRUE(insert) << "no card with an enabled Insert after the chevron's click\n" << polishLines();
        settle(1s);
        ASSERT_TRUE(button(QStringLiteral("Insert"), 0ms)) << "the card closed after it opened\n" << polishLines();

        const std::optional<AccessibleRef> revise = button(QStringLiteral("Rewrite with AI"), 5s);
        ASSERT_TRUE(revise) << "the card offers no rewrite by instruction";
        ASSERT_TRUE(hands.clickOn(*revise));
        // Typed at once, as a user types once the field shows its caret.
        std::optional<QString> instruction;
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            instruction = seat.fieldText(vorela.processId(), QStringLiteral("Instruction"), 300ms);
            return instruction.has_value();
            },
            5s))
            << "no instruction field after the click on \"Rewrite with AI\"\n"
            << polishLines();
    }

    // From the line selected in `editor` to the next letters in its place after an instruction.
    void polishWithAnInstruction(EditorWindow& editor)
    {
        ASSERT_NO_FATAL_FAILURE(openTheInstructionField(editor));
        const qsizetype asked = vorela.ownLogs().count("transform exchange");
        ASSERT_NO_FATAL_FAILURE(hands.type(QStringLiteral("shorter")));
        EXPECT_TRUE(instructionReads(QStringLiteral("shorter")));
        // Past the moment the desktop tells of the editor's window losing the keyboard.
        settle(1500ms);
        EXPECT_TRUE(button(QStringLiteral("Insert"), 0ms)) << "the card closed while the instruction was typed\n"
                                                           << polishLines();
        // The editor tells its text as it changes (the Qt one also once as it settles).
        const QString inEditor = editor.text();
        EXPECT_TRUE(inEditor.isEmpty() || inEditor == passage)
            << "the letters went to the editor: \"" << inEditor.toStdString() << "\"";

        ASSERT_NO_FATAL_FAILURE(hands.enter());
        EXPECT_TRUE(fdn::testing::eventually([&] { return vorela.ownLogs().count("transform exchange") > asked; }, 10s))
            << "Enter asked for no rewrite\n"
            << polishLines();
        EXPECT_TRUE(enabledInsert(seat, vorela.processId())) << "no rewrite came back on the card";
        // The selection still stands: the next letters take its place in the editor.
        ASSERT_NO_FATAL_FAILURE(hands.type(QStringLiteral("ok")));
        EXPECT_EQ(editor.waitForText(QStringLiteral("ok"), 5s).toStdString(), "ok")
            << "the keys did not come back to the editor\n"
            << polishLines();
        EXPECT_FALSE(seat.fieldText(vorela.processId(), QStringLiteral("Instruction"), 0ms)
                         .value_or(QString())
                         .contains(QStringLiteral("ok")))
            << "the next letters went to the instruction field";
    }

    static inline const QString email = QStringLiteral("card@example.org");
    static inline const QString password = QStringLiteral("Tq7-violet-harbour");
    UserFolders folders;
    LocalServices services;
    WaylandSeat seat;
    Hands hands{seat};
    Application vorela;
};

TEST_P(GrammarPolishCardEndToEnd, AClickedChevronsCardTakesAnInstructionAndGivesTheKeysBack)
{
    EditorWindow editor(seat, GetParam());
    ASSERT_NO_FATAL_FAILURE(polishWithAnInstruction(editor));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

#if VORELA_CARD_DESKTOP == VORELA_CARD_ON_SWAY
// Each run of wtype is a keyboard of its own on the seat, as a password manager's typing, a
// security key or a keyboard plugged in again makes one: sway tells the focused window of each
// new keyboard, and the open instruction field must keep the keys through it all.
TEST_P(GrammarPolishCardEndToEnd, TheInstructionFieldKeepsTheKeysAsKeyboardsComeAndGo)
{
    EditorWindow editor(seat, GetParam());
    ASSERT_NO_FATAL_FAILURE(openTheInstructionField(editor));
    const auto fromANewKeyboard = [](const QString& letters) {
        return QProcess::execute(QStringLiteral("wtype"), {letters}) == 0;
    };
    ASSERT_NO_FATAL_FAILURE(hands.type(QStringLiteral("sh")));
    // One new keyboard and its keys, then each key from a keyboard of its own, then the first
    // keyboard again.
    ASSERT_TRUE(fromANewKeyboard(QStringLiteral("or")));
    for (const QString& letter : {QStringLiteral("t"), QStringLiteral("e")})
        ASSERT_TRUE(fromANewKeyboard(letter));
    ASSERT_NO_FATAL_FAILURE(hands.type(QStringLiteral("r")));
    EXPECT_TRUE(instructionReads(QStringLiteral("shorter")));
    EXPECT_TRUE(button(QStringLiteral("Insert"), 0ms)) << "the card closed as a keyboard came\n" << polishLines();
    const QString inEditor = editor.text();
    EXPECT_TRUE(inEditor.isEmpty() || inEditor == passage)
        << "the letters went to the editor: \"" << inEditor.toStdString() << "\"";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}
#endif

INSTANTIATE_TEST_SUITE_P(Editors, GrammarPolishCardEndToEnd, ::testing::Values(Toolkit::gtk3, Toolkit::qt6),
                         [](const ::testing::TestParamInfo<Toolkit>& param) {
    return std::string(param.param == Toolkit::gtk3 ? "gtk3TextView" : "qt6TextEdit");
});

} // namespace
