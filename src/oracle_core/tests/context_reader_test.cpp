// The platform read over a scripted bus: the focused field's texts, the window's walk (pruned,
// off-screen and row subtrees), the errors, and the bounds on a slow or hung application and
// on a huge tree.
#include "oracle_core/context_reader.h"
#include "oracle_core/tests/off_main_thread.h"

#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace oracle_core {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

Span spanOf(const ContextNode& n)
{
    return {n.childStart, n.childEnd};
}

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using namespace std::chrono_literals;

constexpr qint32 kPid = 4242;
const QString kBusName = QStringLiteral(":1.77");

using testing::offMain;

Bus::ElementHandle handle(const QString& path)
{
    return {kBusName, path};
}

class ContextReaderTest : public ::testing::Test
{
protected:
    ContextReaderTest()
    {
        bus.addApplication(kPid, kBusName);
        set(application, "AXRole", QStringLiteral("AXApplication"));
        set(application, "AXTitle", QStringLiteral("Notes"));
        set(application, "AXFocusedWindow", window);
        set(window, "AXFocusedUIElement", field);
        set(window, "AXRole", QStringLiteral("AXWindow"));
        set(window, "AXTitle", QStringLiteral("Draft - Notes"));
        set(window, "AXPosition", Bus::Point{0, 0});
        set(window, "AXSize", Bus::Size{800, 600});
        set(window, "AXURL", QStringLiteral("https://notes.example.com:8443/draft/1"));
    }

    // The bus thread may still answer a call that timed out: it ends before the bus it reads.
    ~ContextReaderTest() override { busThread.stop(); }

    void set(const Bus::ElementHandle& element, const char* attribute, Bus::RawValue value)
    {
        bus.setAttribute(element, QString::fromLatin1(attribute), std::move(value));
    }

    // An element with a role, a value and an on-screen frame unless told otherwise.
    Bus::ElementHandle element(const QString& path, const char* role, std::optional<QString> value = {},
                               Bus::Point position = {10, 10}, Bus::Size size = {100, 20})
    {
        const Bus::ElementHandle made = handle(path);
        set(made, "AXRole", QString::fromLatin1(role));
        if (value) {
            set(made, "AXValue", *value);
        }
        set(made, "AXPosition", position);
        set(made, "AXSize", size);
        return made;
    }

    void children(const Bus::ElementHandle& parent, QList<Bus::ElementHandle> list)
    {
        set(parent, "AXChildren", std::move(list));
    }

    void focusedField(const QString& value, qint64 caret)
    {
        element(field.path, "AXTextArea", value);
        set(field, "AXSelectedTextRange", Bus::TextRange{caret, 0});
    }

    RawContext read(const ContextLimits& limits = {})
    {
        return offMain([&] { return readPlatformContext(access, limits); });
    }

    ContextError failure()
    {
        return offMain([&]() -> ContextError {
            try {
                readPlatformContext(access);
            } catch (const ContextError& error) {
                return error;
            }
            return ContextError(ContextError::Kind::PlatformError, "no error");
        });
    }

    std::optional<std::size_t> indexOf(const RawContext& raw, const std::string& value)
    {
        for (std::size_t i = 0; i < raw.nodes.size(); ++i) {
            if (raw.nodes[i].value == value) {
                return i;
            }
        }
        return std::nullopt;
    }

    const Bus::ElementHandle application = handle(QStringLiteral("/org/a11y/atspi/accessible/root"));
    const Bus::ElementHandle window = handle(QStringLiteral("/window"));
    const Bus::ElementHandle field = handle(QStringLiteral("/field"));

