// Which fields grammar polish may rewrite, and the frame and selection reads around them.
#include "GrammarPolish/Target/grammar_polish_field_reads.h"

#include "fake_element_access.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using namespace GrammarPolishFieldReads;
using testing::FakeElement;
using testing::FakeServices;

TEST(GrammarPolishFieldReads, onlyPlainTextAreasAndFieldsPassTheRoleRule)
{
    struct Case
    {
        const char* role;
        const char* subrole;
        bool accepted;
    };
    const Case cases[] = {
        {"AXTextArea", "", true},
        {"AXTextField", "", true},
        {"AXTextField", "AXSearchField", false},
        {"AXTextField", "AXSecureTextField", false},
        {"AXTextField", "SecureThing", false},
        {"AXStaticText", "", false},
        {"axtextarea", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlainTextEditingRole(QString::fromLatin1(c.role), QString::fromLatin1(c.subrole)), c.accepted)
            << c.role << " " << c.subrole;
}

TEST(GrammarPolishFieldReads, contentWritingFieldsAreToldFromLoginSearchAndConsoleFields)
{
    struct Case
    {
        const char* name;
        QString role;
        QString attribute;
        QString label;
        QString text;
        double height;
        bool accepted;
    };
    const QString title = QStringLiteral("AXTitle");
    const QString description = QStringLiteral("AXDescription");
    const QString placeholder = QStringLiteral("AXPlaceholderValue");
    const QString area = QStringLiteral("AXTextArea");
    const QString line = QStringLiteral("AXTextField");
    const Case cases[] = {
        {"password title in a text area", area, title, QStringLiteral("Your PassWord"), QStringLiteral("x"), 200,
         false},
        {"console description", area, description, QStringLiteral("Debug Console"), QStringLiteral("x"), 200, false},
        {"plain text area", area, title, QStringLiteral("Notes"), QStringLiteral("x"), 20, true},
        {"single line 44 high", line, title, QStringLiteral("Name"), QStringLiteral("x"), 44, true},
        {"single line 43.5 high", line, title, QStringLiteral("Name"), QStringLiteral("x"), 43.5, false},
        {"asks to write a reply", line, placeholder, QStringLiteral("Write a reply"), QStringLiteral("x"), 20, true},
        {"a line feed in the value", line, title, QStringLiteral("Name"), QStringLiteral("a\nb"), 20, true},
    };
    for (const Case& c : cases) {
        FakeServices fake;
        FakeElement field;
        field.role = c.role;
        field.strings.insert(c.attribute, c.label);
        field.frame = QRectF(0, 0, 300, c.height);
        const AXElementRef element = fake.access->add(QStringLiteral("/field"), field);
        EXPECT_EQ(isContentWritingElement(fake.services, element, c.text, c.role, QString(), std::nullopt), c.accepted)
            << c.name;
    }
    FakeServices fake;
    FakeElement console;
    console.strings.insert(description, QStringLiteral("Console"));
    const AXElementRef element = fake.access->add(QStringLiteral("/field"), console);
    EXPECT_FALSE(isContentWritingElement(fake.services, element, QString(), QStringLiteral("AXTextArea"), QString(),
                                         std::nullopt));
    EXPECT_TRUE(fake.logged(QStringLiteral("Suppressed read-only output field hint=console")));
}

TEST(GrammarPolishFieldReads, aSettabilityTimeOutFailsTheCheckWhileAnUnsupportedAttributeIsNotEditable)
{
    FakeServices fake;
    FakeElement field;
    field.settableFailure = AXFailure(AXFailure::Kind::timedOut);
    const AXElementRef slow = fake.access->add(QStringLiteral("/slow"), field);
    field.settableFailure = AXFailure(AXFailure::Kind::attributeUnsupported);
    const AXElementRef plain = fake.access->add(QStringLiteral("/plain"), field);
    const AXResult<bool> timedOut = isSelectedTextSettable(fake.services, slow, std::nullopt);
    ASSERT_TRUE(failureOf(timedOut));
    EXPECT_EQ(failureOf(timedOut)->kind(), AXFailure::Kind::timedOut);
    const AXResult<bool> unsupported = isSelectedTextSettable(fake.services, plain, std::nullopt);
    ASSERT_FALSE(failureOf(unsupported));
    EXPECT_FALSE(std::get<bool>(unsupported));
    // A deadline already passed fails before anything is asked.
    const int before = fake.access->calls();
    EXPECT_TRUE(failureOf(isSelectedTextSettable(fake.services, plain, fake.services.now())));
    EXPECT_EQ(fake.access->calls(), before);
}

// A loaded browser's focus search comes back with the page, or its reads time out, while its field
// holds the focus: that is no answer, unlike a focus on something that is no field.
TEST(GrammarPolishFieldReads, aFocusSearchTellsAnUnansweredFocusFromOneOnNoField)
{
    struct Case
    {
        const char* name;
        QString role;
        std::optional<AXFailure::Kind> focusFailure;
        std::optional<AXFailure::Kind> settableFailure;
        bool field;
        bool unanswered;
    };
    const AXFailure::Kind timedOut = AXFailure::Kind::timedOut;
    const QString textArea = QStringLiteral("AXTextArea");
    for (const Case& c :
         {Case{"a text area", textArea, std::nullopt, std::nullopt, true, false},
          Case{"a tool bar's button", QStringLiteral("AXButton"), std::nullopt, std::nullopt, false, false},
          Case{"the page itself", QStringLiteral("AXWebArea"), std::nullopt, std::nullopt, false, true},
          Case{"the focus read timed out", textArea, timedOut, std::nullopt, false, true},
          Case{"the field's settability timed out", textArea, std::nullopt, timedOut, false, true},
          Case{"the field's settability unsupported", textArea, std::nullopt, AXFailure::Kind::attributeUnsupported,
               false, false}}) {
        SCOPED_TRACE(c.name);
        FakeServices fake;
        FakeElement application;
        if (c.focusFailure)
            application.focusFailure = AXFailure(*c.focusFailure);
        fake.access->add(QStringLiteral("/application"), application);
        FakeElement focused;
        focused.role = c.role;
        if (c.settableFailure)
            focused.settableFailure = AXFailure(*c.settableFailure);
        fake.access->add(QStringLiteral("/focused"), focused);
        fake.access->setFocused(QStringLiteral("/focused"));
        fake.access->desktopSearchFindsNothing = c.focusFailure.has_value();
        const GrammarPolishFocusSearch search = searchFocusedEditableField(fake.services);
        EXPECT_EQ(search.field.has_value(), c.field);
        EXPECT_EQ(search.unanswered, c.unanswered);
    }
}

TEST(GrammarPolishFieldReads, theVisibleFrameIsThePartInsideTheWindow)
{
    FakeServices fake;
    FakeElement window;
    window.role = QStringLiteral("AXWindow");
    window.frame = QRectF(0, 0, 300, 300);
    fake.access->add(QStringLiteral("/window"), window);
    FakeElement field;
    field.frame = QRectF(200, 100, 200, 100);
    field.window = QStringLiteral("/window");
    const AXElementRef clipped = fake.access->add(QStringLiteral("/field"), field);
    EXPECT_EQ(visibleFrame(fake.services, clipped, std::nullopt), QRectF(200, 100, 100, 100));
    field.window = QStringLiteral("/gone");
    const AXElementRef orphan = fake.access->add(QStringLiteral("/orphan"), field);
    EXPECT_EQ(visibleFrame(fake.services, orphan, std::nullopt), QRectF(200, 100, 200, 100));
}

TEST(GrammarPolishFieldReads, aSelectionIsFoundInTheValueNearItsLocation)
{
    FakeServices fake;
    FakeElement field;
    field.text = QStringLiteral("one two one two");
    field.selection = AXRange{8, 3};
    const AXElementRef element = fake.access->add(QStringLiteral("/field"), field);
    const auto resolved = resolvedSelection(fake.services, element, field.text, GrammarPolishUTF16Range{8, 3});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->valueRange, (GrammarPolishUTF16Range{8, 3}));
    EXPECT_EQ(resolved->text, QStringLiteral("one"));
    // The selected text's nearest occurrence when the value moved under it.
    const auto moved = resolvedSelection(fake.services, element, QStringLiteral("xx one two one two"),
                                         GrammarPolishUTF16Range{8, 3});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->valueRange, (GrammarPolishUTF16Range{11, 3}));
    EXPECT_FALSE(resolvedSelection(fake.services, element, field.text, GrammarPolishUTF16Range{8, 0}));
    EXPECT_EQ(textAfter(field.text, GrammarPolishUTF16Range{0, 3}, 4), QStringLiteral(" two"));
    EXPECT_EQ(textAfter(field.text, GrammarPolishUTF16Range{14, 3}, 4), std::nullopt);
}

} // namespace
} // namespace vorela::grammar_polish
