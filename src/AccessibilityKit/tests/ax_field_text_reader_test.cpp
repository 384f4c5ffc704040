#include "AccessibilityKit/ax_field_text_reader.h"
#include "AccessibilityKit/tests/ax_field_test_fixture.h"

namespace AccessibilityKit {
namespace {

using namespace testing;
using Reader = AXFieldTextReader;

const AXElementRef field = pageElement(QStringLiteral("/field"));
const AXElementRef page = pageElement(QStringLiteral("/page"));
const AXElementRef editor = pageElement(QStringLiteral("/page/editor"));

class AXFieldTextReaderTest : public FieldAccessTest
{
};

TEST_F(AXFieldTextReaderTest, directTextFallsBackToTheCharactersOnlyWhereTheValueIsUnreliable)
{
    const QString twelve = QStringLiteral("twelve units");
    const QString overLimit(Reader::textLimit + 1, u'x');
    const struct
    {
        const char* name;
        const char* role;
        std::optional<QString> value; // absent: the read fails
        std::optional<QString> text; // the characters behind "AXNumberOfCharacters"
        std::optional<qint64> count; // a count scripted without text
        std::optional<QString> expected;
        bool readsCount;
    } cases[] = {
        {"single-line empty value is genuine", "AXTextField", QString(), twelve, {}, QString(), false},
        {"search field likewise", "AXSearchField", QString(), twelve, {}, QString(), false},
        {"text area reads its characters", "AXTextArea", QString(), twelve, {}, twelve, true},
        {"no role reads the characters", nullptr, QString(), twelve, {}, twelve, true},
        {"a non-empty value is taken as it is",
         "AXTextArea",
         QStringLiteral("value"),
         twelve,
         {},
         QStringLiteral("value"),
         false},
        {"a value over the limit is dropped, not cut", "AXTextArea", overLimit, twelve, {}, std::nullopt, false},
        {"a count over the limit keeps the empty value",
         "AXTextArea",
         QString(),
         {},
         Reader::textLimit + 1,
         QString(),
         true},
        {"a count of zero is the empty text", "AXTextArea", std::nullopt, {}, 0, QString(), true},
        {"nothing readable", "AXTextArea", std::nullopt, {}, {}, std::nullopt, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AXElementRef element = pageElement(QStringLiteral("/case%1").arg(index++));
        if (c.value)
            set(element, "AXValue", *c.value);
        else
            fail(element, "AXValue", Bus::Status::noValue);
        if (c.text)
            bus.setText(element.element, *c.text);
        if (c.count)
            set(element, "AXNumberOfCharacters", *c.count);
        const std::optional<QString> role = c.role ? std::optional(QString::fromLatin1(c.role)) : std::nullopt;
        EXPECT_EQ(Reader::readDirectText(element, role, access), c.expected);
        const QStringList reads = readsOf(element);
        EXPECT_EQ(reads.contains(QStringLiteral("AXNumberOfCharacters")), c.readsCount);
        // The range read comes only below the limit.
        EXPECT_EQ(reads.contains(QStringLiteral("AXStringForRange")), c.readsCount && c.text.has_value());
    }
}

// A browser's editable block holds one U+FFFC per embedded element; its words sit in them.
TEST_F(AXFieldTextReaderTest, directTextRebuildsABlockFromTheElementsItEmbeds)
{
    const QString object(QChar(0xFFFC));
    struct Child
    {
        const char* role;
        QString value;
    };
    const struct
    {
        const char* name;
        QString value;
        QList<Child> children;
        QString expected;
    } cases[] = {
        {"paragraphs each on a line",
         object + object,
         {{"AXGroup", QStringLiteral("First line")}, {"AXGroup", QStringLiteral("Then call Ann")}},
         QStringLiteral("First line\nThen call Ann")},
        {"an inline link among text leaves",
         QStringLiteral("see ") + object + QStringLiteral(" now"),
         {{"AXStaticText", QStringLiteral("see ")},
          {"AXLink", QStringLiteral("here")},
          {"AXStaticText", QStringLiteral(" now")}},
         QStringLiteral("see here now")},
        {"a paragraph that embeds a link",
         object,
         {{"AXGroup", QStringLiteral("go ") + object}},
         QStringLiteral("go there")},
        {"children that do not line up leave the text as read",
         object + object,
         {{"AXGroup", QStringLiteral("only one")}},
         object + object},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/block%1").arg(index++);
        const AXElementRef block = pageElement(path);
        set(block, "AXValue", c.value);
        QList<Bus::ElementHandle> handles;
        for (qsizetype i = 0; i < c.children.size(); ++i) {
            const AXElementRef child = pageElement(path + QStringLiteral("/%1").arg(i));
            set(child, "AXRole", QString::fromLatin1(c.children[i].role));
            set(child, "AXValue", c.children[i].value);
            handles.append(child.element);
            if (c.children[i].value.contains(object)) {
                const AXElementRef link = pageElement(child.element.path + QStringLiteral("/link"));
                set(link, "AXRole", QStringLiteral("AXLink"));
                set(link, "AXValue", QStringLiteral("there"));
                set(child, "AXChildren", QList<Bus::ElementHandle>{link.element});
            }
        }
        set(block, "AXChildren", handles);
        EXPECT_EQ(Reader::readDirectText(block, QStringLiteral("AXTextArea"), access), c.expected);
    }
}

TEST_F(AXFieldTextReaderTest, plainTextRolesExcludeSecureFields)
{
    using Facts = AXFocusedElementFacts;
    auto facts = [](const char* role, const char* subrole) {
        Facts made;
        if (role)
            made.role = QString::fromLatin1(role);
        if (subrole)
            made.subrole = QString::fromLatin1(subrole);
        return made;
    };
    const struct
    {
        Facts facts;
        bool expected;
    } cases[] = {
        {facts("AXTextField", nullptr), true},        {facts("AXTextArea", nullptr), true},
        {facts("AXComboBox", nullptr), true},         {facts("AXTextField", "AXSearchField"), true},
        {facts("AXSecureTextField", nullptr), false}, {facts("AXTextField", "AXSecureTextField"), false},
        {facts("AXWebArea", nullptr), false},         {facts(nullptr, nullptr), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts.role.value_or(QStringLiteral("none")).toStdString());
        EXPECT_EQ(Reader::isPlainTextRole(field, c.facts, access), c.expected);
    }
    EXPECT_EQ(callCount(), 0) << "facts spare the reads";

    set(field, "AXRole", QStringLiteral("AXTextField"));
    set(field, "AXSubrole", QStringLiteral("AXSecureTextField"));
    EXPECT_FALSE(Reader::isPlainTextRole(field, std::nullopt, access));
    EXPECT_EQ(readsOf(field), (QStringList{QStringLiteral("AXRole"), QStringLiteral("AXSubrole")}));
}

// A web page whose focused editable descendant holds the caret.
class AXScopedSourceTest : public AXFieldTextReaderTest
{
protected:
    AXScopedSourceTest()
    {
        set(page, "AXRole", QStringLiteral("AXWebArea"));
        set(page, "AXFocusedUIElement", editor.element);
        set(editor, "AXRole", QStringLiteral("AXTextArea"));
        bus.setText(editor.element, editorText);
        set(editor, "AXSelectedTextMarkerRange", Bus::TextPositionRange{{editor.element, 3}, {editor.element, 3}});
    }
    const QString editorText = QStringLiteral("Dear Ann,\nthanks");
};

TEST_F(AXScopedSourceTest, findsTheEditableDescendantHoldingTheCaret)
{
    EXPECT_EQ(Reader::editableElementAtSelection(page, access), editor);
    const std::optional<Reader::ScopedSource> source = Reader::resolveScopedSource(page, std::nullopt, access);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->container, page);
    EXPECT_TRUE(source->captureElement.isSameElement(editor));
    EXPECT_EQ(source->text, editorText);
}

TEST_F(AXScopedSourceTest, aCaretOfAnotherApplicationGivesNoCandidate)
{
    const Bus::ElementHandle foreign{otherBus, QStringLiteral("/editor")};
    set(editor, "AXSelectedTextMarkerRange", Bus::TextPositionRange{{foreign, 0}, {foreign, 0}});
    EXPECT_EQ(Reader::editableElementAtSelection(page, access), std::nullopt);
    // The page itself is no text field either.
    EXPECT_EQ(Reader::resolveScopedSource(page, std::nullopt, access), std::nullopt);
}

TEST_F(AXScopedSourceTest, aPlainTextFieldIsItsOwnSourceWithoutAFocusedDescendant)
{
    set(field, "AXRole", QStringLiteral("AXTextArea"));
    bus.setText(field.element, QStringLiteral("own words"));
    fail(field, "AXFocusedUIElement", Bus::Status::noValue);
    fail(field, "AXSelectedTextMarkerRange", Bus::Status::noValue);
    const std::optional<Reader::ScopedSource> source = Reader::resolveScopedSource(field, std::nullopt, access);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->container, field);
    EXPECT_EQ(source->captureElement, field);
    EXPECT_EQ(source->text, QStringLiteral("own words"));
}

TEST_F(AXScopedSourceTest, aBlockSourceIsRebuiltFromItsParagraphs)
{
    const QString object(QChar(0xFFFC));
    const AXElementRef first = pageElement(QStringLiteral("/field/p1"));
    const AXElementRef second = pageElement(QStringLiteral("/field/p2"));
    set(field, "AXRole", QStringLiteral("AXTextArea"));
    bus.setText(field.element, object + object);
    set(field, "AXChildren", QList<Bus::ElementHandle>{first.element, second.element});
    fail(field, "AXFocusedUIElement", Bus::Status::noValue);
    fail(field, "AXSelectedTextMarkerRange", Bus::Status::noValue);
    set(first, "AXRole", QStringLiteral("AXGroup"));
    set(first, "AXValue", QStringLiteral("Dear Sam,"));
    set(second, "AXRole", QStringLiteral("AXGroup"));
    set(second, "AXValue", QStringLiteral("thanks"));
    const std::optional<Reader::ScopedSource> source = Reader::resolveScopedSource(field, std::nullopt, access);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text, QStringLiteral("Dear Sam,\nthanks"));
}

