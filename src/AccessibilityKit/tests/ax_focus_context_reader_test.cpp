#include "AccessibilityKit/ax_focus_context_reader.h"

#include "ax_field_test_bus.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

const QString editorBus = QStringLiteral(":1.10");
const Bus::ElementHandle fieldHandle{editorBus, QStringLiteral("/field")};
const Bus::ElementHandle formHandle{editorBus, QStringLiteral("/form")};
const AXElementRef field{fieldHandle, 100, 0};
const AXReadBudget budget = AXReadBudget::forFamily(AXAppFamily::nativeAppKit);

class AXFocusContextReaderTest : public fdn::testing::FakeClockTest
{
protected:
    AXFocusContextReaderTest()
    {
        bus.fake.addApplication(100, editorBus);
        bus.setText(fieldHandle, QStringLiteral("Dear Ann, thanks"));
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXRole"), QStringLiteral("AXTextArea"));
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXTitle"), QStringLiteral("Message"));
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXPlaceholderValue"), QStringLiteral("Write here"));
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXIsEditable"), true);
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXSelectedTextRange"), Bus::TextRange{5, 3});
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXParent"), formHandle);
        bus.fake.setFailure(fieldHandle, QStringLiteral("AXChildren"), Bus::Status::noValue);
        bus.fake.setAttribute(formHandle, QStringLiteral("AXRole"), QStringLiteral("AXGroup"));
        bus.fake.setAttribute(formHandle, QStringLiteral("AXTitle"), QStringLiteral("Reply"));
        bus.fake.setAttribute(formHandle, QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{fieldHandle});
    }

    AXFocusContextOutcome read(const AXReadBudget& readBudget = budget, fdn::Duration within = 1s)
    {
        return fdn::testing::runTask(reader.readContext(field, readBudget, AXReadDeadline::after(within, clock)),
                                     clock);
    }

    bool trusted = true;
    testing::FieldTestBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [this] { return trusted; }};
    AXBoundedFocusContextReader reader{core};
};

TEST_F(AXFocusContextReaderTest, readsEverythingAroundTheCaretWithinTheBudget)
{
    const AXFocusContextOutcome outcome = read();
    ASSERT_TRUE(outcome.isComplete()) << outcome.truncations().size();
    AXFocusContext expected;
    expected.role = QStringLiteral("AXTextArea");
    expected.label = QStringLiteral("Message");
    expected.placeholder = QStringLiteral("Write here");
    expected.isEditable = true;
    expected.characterCount = 16;
    expected.caretRange = AXRange{5, 3};
    expected.textBeforeCursor = QStringLiteral("Dear ");
    expected.selectedText = QStringLiteral("Ann");
    expected.textAfterCursor = QStringLiteral(", thanks");
    expected.surroundingLabels = {QStringLiteral("Reply")};
    EXPECT_EQ(outcome.context(), expected);
    EXPECT_TRUE(outcome.truncations().isEmpty());
    // The element's own attributes in one call.
    ASSERT_FALSE(bus.fake.calls().isEmpty());
    EXPECT_EQ(bus.fake.calls().first().name,
              QStringLiteral("AXRole,AXSubrole,AXTitle,AXDescription,AXPlaceholderValue,AXIsEditable,"
                             "AXNumberOfCharacters,AXSelectedTextRange"));
}

TEST_F(AXFocusContextReaderTest, aDeadlineAlreadyPastReadsNothing)
{
    const AXFocusContextOutcome outcome = read(budget, 0ms);
    const AXFocusContextOutcome expected = AXFocusContextOutcome::partial(
        {{AXReadTruncation::deadlineExpired()}, AXFocusContext::empty()});
    EXPECT_EQ(outcome, expected);
    EXPECT_TRUE(bus.fake.calls().isEmpty());
    // The same through a time budget.
    EXPECT_EQ(fdn::testing::runTask(reader.readContext(field, budget, 0ms), clock), expected);
}

TEST_F(AXFocusContextReaderTest, anUntrustedProgramGetsNothing)
{
    trusted = false;
    const AXFocusContextOutcome outcome = read();
    EXPECT_EQ(outcome, AXFocusContextOutcome::unavailable(Kind::notTrusted));
    EXPECT_EQ(outcome.truncations(), AXReadTruncations{AXReadTruncation::transportFailed(Kind::notTrusted)});
    EXPECT_FALSE(outcome.context());
}

