// The caret of a dictation's press and the way back to it, over the fake bus: only a selection made
// since the press, in the same field still holding the same text, is collapsed to that caret.
#include "AccessibilityKit/dictation_ax_press_place.h"
#include "AccessibilityKit/tests/ax_field_test_fixture.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace AccessibilityKit {
namespace {

using namespace testing;

const AXElementRef field = pageElement(QStringLiteral("/field"));
const AXElementRef otherField = pageElement(QStringLiteral("/other"));
const QString pressText = QStringLiteral("Dear Stella, thanks for the notes.");

class PressPlaceTest : public FieldAccessTest
{
protected:
    void show(const AXElementRef& element, const QString& text, Bus::TextRange selection)
    {
        set(element, "AXValue", text);
        set(element, "AXSelectedTextRange", selection);
    }
    // Whether the selection of `element` was set among the bus's calls from the `from`th on.
    bool setsTheSelection(const AXElementRef& element, qsizetype from)
    {
        waitForLanesToDrain();
        const QList<Bus::FakeAccessibilityBus::Call>& calls = bus.fake.calls();
        return std::any_of(calls.begin() + from, calls.end(), [&](const Bus::FakeAccessibilityBus::Call& call) {
            return call.operation == QStringLiteral("setAttributeValue") && call.element == element.element
                && call.name == QStringLiteral("AXSelectedTextRange");
        });
    }

    DictationAXPressPlaces places{core, fdn::SystemClock::instance(), 50ms};
};

TEST_F(PressPlaceTest, theCaretOfThePressIsReadOnlyWithNothingSelected)
{
    show(field, pressText, {12, 0});
    const std::optional<AXPressPlace> place = QCoro::waitFor(places.read(field));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->caret, 12);
    EXPECT_EQ(place->textLength, pressText.size());

    // Over a selection the text would have gone over it: no caret to go back to.
    show(field, pressText, {0, 4});
    EXPECT_FALSE(QCoro::waitFor(places.read(field)));
    fail(field, "AXSelectedTextRange", Bus::Status::noValue);
    EXPECT_FALSE(QCoro::waitFor(places.read(field)));
}

// Everything but a selection over the press's text in the press's field is left as it is; a
// field that keeps its selection after the caret was set is not called returned.
TEST_F(PressPlaceTest, onlyASelectionOverThePressTextInItsFieldIsCollapsed)
{
    struct ReturnCase
    {
        const char* name;
        AXElementRef element;
        std::optional<QString> text;
        Bus::TextRange selection;
        bool setsTheCaret;
    };
    const ReturnCase cases[] = {
        {"a stray select-all, the field ignoring the caret", field, pressText, {0, pressText.size()}, true},
        {"the text changed since", field, pressText + u'!', {0, pressText.size() + 1}, false},
        {"the caret moved alone", field, pressText, {3, 0}, false},
        {"another field", otherField, pressText, {0, pressText.size()}, false},
        {"the field's text unreadable", field, std::nullopt, {0, 4}, false},
    };
    show(field, pressText, {12, 0});
    const std::optional<AXPressPlace> place = QCoro::waitFor(places.read(field));
    ASSERT_TRUE(place);
    bus.fake.setSettable(field.element, QStringLiteral("AXSelectedTextRange"), true);
    bus.fake.setSettable(otherField.element, QStringLiteral("AXSelectedTextRange"), true);
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype from = callCount();
        if (c.text)
            show(c.element, *c.text, c.selection);
        else
            fail(c.element, "AXValue", Bus::Status::noValue);
        EXPECT_FALSE(QCoro::waitFor(places.restore(*place, c.element)));
        EXPECT_EQ(setsTheSelection(c.element, from), c.setsTheCaret);
    }
    // The one set asked for the press's caret.
    EXPECT_EQ(bus.fake.writtenValue(field.element, QStringLiteral("AXSelectedTextRange")),
              Bus::RawValue(Bus::TextRange{12, 0}));
}

} // namespace
} // namespace AccessibilityKit
