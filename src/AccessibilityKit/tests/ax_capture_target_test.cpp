#include "AccessibilityKit/ax_capture_target.h"
#include "AccessibilityKit/tests/ax_field_test_fixture.h"

namespace AccessibilityKit {
namespace {

using namespace testing;
using Kind = AXCaptureTarget::TextSourceKind;
using Reason = AXCaptureTarget::RefreshFailureReason;
using Ownership = AXCaptureFocusOwnership;

const AXElementRef field = pageElement(QStringLiteral("/field"));
const AXElementRef page = pageElement(QStringLiteral("/page"));
const AXElementRef editor = pageElement(QStringLiteral("/page/editor"));
const AXElementRef replacement = pageElement(QStringLiteral("/page/editor2"), 9);
const QString browser = QStringLiteral("google-chrome");
const QString office = QStringLiteral("libreoffice-writer");

class AXCaptureTargetTest : public FieldAccessTest
{
protected:
    AXCaptureTarget capture(const AXElementRef& element, const std::optional<QString>& bundle = std::nullopt,
                            const std::optional<AXWriteTargetSnapshot>& snapshot = std::nullopt)
    {
        return AXCaptureTarget(element, bundle, AXCaptureTarget::resolverBudget, snapshot, access);
    }
    // A text field with a frame, as browsers draw them.
    void describeField(const AXElementRef& element, const QString& text)
    {
        set(element, "AXRole", QStringLiteral("AXTextField"));
        set(element, "AXValue", text);
        bus.setText(element.element, text);
        set(element, "AXPosition", Bus::Point{10, 10});
        set(element, "AXSize", Bus::Size{300, 30});
        fail(element, "AXFocusedUIElement", Bus::Status::noValue);
        set(element, "AXSelectedTextRange", Bus::TextRange{qint64(text.size()), 0});
    }
    // A web page whose editor holds the caret at `caret`.
    void describePage(const QString& text, qint64 caret)
    {
        set(page, "AXRole", QStringLiteral("AXWebArea"));
        set(page, "AXValue", QString());
        set(page, "AXFocusedUIElement", editor.element);
        set(editor, "AXRole", QStringLiteral("AXTextArea"));
        bus.setText(editor.element, text);
        set(editor, "AXSelectedTextMarkerRange",
            Bus::TextPositionRange{{editor.element, caret}, {editor.element, caret}});
    }
};

TEST_F(AXCaptureTargetTest, anEmptySearchFieldWithAPlaceholderIsGenuinelyEmpty)
{
    set(field, "AXRole", QStringLiteral("AXSearchField"));
    set(field, "AXValue", QString());
    set(field, "AXPlaceholderValue", QStringLiteral("Search"));
    const AXCaptureTarget target = capture(field);
    EXPECT_EQ(target.textSourceKind(), Kind::direct);
    EXPECT_EQ(target.prePasteValue(), QString());
    EXPECT_FALSE(target.prePasteValueWasPlaceholder());
    EXPECT_FALSE(target.requiresScopedText());
}

TEST_F(AXCaptureTargetTest, aValueThatIsThePlaceholderCountsAsEmpty)
{
    const struct
    {
        QString value;
        QString prePasteValue;
    } cases[] = {
        {QStringLiteral("Your name"), QString()},
        // Not exactly the placeholder: the raw value is kept, and still recognised.
        {QStringLiteral("Your name\n"), QStringLiteral("Your name\n")},
        {QStringLiteral("Your\u200B name"), QStringLiteral("Your\u200B name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        set(field, "AXRole", QStringLiteral("AXTextField"));
        set(field, "AXValue", c.value);
        set(field, "AXPlaceholderValue", QStringLiteral("Your name"));
        const AXCaptureTarget target = capture(field);
        EXPECT_EQ(target.textSourceKind(), Kind::direct);
        EXPECT_EQ(target.prePasteValue(), c.prePasteValue);
        EXPECT_TRUE(target.prePasteValueWasPlaceholder());
    }
}

TEST_F(AXCaptureTargetTest, aWebAreaWithoutEditorIsScopedWithoutContainer)
{
    set(page, "AXRole", QStringLiteral("AXWebArea"));
    set(page, "AXValue", QStringLiteral("page text"));
    fail(page, "AXFocusedUIElement", Bus::Status::noValue);
    const AXCaptureTarget target = capture(page);
    EXPECT_EQ(target.textSourceKind(), Kind::scoped);
    EXPECT_TRUE(target.requiresScopedText());
    EXPECT_EQ(target.captureContainerRef(), std::nullopt);
    EXPECT_EQ(target.prePasteValue(), std::nullopt);
    // Until a refresh finds the editor there is nothing to read.
    EXPECT_EQ(target.currentText(), std::nullopt);
}

TEST_F(AXCaptureTargetTest, aWebEditorIsReadThroughThePagesTextPositions)
{
    describePage(QStringLiteral("Hello there"), 5);
    const AXCaptureTarget target = capture(page, browser);
    EXPECT_EQ(target.textSourceKind(), Kind::scoped);
    EXPECT_EQ(target.captureContainerRef(), page);
    ASSERT_TRUE(target.captureElementRef());
    EXPECT_TRUE(target.captureElementRef()->isSameElement(editor));
    EXPECT_EQ(target.prePasteValue(), QStringLiteral("Hello there"));
    EXPECT_EQ(target.identityHash(), quint64(editor.elementHash()));

    bus.setText(editor.element, QStringLiteral("Hello, dear there"));
    EXPECT_EQ(target.currentText(), QStringLiteral("Hello, dear there"));
    set(editor, "AXSelectedTextMarkerRange", Bus::TextPositionRange{{editor.element, 11}, {editor.element, 11}});
    EXPECT_EQ(target.caretOffset(QStringLiteral("Hello, dear there")), 11);
}

TEST_F(AXCaptureTargetTest, aLoneObjectReplacementKeepsTheDirectValue)
{
    set(field, "AXRole", QStringLiteral("AXTextArea"));
    set(field, "AXValue", QStringLiteral("typed words"));
    bus.setText(field.element, QString(QChar(0xFFFC)));
    fail(field, "AXFocusedUIElement", Bus::Status::noValue);
    fail(field, "AXSelectedTextMarkerRange", Bus::Status::noValue);
    const AXCaptureTarget target = capture(field);
    EXPECT_EQ(target.textSourceKind(), Kind::direct);
    EXPECT_EQ(target.prePasteValue(), QStringLiteral("typed words"));
}

TEST_F(AXCaptureTargetTest, snapshotFactsSpareTheRoleAndPlaceholderReads)
{
    set(field, "AXRole", QStringLiteral("AXTextField"));
    set(field, "AXValue", QStringLiteral("abc"));
    AXWriteTargetSnapshot snapshot;
    snapshot.value = QStringLiteral("abc");
    snapshot.selectionRange = AXRange{3, 0};
    const AXCaptureTarget withoutFacts = capture(field, std::nullopt, snapshot);
    QStringList reads = readsOf(field);
    EXPECT_TRUE(reads.contains(QStringLiteral("AXRole")));
    EXPECT_TRUE(reads.contains(QStringLiteral("AXPlaceholderValue")));

    const qsizetype before = readsOf(field).size();
    snapshot.focusedElementFacts = AXFocusedElementFacts{};
    snapshot.focusedElementFacts->role = QStringLiteral("AXTextField");
    const AXCaptureTarget withFacts = capture(field, std::nullopt, snapshot);
    reads = readsOf(field).mid(before);
    EXPECT_FALSE(reads.contains(QStringLiteral("AXRole")));
    EXPECT_FALSE(reads.contains(QStringLiteral("AXPlaceholderValue")));
    EXPECT_EQ(withFacts.prePasteValue(), QStringLiteral("abc"));
    EXPECT_EQ(withFacts, withoutFacts);
}

TEST_F(AXCaptureTargetTest, theSelectionBeforeThePasteIsLocatedInTheValue)
{
    describeField(field, QStringLiteral("one two one"));
    set(field, "AXSelectedTextRange", Bus::TextRange{8, 3});
    set(field, "AXSelectedText", QStringLiteral("one"));
    const AXCaptureTarget target = capture(field);
    EXPECT_EQ(target.prePasteSelectionLength(), 3);
    EXPECT_EQ(target.prePasteSelectionValueRange(), (AXRange{8, 3}));

    // A collapsed selection has a length and no place, and its text is not read.
    const AXElementRef collapsed = pageElement(QStringLiteral("/collapsed"));
    describeField(collapsed, QStringLiteral("abc"));
    set(collapsed, "AXSelectedTextRange", Bus::TextRange{1, 0});
    const AXCaptureTarget caret = capture(collapsed);
    EXPECT_EQ(caret.prePasteSelectionLength(), 0);
    EXPECT_EQ(caret.prePasteSelectionValueRange(), std::nullopt);
    EXPECT_FALSE(readsOf(collapsed).contains(QStringLiteral("AXSelectedText")));
}

TEST_F(AXCaptureTargetTest, onlyBrowserFamiliesMayRebind)
{
    describeField(field, QStringLiteral("text"));
    const struct
    {
        std::optional<QString> bundle;
        bool rebinds;
    } cases[] = {{browser, true},
                 {QStringLiteral("firefox"), true},
                 {office, false},
                 {QStringLiteral("org.gnome.TextEditor"), false},
                 {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.value_or(QStringLiteral("none")).toStdString());
        const AXCaptureTarget target = capture(field, c.bundle);
        EXPECT_EQ(target.allowsLogicalFieldRebind(), c.rebinds);
        EXPECT_EQ(target.logicalFieldFingerprint().has_value(), c.rebinds);
    }
}

TEST_F(AXCaptureTargetTest, copiesDifferOnlyInTheirAccess)
{
    describeField(field, QStringLiteral("text"));
    const AXCaptureTarget target = capture(field, browser);
    AXElementRef regenerated = field;
    regenerated.generation = 42;
    const AXCaptureTarget again = capture(regenerated);
    EXPECT_EQ(target, again) << "generations, fingerprints and accesses are not compared";
    const AXCaptureTarget bounded = target.withDeadline(10ms);
    EXPECT_EQ(bounded, target);
    ASSERT_TRUE(bounded.access().collectiveDeadline());
    EXPECT_EQ(bounded.access().collectiveDeadline()->remaining(), 10ms);
    EXPECT_EQ(bounded.withPersistentAccess().access().collectiveDeadline(), access.collectiveDeadline());

    // A bounded copy's reads end with its budget.
    clock.advance(10ms);
    EXPECT_EQ(bounded.currentText(), std::nullopt);
    EXPECT_EQ(bounded.withPersistentAccess().currentText(), QStringLiteral("text"));
}

TEST_F(AXCaptureTargetTest, directReadsCutNothingAndTakeOnlyACollapsedCaret)
{
    describeField(field, QStringLiteral("hello"));
    const AXCaptureTarget target = capture(field);
    EXPECT_EQ(target.currentText(), QStringLiteral("hello"));
    const struct
    {
        Bus::TextRange selection;
        QString text;
        std::optional<qint64> expected;
    } cases[] = {
        {{3, 2}, QStringLiteral("hello"), std::nullopt},
        {{3, 0}, QStringLiteral("he"), std::nullopt},
        {{2, 0}, QStringLiteral("he"), 2},
        {{0, 0}, QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.location);
        set(field, "AXSelectedTextRange", c.selection);
        EXPECT_EQ(target.caretOffset(c.text), c.expected);
    }
    set(field, "AXValue", QString(AXFieldTextReader::textLimit + 1, u'x'));
    EXPECT_EQ(target.currentText(), std::nullopt);
}

TEST_F(AXCaptureTargetTest, scopedCaretsCountTheTextBeforeThemInTheEditor)
{
    describePage(QStringLiteral("Dear Ann"), 0);
    const AXCaptureTarget target = capture(page, browser);
    ASSERT_EQ(target.textSourceKind(), Kind::scoped);
    const qsizetype before = readsOf(page).size();
    EXPECT_EQ(target.caretOffset(QStringLiteral("Dear Ann")), 0);
    EXPECT_EQ(readsOf(page).mid(before).count(QStringLiteral("AXStringForTextMarkerRange")), 0)
        << "a caret at the start needs no prefix";

    const struct
    {
        const char* name;
        Bus::TextPositionRange selection;
        QString text;
        std::optional<qint64> expected;
    } cases[] = {
        {"inside", {{editor.element, 4}, {editor.element, 4}}, QStringLiteral("Dear Ann"), 4},
        {"expanded", {{editor.element, 4}, {editor.element, 6}}, QStringLiteral("Dear Ann"), std::nullopt},
        {"in another element",
         {{replacement.element, 1}, {replacement.element, 1}},
         QStringLiteral("Dear Ann"),
         std::nullopt},
        {"the field changed since", {{editor.element, 4}, {editor.element, 4}}, QStringLiteral("Hi Ann"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(editor, "AXSelectedTextMarkerRange", c.selection);
        EXPECT_EQ(target.caretOffset(c.text), c.expected);
    }
}

TEST_F(AXCaptureTargetTest, aDirectTargetOutsideBrowsersCannotRefresh)
{
    describeField(field, QStringLiteral("text"));
    const AXCaptureTarget target = capture(field, office);
    const qsizetype before = callCount();
    std::optional<Reason> reason;
    EXPECT_EQ(target.refreshed([&reason](Reason r) { reason = r; }), std::nullopt);
    EXPECT_EQ(reason, Reason::directRebindUnavailable);
    EXPECT_EQ(callCount(), before);
}

TEST_F(AXCaptureTargetTest, aScopedTargetIsResolvedAgainFromItsElement)
{
    describePage(QStringLiteral("draft"), 5);
    const AXCaptureTarget target = capture(page, office);
    ASSERT_EQ(target.textSourceKind(), Kind::scoped);
    // The page's editor was replaced; the focus is elsewhere, which does not matter here.
    focus(field);
    set(page, "AXFocusedUIElement", replacement.element);
    set(replacement, "AXRole", QStringLiteral("AXTextArea"));
    bus.setText(replacement.element, QStringLiteral("draft"));
    set(replacement, "AXSelectedTextMarkerRange",
        Bus::TextPositionRange{{replacement.element, 5}, {replacement.element, 5}});
    int failures = 0;
    const std::optional<AXCaptureTarget> refreshed = target.refreshed([&failures](Reason) { ++failures; });
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(refreshed->captureElementRef()->isSameElement(replacement));
    EXPECT_EQ(refreshed->prePasteValue(), QStringLiteral("draft"));
    EXPECT_EQ(refreshed->currentText(), QStringLiteral("draft"));

    set(page, "AXFocusedUIElement", field.element);
    std::optional<Reason> reason;
    EXPECT_EQ(target.refreshed([&reason](Reason r) { reason = r; }), std::nullopt);
    EXPECT_EQ(reason, Reason::scopedSourceUnavailable);
}

TEST_F(AXCaptureTargetTest, aBrowserFieldIsReboundToTheSameLogicalField)
{
    describeField(field, QStringLiteral("before"));
    set(field, "AXSelectedTextRange", Bus::TextRange{0, 6});
    set(field, "AXSelectedText", QStringLiteral("before"));
    const AXCaptureTarget target = capture(field, browser);
    ASSERT_TRUE(target.logicalFieldFingerprint());

    describeField(replacement, QStringLiteral("after"));
    set(replacement, "AXPosition", Bus::Point{20, 12});
    focus(replacement);
    const std::optional<AXCaptureTarget> rebound = target.refreshed();
    ASSERT_TRUE(rebound);
    EXPECT_TRUE(rebound->elementRef().isSameElement(replacement));
    EXPECT_EQ(rebound->prePasteValue(), QStringLiteral("before"));
    EXPECT_EQ(rebound->prePasteSelectionValueRange(), (AXRange{0, 6}));
    EXPECT_EQ(rebound->currentText(), QStringLiteral("after"));
    EXPECT_EQ(target.focusOwnership(browser, pagePid, browser), Ownership::confirmed);

    set(replacement, "AXRole", QStringLiteral("AXComboBox"));
    std::optional<Reason> reason;
    EXPECT_EQ(target.refreshed([&reason](Reason r) { reason = r; }), std::nullopt);
    EXPECT_EQ(reason, Reason::logicalFieldMismatch);
    EXPECT_EQ(target.focusOwnership(browser, pagePid, browser), Ownership::changed);

    focus(std::nullopt);
    EXPECT_EQ(target.refreshed([&reason](Reason r) { reason = r; }), std::nullopt);
    EXPECT_EQ(reason, Reason::focusedElementUnavailable);
}

TEST_F(AXCaptureTargetTest, focusOwnershipAsksTheFrontmostApplicationFirst)
{
    describeField(field, QStringLiteral("text"));
    const AXCaptureTarget target = capture(field, office);
    focus(field);
    const struct
    {
        const char* name;
        std::optional<QString> expected;
        std::optional<qint32> frontmost;
        std::optional<QString> frontmostBundle;
        Ownership answer;
    } cases[] = {
        {"no frontmost application", office, std::nullopt, office, Ownership::unobserved},
        {"another process in front", office, otherPid, office, Ownership::changed},
        {"another application id in front", office, pagePid, browser, Ownership::changed},
        {"front without an id", office, pagePid, std::nullopt, Ownership::confirmed},
        {"nothing expected", std::nullopt, pagePid, browser, Ownership::confirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target.focusOwnership(c.expected, c.frontmost, c.frontmostBundle), c.answer);
    }
    focus(replacement);
    EXPECT_EQ(target.focusOwnership(office, pagePid, office), Ownership::changed) << "no rebinding outside browsers";
    focus(std::nullopt);
    EXPECT_EQ(target.focusOwnership(office, pagePid, office), Ownership::unobserved);
}

TEST_F(AXCaptureTargetTest, refreshFailureReasonsRoundTripTheirNames)
{
    for (const Reason reason :
         {Reason::focusedElementUnavailable, Reason::logicalFieldFingerprintUnavailable, Reason::logicalFieldMismatch,
          Reason::scopedSourceUnavailable, Reason::directRebindUnavailable})
        EXPECT_EQ(AXCaptureTarget::refreshFailureReason(AXCaptureTarget::rawValue(reason)), reason);
    EXPECT_EQ(AXCaptureTarget::rawValue(Reason::logicalFieldMismatch), QStringLiteral("logicalFieldMismatch"));
    EXPECT_EQ(AXCaptureTarget::refreshFailureReason(QStringLiteral("LogicalFieldMismatch")), std::nullopt);
}

TEST_F(AXCaptureTargetTest, staticReadsUseTheAccessGiven)
{
    describeField(field, QStringLiteral("typed"));
    focus(field);
    const std::optional<AXElementRef> focused = AXCaptureTarget::focusedElement(access);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->isSameElement(field));
    EXPECT_EQ(AXCaptureTarget::text(*focused, access), QStringLiteral("typed"));
    EXPECT_FALSE(AXCaptureTarget::isOwnProcessElement(field));
    EXPECT_FALSE(AXCaptureTarget::isOwnProcessElement(AXElementRef{{pageBus, QStringLiteral("/x")}, 0, 1}));
    EXPECT_TRUE(AXCaptureTarget::isOwnProcessElement(
        AXElementRef{{QStringLiteral(":1.1"), QStringLiteral("/x")}, ownProcessIdentifier(), 1}));
}

TEST_F(AXCaptureTargetTest, theFocusedElementComesFromTheFocusedApplicationWhenTheDesktopHasNoFocus)
{
    // AT-SPI's desktop root keeps no focus of its own.
    const Bus::ElementHandle root = bus.systemWideElement();
    const AXElementRef application = pageElement(QStringLiteral("/org/a11y/atspi/accessible/root"));
    bus.fake.setFailure(root, QStringLiteral("AXFocusedUIElement"), Bus::Status::attributeUnsupported);
    bus.fake.setAttribute(root, QStringLiteral("AXFocusedApplication"), application.element);
    set(application, "AXFocusedUIElement", field.element);
    const std::optional<AXElementRef> focused = AXCaptureTarget::focusedElement(access);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->isSameElement(field));

    bus.fake.setFailure(root, QStringLiteral("AXFocusedApplication"), Bus::Status::noValue);
    EXPECT_EQ(AXCaptureTarget::focusedElement(access), std::nullopt);
}

TEST_F(AXCaptureTargetTest, aFocusedDocumentIsAskedAgainOfItsApplicationsActiveWindow)
{
    // Chromium: the desktop's search reaches a document of a background window first.
    const AXElementRef application = pageElement(QStringLiteral("/org/a11y/atspi/accessible/root"));
    const AXElementRef window = pageElement(QStringLiteral("/window"));
    const AXElementRef elsewhere{{otherBus, QStringLiteral("/elsewhere")}, otherPid, 1};
    set(application, "AXFocusedWindow", window.element);
    struct Case
    {
        const char* name;
        QString foundRole;
        std::optional<AXElementRef> inWindow;
        AXElementRef expected;
        bool asksTheWindow;
    };
    const std::vector<Case> cases = {
        {"a field stands after one role read", QStringLiteral("AXTextArea"), field, editor, false},
        {"a document gives the window's field", QStringLiteral("AXWebArea"), field, field, true},
        {"a document stays without a window's answer", QStringLiteral("AXWebArea"), std::nullopt, editor, true},
        {"another application's answer is not taken", QStringLiteral("AXWebArea"), elsewhere, editor, true},
    };
    for (const Case& c : cases) {
        const qsizetype start = callCount();
        // The attributes read of `element` in this case (the search itself asks for its owner).
        const auto readsSince = [&](const AXElementRef& element) {
            waitForLanesToDrain();
            QStringList names;
            for (const Bus::FakeAccessibilityBus::Call& call : bus.fake.calls().mid(start))
                if (call.element == element.element && call.operation != QLatin1String("processIdentifier"))
                    names.append(call.name);
            return names;
        };
        focus(editor);
        set(editor, "AXRole", c.foundRole);
        if (c.inWindow)
            set(window, "AXFocusedUIElement", c.inWindow->element);
        else
            fail(window, "AXFocusedUIElement", Bus::Status::noValue);
        const std::optional<AXElementRef> focused = AXCaptureTarget::focusedElement(access);
        ASSERT_TRUE(focused) << c.name;
        EXPECT_TRUE(focused->isSameElement(c.expected)) << c.name;
        EXPECT_EQ(readsSince(editor), QStringList{QStringLiteral("AXRole")}) << c.name;
        EXPECT_EQ(readsSince(window).contains(QStringLiteral("AXFocusedUIElement")), c.asksTheWindow) << c.name;
        EXPECT_EQ(readsSince(application).contains(QStringLiteral("AXFocusedWindow")), c.asksTheWindow) << c.name;
    }
}

} // namespace
} // namespace AccessibilityKit