TEST_F(AXFocusContextReaderTest, theLabelIsTheTitleElseTheDescription)
{
    struct Case
    {
        const char* name;
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<QString> label;
    };
    const QList<Case> cases = {
        {"empty title", QString(), QStringLiteral("Street"), QStringLiteral("Street")},
        {"no title", std::nullopt, QStringLiteral("Street"), QStringLiteral("Street")},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"both empty", QString(), QString(), std::nullopt},
        {"one space", QStringLiteral(" "), QStringLiteral("Street"), QStringLiteral(" ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [attribute, text] : {std::pair{QStringLiteral("AXTitle"), c.title},
                                              std::pair{QStringLiteral("AXDescription"), c.description}}) {
            if (text)
                bus.fake.setAttribute(fieldHandle, attribute, *text);
            else
                bus.fake.setFailure(fieldHandle, attribute, Bus::Status::noValue);
        }
        const std::optional<AXFocusContext> context = read().context();
        ASSERT_TRUE(context);
        EXPECT_EQ(context->label, c.label);
    }
}

TEST(AXFocusContextEditableTest, anExplicitFlagWinsThenTheRoleThenTheSubrole)
{
    struct Case
    {
        const char* name;
        std::optional<QString> role;
        std::optional<QString> subrole;
        std::optional<bool> flag;
        bool editable;
    };
    const QList<Case> cases = {
        {"text area", QStringLiteral("AXTextArea"), std::nullopt, std::nullopt, true},
        {"search field in a group", QStringLiteral("AXGroup"), QStringLiteral("AXSearchField"), std::nullopt, true},
        {"button", QStringLiteral("AXButton"), std::nullopt, std::nullopt, false},
        {"other subrole", QStringLiteral("AXGroup"), QStringLiteral("AXTabButton"), std::nullopt, false},
        {"flag false beats the role", QStringLiteral("AXTextField"), std::nullopt, false, false},
        {"flag true", QStringLiteral("AXGroup"), std::nullopt, true, true},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AXAttributeValues values;
        if (c.role)
            values.storage.insert(QStringLiteral("AXRole"), *c.role);
        if (c.subrole)
            values.storage.insert(QStringLiteral("AXSubrole"), *c.subrole);
        if (c.flag)
            values.storage.insert(QStringLiteral("AXIsEditable"), *c.flag);
        EXPECT_EQ(AXBoundedFocusContextReader::isEditable(values), c.editable);
    }
}

TEST_F(AXFocusContextReaderTest, aCountLostInTransportMakesThePartial)
{
    bus.fake.setFailure(fieldHandle, QStringLiteral("AXNumberOfCharacters"), Bus::Status::cannotComplete);
    const AXFocusContextOutcome outcome = read();
    ASSERT_FALSE(outcome.isComplete());
    const AXReadTruncations truncations = outcome.truncations();
    ASSERT_FALSE(truncations.isEmpty());
    EXPECT_EQ(truncations.first(), AXReadTruncation::transportFailed(Kind::cannotComplete));
    EXPECT_FALSE(outcome.context()->characterCount);
    // Without a count nothing after the selection is asked for.
    EXPECT_EQ(outcome.context()->textAfterCursor, QString());
    EXPECT_EQ(outcome.context()->selectedText, QStringLiteral("Ann"));
}

TEST_F(AXFocusContextReaderTest, theTerminalPresetReadsNoLabels)
{
    const AXFocusContextOutcome outcome = read(AXReadBudget::forFamily(AXAppFamily::terminal));
    ASSERT_TRUE(outcome.isComplete());
    EXPECT_TRUE(outcome.context()->surroundingLabels.isEmpty());
    EXPECT_EQ(outcome.context()->selectedText, QStringLiteral("Ann"));
    for (const auto& call : bus.fake.calls())
        EXPECT_NE(call.name, QStringLiteral("AXParent"));
}