TEST_F(AXScopedSourceTest, aSourceTextOverTheLimitIsNoSource)
{
    bus.setText(editor.element, QString(Reader::textLimit + 1, u'x'));
    EXPECT_EQ(Reader::resolveScopedSource(page, std::nullopt, access), std::nullopt);
}

TEST_F(AXFieldTextReaderTest, selectedTextFallsBackToTheSelectionPositions)
{
    set(field, "AXSelectedText", QStringLiteral("chosen"));
    EXPECT_EQ(Reader::readSelectedText(field, access), QStringLiteral("chosen"));

    set(editor, "AXSelectedText", QString());
    bus.setText(editor.element, QStringLiteral("pick this word"));
    set(editor, "AXSelectedTextMarkerRange", Bus::TextPositionRange{{editor.element, 5}, {editor.element, 9}});
    fail(editor, "AXFocusedUIElement", Bus::Status::noValue);
    EXPECT_EQ(Reader::readSelectedText(editor, access), QStringLiteral("this"));

    set(editor, "AXSelectedTextMarkerRange", Bus::TextPositionRange{{editor.element, 5}, {editor.element, 5}});
    EXPECT_EQ(Reader::readSelectedText(editor, access), std::nullopt);
}

TEST_F(AXFieldTextReaderTest, placeholdersMatchApartFromInvisibleCharactersAndOuterSpace)
{
    EXPECT_EQ(Reader::normalizedForPlaceholderComparison(QStringLiteral(" Sea\u00ADrch\u200B\u200C\u200D\uFEFF\n")),
              QStringLiteral("Search"));
    EXPECT_EQ(Reader::normalizedForPlaceholderComparison(QStringLiteral("two  words\u2028")),
              QStringLiteral("two  words"));

    const AXElementRef failing = pageElement(QStringLiteral("/failing"));
    const AXElementRef empty = pageElement(QStringLiteral("/empty"));
    fail(failing, "AXPlaceholderValue", Bus::Status::cannotComplete);
    set(empty, "AXPlaceholderValue", QString());
    set(field, "AXPlaceholderValue", QStringLiteral("Write a message"));
    const QList<AXElementRef> elements = {failing, empty, field};
    EXPECT_TRUE(Reader::valueMatchesPlaceholder(QStringLiteral("Write a message\n"), elements, access));
    EXPECT_TRUE(Reader::valueMatchesPlaceholder(QStringLiteral("Write a\u200B message"), elements, access));
    EXPECT_FALSE(Reader::valueMatchesPlaceholder(QStringLiteral("Write a letter"), elements, access));
    EXPECT_FALSE(Reader::valueMatchesPlaceholder(QString(), elements, access));
}