    fdn::EventLoopThread busThread{QStringLiteral("ax-bus")};
    Bus::FakeAccessibilityBus bus{busThread.executor()};
    AX::AXLaneRegistry lanes{busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    bool trusted = true;
    std::optional<FrontmostApplication> frontmost = FrontmostApplication{std::nullopt, kPid, std::nullopt};
    AX::AXElementCore core{bus, lanes, [] { return true; }, ElementAccess::messagingTimeout, 0.25F};
    ElementAccess access{core, [this] { return frontmost; }, [this] { return trusted; }};
};

// The installed reader's trust answer, without asking the bus; none installed is not trusted.
TEST_F(ContextReaderTest, TheTrustAnswerIsTheInstalledReadersWithoutAsking)
{
    installContextReader(std::make_shared<ElementAccess>(
        core, [this] { return frontmost; }, [this] { return trusted; }));
    for (const bool granted : {true, false, true}) {
        trusted = granted;
        EXPECT_EQ(isAccessibilityTrusted(), granted);
    }
    EXPECT_TRUE(bus.calls().isEmpty());
    installContextReader(nullptr);
    EXPECT_FALSE(isAccessibilityTrusted());
}

TEST_F(ContextReaderTest, ReadsTheFieldAroundTheCaretAndWalksTheVisibleWindow)
{
    focusedField(QStringLiteral("Dear Sam, thanks"), 9);
    set(field, "AXSelectedText", QStringLiteral("thanks"));
    const auto group = element(QStringLiteral("/group"), "AXGroup");
    const auto label = element(QStringLiteral("/label"), "AXStaticText", QStringLiteral("Reply"));
    const auto menu = element(QStringLiteral("/menu"), "AXMenuBar");
    const auto menuItem = element(QStringLiteral("/menu/item"), "AXStaticText", QStringLiteral("File"));
    const auto list = element(QStringLiteral("/list"), "AXList");
    const auto shownRow = element(QStringLiteral("/list/1"), "AXStaticText", QStringLiteral("Shown row"));
    const auto hiddenRow = element(QStringLiteral("/list/2"), "AXGroup", {}, {10, 900});
    const auto hiddenRowText = element(QStringLiteral("/list/2/text"), "AXStaticText", QStringLiteral("Hidden row"));
    const auto offScreen = element(QStringLiteral("/off"), "AXGroup", {}, {2000, 10});
    const auto stillShown = element(QStringLiteral("/off/shown"), "AXStaticText", QStringLiteral("Still shown"));
    const auto roleless = handle(QStringLiteral("/roleless"));
    set(roleless, "AXTitle", QStringLiteral("No role"));
    children(window, {group, menu, list, offScreen, roleless});
    children(group, {label, field});
    children(menu, {menuItem});
    children(list, {shownRow, hiddenRow});
    children(hiddenRow, {hiddenRowText});
    children(offScreen, {stillShown});

    const RawContext raw = read();
    EXPECT_EQ(raw.pid, kPid);
    EXPECT_EQ(raw.appName, "Notes");
    EXPECT_EQ(raw.windowTitle, "Draft - Notes");
    EXPECT_EQ(raw.windowFrame, (NodeFrame{0, 0, 800, 600}));
    EXPECT_EQ(raw.hostname, "notes.example.com:8443");
    EXPECT_EQ(raw.beforeCursor, "Dear Sam,");
    EXPECT_EQ(raw.afterCursor, " thanks");
    EXPECT_EQ(raw.selectedText, "thanks");

    std::vector<std::optional<std::string>> values;
    for (const ContextNode& node : raw.nodes) {
        values.push_back(node.value);
    }
    // Walk order; the menu bar, the hidden row, the element without a role and the off-screen
    // group itself are not recorded.
    const std::vector<std::optional<std::string>> expected = {std::nullopt, "Reply",     "Dear Sam, thanks",
                                                              std::nullopt, "Shown row", "Still shown"};
    EXPECT_EQ(values, expected);
    ASSERT_EQ(raw.nodes.size(), expected.size());
    EXPECT_EQ(raw.focusedIndex, 2U);
    EXPECT_EQ(raw.nodes[2].kind, RoleKind::textArea);
    EXPECT_EQ(raw.nodes[2].parent, 0U);
    EXPECT_EQ(raw.nodes[2].depth, 1);
    EXPECT_EQ(raw.nodes[4].parent, 3U);
    // The off-screen group's visible child hangs under the group's own parent: none.
    EXPECT_EQ(raw.nodes[5].parent, std::nullopt);
    EXPECT_EQ(spanOf(raw.nodes[0]), Span(1, 3));

    const Context context = assembleContext(raw);
    EXPECT_EQ(context.fieldType, FieldType::document);
    EXPECT_EQ(context.appName, "Notes");
}

TEST_F(ContextReaderTest, WebContentAndPlaceholdersDecideTheCursorTexts)
{
    struct Case
    {
        const char* name;
        QString value;
        qint64 caret;
        std::optional<QStringList> classes;
        std::optional<QString> placeholder;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const QString lines = QStringLiteral("0123456789\nsecond");
    const std::vector<Case> cases = {
        {"web content", lines, 13, QStringList{QStringLiteral("composer")}, {}, "0123456789\nse", "cond"},
        {"no DOM classes", lines, 13, {}, {}, "0123456789\nse", "cond"},
        {"an editor marked empty",
         QStringLiteral("Type here"),
         0,
         QStringList{QStringLiteral(" IS-EDITOR-EMPTY ")},
         {},
         {},
         {}},
        {"the placeholder shown again", QStringLiteral("Search\u200B "), 3, {}, QStringLiteral("Search"), {}, {}},
        {"a value beside its placeholder", QStringLiteral("Searched"), 3, {}, QStringLiteral("Search"), "Sea", "rched"},
        {"an empty value", QString(), 0, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        focusedField(c.value, c.caret);
        if (c.classes) {
            set(field, "AXDOMClassList", *c.classes);
        } else {
            bus.setFailure(field, QStringLiteral("AXDOMClassList"), Bus::Status::noValue);
        }
        if (c.placeholder) {
            set(field, "AXPlaceholderValue", *c.placeholder);
        } else {
            bus.setFailure(field, QStringLiteral("AXPlaceholderValue"), Bus::Status::noValue);
        }
        const RawContext raw = read();
        EXPECT_EQ(raw.beforeCursor, c.before) << c.name;
        EXPECT_EQ(raw.afterCursor, c.after) << c.name;
    }
}

TEST_F(ContextReaderTest, AFocusedElementThatTakesNoTextGivesNoTextsButIsStillFound)
{
    const auto button = element(QStringLiteral("/button"), "AXButton", QStringLiteral("Send"));
    set(button, "AXSelectedText", QStringLiteral("Send"));
    set(window, "AXFocusedUIElement", button);
    children(window, {button});

    const RawContext raw = read();
    EXPECT_EQ(raw.beforeCursor, std::nullopt);
    EXPECT_EQ(raw.afterCursor, std::nullopt);
    EXPECT_EQ(raw.selectedText, std::nullopt);
    EXPECT_EQ(raw.focusedIndex, 0U);
}

TEST_F(ContextReaderTest, AReadOnlyTextGivesNoCursorTextsButItsSelection)
{
    focusedField(QStringLiteral("Nothing to write into"), 7);
    set(field, "AXIsEditable", false);
    set(field, "AXSelectedText", QStringLiteral("Nothing"));

    const RawContext raw = read();
    EXPECT_EQ(raw.beforeCursor, std::nullopt);
    EXPECT_EQ(raw.afterCursor, std::nullopt);
    EXPECT_EQ(raw.selectedText, "Nothing");
}

TEST_F(ContextReaderTest, WithoutAFocusInItsWindowTheApplicationsFocusIsRead)
{
    bus.setFailure(window, QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
    set(application, "AXFocusedUIElement", field);
    focusedField(QStringLiteral("from the application"), 4);
    const RawContext raw = read();
    EXPECT_EQ(raw.beforeCursor, "from");
    EXPECT_EQ(raw.afterCursor, " the application");
}

TEST_F(ContextReaderTest, FailsWithTheCaseOfWhatCouldNotBeRead)
{
    trusted = false;
    EXPECT_EQ(failure(), ContextError::accessibilityNotEnabled());
    trusted = true;

    frontmost.reset();
    EXPECT_EQ(failure(), ContextError::noFrontmostApp());

    frontmost = FrontmostApplication{std::nullopt, kPid + 1, std::nullopt};
    EXPECT_EQ(failure(), ContextError::noFocusedWindow());

    frontmost = FrontmostApplication{"Notes", kPid, "org.example.Notes"};
    bus.setFailure(application, QStringLiteral("AXFocusedWindow"), Bus::Status::noValue);
    EXPECT_EQ(failure(), ContextError::noFocusedWindow());
    const auto asked = std::count_if(bus.calls().begin(), bus.calls().end(), [](const auto& call) {
        return call.name.contains(QStringLiteral("AXFocusedWindow"));
    });
    EXPECT_EQ(asked, 3);
}

TEST_F(ContextReaderTest, AHungApplicationEndsEachCallAtItsTimeOut)
{
    bus.setHung(kBusName, true);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(failure(), ContextError::noFocusedWindow());
    // Three window attempts of 0.25 s each and their two pauses, with room for a loaded machine.
    EXPECT_LT(timer.elapsed(), 2500);
    // The hung application's calls still sleep out their own time-outs on the bus thread: let
    // them end, or the stopped thread leaves them suspended for good.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST_F(ContextReaderTest, TheWalkStopsAtItsNodeCap)
{
    focusedField(QStringLiteral("note"), 4);
    QList<Bus::ElementHandle> rows;
    for (int i = 0; i < 60; ++i) {
        rows.append(element(QStringLiteral("/row/%1").arg(i), "AXStaticText", QStringLiteral("row %1").arg(i)));
    }
    children(window, rows);
    ContextLimits limits;
    limits.maxNodes = 25;
    const RawContext raw = read(limits);
    ASSERT_EQ(raw.nodes.size(), 25U);
    EXPECT_EQ(raw.nodes.front().value, "row 0");
    EXPECT_EQ(raw.nodes.back().value, "row 24");
    EXPECT_EQ(raw.beforeCursor, "note");
}

TEST_F(ContextReaderTest, TheWalkStopsAtItsTimeBudgetAndKeepsWhatItHas)
{
    focusedField(QStringLiteral("note"), 4);
    QList<Bus::ElementHandle> rows;
    for (int i = 0; i < 400; ++i) {
        rows.append(element(QStringLiteral("/row/%1").arg(i), "AXStaticText", QStringLiteral("row %1").arg(i)));
    }
    children(window, rows);
    bus.setLatency(kBusName, 20ms);
    QElapsedTimer timer;
    timer.start();
    const RawContext raw = read();
    // Each element costs two calls of 20 ms: the whole tree would take 16 s.
    EXPECT_GT(raw.nodes.size(), 0U);
    EXPECT_LT(raw.nodes.size(), 100U);
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_EQ(raw.beforeCursor, "note");
}

// The window in front by the window manager's word, over a fake desktop: a window that names no
// process (an old X program's) is nobody's we can tell, never ours nor the one beneath it.
TEST(FrontmostOfTest, TheWindowInFrontNamesTheApplicationOrNothing)
{
    constexpr qint64 own = 1000;
    constexpr qint64 editor = 42;
    const Platform::StackedWindow nameless{0x200001, std::nullopt, QStringLiteral("hello")};
    const Platform::StackedWindow ours{0x400001, own, QStringLiteral("Vorela")};
    const Platform::StackedWindow editorWindow{0x600001, editor, QStringLiteral("Notes")};
    using Stack = std::optional<std::vector<Platform::StackedWindow>>;
    struct Case
    {
        const char* name;
        std::optional<Platform::ActiveWindowOwner> active;
        Stack stack;
        std::optional<std::int32_t> expected;
    };
    const std::vector<Case> cases{
        {"an active window that names no process", Platform::ActiveWindowOwner{nameless.windowId, std::nullopt},
         Stack({nameless, ours}), std::nullopt},
        {"no active window, a nameless one on top", std::nullopt, Stack({nameless, ours}), std::nullopt},
        {"the active window's process", Platform::ActiveWindowOwner{editorWindow.windowId, editor},
         Stack({ours, editorWindow}), std::int32_t(editor)},
        {"no active window: the top one's", std::nullopt, Stack({editorWindow, ours}), std::int32_t(editor)},
        {"our own window in front", std::nullopt, Stack({ours, editorWindow}), std::int32_t(own)},
        {"a process id out of range", Platform::ActiveWindowOwner{0x800001, qint64(INT32_MAX) + 1},
         Stack({editorWindow}), std::nullopt},
        {"no window at all", std::nullopt, Stack(std::vector<Platform::StackedWindow>{}), std::nullopt},
        {"no stacking list", std::nullopt, Stack(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FrontmostApplication> front = frontmostOf(c.active, [&] { return c.stack; });
        EXPECT_EQ(front ? std::optional(front->pid) : std::nullopt, c.expected);
    }
}

} // namespace
} // namespace oracle_core