TEST_F(AXFocusContextReaderTest, aDeadlinePassingAfterTheFirstReadIsRecordedOnce)
{
    // The machine sleeps through the deadline during the element's own read.
    bus.afterCall = [this] { clock.simulateSystemSleep(2s); };
    const AXFocusContextOutcome outcome = read();
    EXPECT_EQ(outcome.truncations(), AXReadTruncations{AXReadTruncation::deadlineExpired()});
    EXPECT_EQ(bus.fake.calls().size(), 1);
    // What the first read found is kept.
    EXPECT_EQ(outcome.context()->role, QStringLiteral("AXTextArea"));
    EXPECT_EQ(outcome.context()->caretRange, (AXRange{5, 3}));
    EXPECT_TRUE(outcome.context()->textBeforeCursor.isEmpty());
}

// A browser's editable block: one U+FFFC per paragraph, the words and the caret in the paragraphs.
TEST_F(AXFocusContextReaderTest, aBlockIsReadAroundTheCaretOfTheParagraphHoldingIt)
{
    const QString object(QChar(0xFFFC));
    const Bus::ElementHandle first{editorBus, QStringLiteral("/field/p1")};
    const Bus::ElementHandle second{editorBus, QStringLiteral("/field/p2")};
    bus.setText(fieldHandle, object + object);
    bus.fake.setAttribute(fieldHandle, QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{first, second});
    for (const auto& [paragraph, text] :
         {std::pair{first, QStringLiteral("First line")}, std::pair{second, QStringLiteral("Then")}}) {
        bus.fake.setAttribute(paragraph, QStringLiteral("AXRole"), QStringLiteral("AXGroup"));
        bus.fake.setAttribute(paragraph, QStringLiteral("AXValue"), text);
        bus.fake.setFailure(paragraph, QStringLiteral("AXSelectedTextRange"), Bus::Status::noValue);
    }
    struct Case
    {
        const char* name;
        Bus::TextRange block;
        std::optional<Bus::TextRange> inFirst;
        std::optional<Bus::TextRange> inSecond;
        AXRange caret;
        const char* before;
        const char* selected;
        const char* after;
    };
    // The rebuilt text is "First line\nThen".
    const Case cases[] = {
        {"caret at the end of the last paragraph",
         {1, 0},
         {},
         Bus::TextRange{4, 0},
         {15, 0},
         "First line\nThen",
         "",
         ""},
        {"caret inside the first paragraph", {0, 0}, Bus::TextRange{5, 0}, {}, {5, 0}, "First", "", " line\nThen"},
        {"selection across both paragraphs",
         {0, 2},
         Bus::TextRange{6, 4},
         Bus::TextRange{0, 2},
         {6, 7},
         "First ",
         "line\nTh",
         "en"},
        {"no paragraph tells its caret", {1, 0}, {}, {}, {11, 0}, "First line\n", "", "Then"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.fake.setAttribute(fieldHandle, QStringLiteral("AXSelectedTextRange"), c.block);
        for (const auto& [paragraph, range] : {std::pair{first, c.inFirst}, std::pair{second, c.inSecond}}) {
            if (range)
                bus.fake.setAttribute(paragraph, QStringLiteral("AXSelectedTextRange"), *range);
            else
                bus.fake.setFailure(paragraph, QStringLiteral("AXSelectedTextRange"), Bus::Status::noValue);
        }
        const AXFocusContextOutcome outcome = read();
        ASSERT_TRUE(outcome.isComplete()) << outcome.truncations().size();
        const AXFocusContext context = *outcome.context();
        EXPECT_EQ(context.characterCount, 15);
        EXPECT_EQ(context.caretRange, c.caret);
        EXPECT_EQ(context.textBeforeCursor, QString::fromUtf8(c.before));
        EXPECT_EQ(context.selectedText, QString::fromUtf8(c.selected));
        EXPECT_EQ(context.textAfterCursor, QString::fromUtf8(c.after));
    }

    // Paragraphs that do not line up with the characters leave the block's text as read.
    bus.fake.setAttribute(fieldHandle, QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{first});
    bus.fake.setAttribute(fieldHandle, QStringLiteral("AXSelectedTextRange"), Bus::TextRange{1, 0});
    const AXFocusContextOutcome unmatched = read();
    ASSERT_TRUE(unmatched.context());
    EXPECT_EQ(unmatched.context()->caretRange, (AXRange{1, 0}));
    EXPECT_EQ(unmatched.context()->textBeforeCursor, object);
    EXPECT_EQ(unmatched.context()->textAfterCursor, object);
}

} // namespace
} // namespace AccessibilityKit