TEST_F(AXFieldTextReaderTest, readsPastTheCollectiveDeadlineAreAbsentWithoutACall)
{
    set(field, "AXValue", QStringLiteral("hello"));
    set(field, "AXRole", QStringLiteral("AXTextField"));
    ASSERT_EQ(Reader::readDirectText(field, std::nullopt, access), QStringLiteral("hello"));
    const qsizetype before = callCount();
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(Reader::readDirectText(field, std::nullopt, access), std::nullopt);
    EXPECT_FALSE(Reader::isPlainTextRole(field, std::nullopt, access));
    EXPECT_EQ(callCount(), before);
}

} // namespace
} // namespace AccessibilityKit

namespace AccessibilityKit {
namespace {

TEST(AXFieldTextReaderLocateTest, findsTheSelectedTextWhereTheRangeDoesNotIndexTheValue)
{
    using Reader = AXFieldTextReader;
    const struct
    {
        const char* name;
        std::optional<QString> value;
        qint64 location;
        qint64 length;
        bool rangeIsAbsent;
        std::optional<QString> selected;
        std::optional<AXRange> expected;
    } cases[] = {
        {"exact place", QStringLiteral("one two one"), 8, 3, false, QStringLiteral("one"), AXRange{8, 3}},
        {"tie keeps the earlier", QStringLiteral("xxab----xxab"), 6, 2, false, QStringLiteral("ab"), AXRange{2, 2}},
        {"nearest after", QStringLiteral("ab------ab-"), 7, 2, false, QStringLiteral("ab"), AXRange{8, 2}},
        {"across a line break", QStringLiteral("a\nb"), 5, 2, false, QStringLiteral("ab"), AXRange{0, 3}},
        {"line breaks in both", QStringLiteral("x a\r\nb y"), 1, 3, false, QStringLiteral("a\nb"), AXRange{2, 4}},
        {"not there", QStringLiteral("abc"), 0, 1, false, QStringLiteral("z"), std::nullopt},
        {"no range", QStringLiteral("abc"), 0, 1, true, QStringLiteral("a"), std::nullopt},
        {"collapsed", QStringLiteral("abc"), 0, 0, false, QStringLiteral("a"), std::nullopt},
        {"no value", std::nullopt, 0, 1, false, QStringLiteral("a"), std::nullopt},
        {"no selected text", QStringLiteral("abc"), 0, 1, false, QString(), std::nullopt},
        {"longer than the value", QStringLiteral("ab"), 0, 3, false, QStringLiteral("abc"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Reader::locateSelection(c.value, c.location, c.length, c.rangeIsAbsent, c.selected), c.expected);
    }
}

} // namespace
} // namespace AccessibilityKit
