// The selection target over a fake focused field: what is refused, how the selection is found
// in the value and trimmed, the flags the controller decides by, and the read outcome.
#include "GrammarPolish/Target/grammar_polish_selection_target.h"

#include "GrammarPolish/Target/grammar_polish_field_reads.h"

#include "fake_element_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace vorela::grammar_polish {
namespace {

namespace AXAttribute = AccessibilityKit::AXAttribute;
using testing::FakeElement;
using testing::FakeServices;

class GrammarPolishSelectionTargetTest : public ::testing::Test
{
protected:
    void focusField(const QString& text, AXRange selection, QString role = QStringLiteral("AXTextArea"))
    {
        FakeElement field;
        field.role = std::move(role);
        field.text = text;
        field.selection = selection;
        field.frame = QRectF(100, 100, 800, 400);
        fake.access->add(QStringLiteral("/field"), field);
        fake.access->setFocused(QStringLiteral("/field"));
    }

    // A browser's field, the desktop's focus, while its application answers its page as its focus.
    void focusFieldBelowAPage()
    {
        focusField(QStringLiteral("Some text here"), AXRange{0, 4});
        fake.access->add(QStringLiteral("/application"), FakeElement{});
        FakeElement page;
        page.role = QStringLiteral("AXWebArea");
        fake.access->add(QStringLiteral("/page"), page);
        fake.access->focusAnswered = QStringLiteral("/page");
    }

    std::optional<GrammarPolishTarget> current()
    {
        return GrammarPolishSelectionTarget::currentTarget(fake.services, true);
    }

    FakeServices fake;
};

TEST_F(GrammarPolishSelectionTargetTest, nothingIsATargetInOurOwnApplicationABlankFieldOrAtACaret)
{
    focusField(QStringLiteral("Some text here"), AXRange{0, 4});
    ASSERT_TRUE(current());
    fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{1, QStringLiteral("vorela")};
    EXPECT_FALSE(current());
    fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{1, QStringLiteral("org.gnome.Terminal")};
    EXPECT_FALSE(current()) << "terminals are excluded hosts";
    fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{testing::FakeElementAccess::pid,
                                                                       QStringLiteral("org.example.Editor")};
    (*fake.access)[QStringLiteral("/field")].selection = AXRange{3, 0};
    EXPECT_FALSE(current());
    (*fake.access)[QStringLiteral("/field")].text = QStringLiteral(" \n\t ");
    (*fake.access)[QStringLiteral("/field")].selection = AXRange{0, 2};
    EXPECT_FALSE(current());
}

// The field's descriptor goes out in the value's batch and decides as it did read on its own: a
// console's output is refused.
TEST_F(GrammarPolishSelectionTargetTest, theFieldsDescriptorIsReadWithTheValueAndStillRefusesAConsole)
{
    focusField(QStringLiteral("Some text here"), AXRange{0, 4});
    ASSERT_TRUE(current());
    qsizetype withValue = 0;
    for (const QStringList& batch : fake.access->batches()) {
        if (batch.contains(AXAttribute::value)) {
            ++withValue;
            for (const QString& attribute : GrammarPolishFieldReads::fieldDescriptorAttributes())
                EXPECT_TRUE(batch.contains(attribute)) << attribute.toStdString();
        } else {
            EXPECT_FALSE(batch.contains(AXAttribute::title)) << "the descriptor read a second time";
        }
    }
    EXPECT_EQ(withValue, 1);

    (*fake.access)[QStringLiteral("/field")].strings.insert(AXAttribute::description, QStringLiteral("Debug Console"));
    EXPECT_FALSE(current());
    EXPECT_TRUE(fake.logged(QStringLiteral("Suppressed read-only output field hint=console")));
}

// The desktop-wide search can come back empty (it walks our own windows too): the field focused
// in the application in front is found through that application.
TEST_F(GrammarPolishSelectionTargetTest, theFocusedFieldIsAskedOfTheApplicationInFront)
{
    focusField(QStringLiteral("Some text here"), AXRange{0, 4});
    fake.access->add(QStringLiteral("/application"), FakeElement{});
    fake.access->desktopSearchFindsNothing = true;
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, QStringLiteral("Some"));
    EXPECT_TRUE(target->element.isSameElement(fake.access->ref(QStringLiteral("/field"))));
    // Without an application in front only the desktop's search is left.
    fake.desktop.frontmost.reset();
    EXPECT_FALSE(current());
}

// A browser answers its page as the application's focus; the text area is the desktop's.
TEST_F(GrammarPolishSelectionTargetTest, aFocusInFrontThatIsNoFieldLeavesTheDesktopsFocusedField)
{
    focusFieldBelowAPage();
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->element.isSameElement(fake.access->ref(QStringLiteral("/field"))));
    // Neither is a field: nothing.
    fake.access->desktopSearchFindsNothing = true;
    EXPECT_FALSE(current());
}

// A browser behind keeps the focused state on its field as another application comes to the front:
// the desktop's focused field is a target only where it is the front application's own.
TEST_F(GrammarPolishSelectionTargetTest, theDesktopsFocusedFieldOfAnApplicationBehindIsNoTarget)
{
    struct Case
    {
        const char* name;
        qint32 frontPid;
        bool isTarget;
    };
    constexpr qint32 otherApplication = testing::FakeElementAccess::pid + 1;
    for (const Case& row : {Case{"its own application in front", testing::FakeElementAccess::pid, true},
                            Case{"another application in front", otherApplication, false}}) {
        SCOPED_TRACE(row.name);
        focusFieldBelowAPage();
        fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{row.frontPid,
                                                                           QStringLiteral("org.example.Browser")};
        const std::optional<GrammarPolishTarget> target = current();
        EXPECT_EQ(target.has_value(), row.isTarget);
        if (target) {
            EXPECT_TRUE(target->element.isSameElement(fake.access->ref(QStringLiteral("/field"))));
        }
    }
}

// A browser leaves the focused state on a page of another of its windows, which the application
// answers as its focus: the active window's focused field is the target, with no desktop search.
TEST_F(GrammarPolishSelectionTargetTest, theActiveWindowsFocusedFieldComesBeforeAPageFocusedElsewhere)
{
    focusField(QStringLiteral("Some text here"), AXRange{0, 4});
    fake.access->add(QStringLiteral("/application"), FakeElement{});
    fake.access->add(QStringLiteral("/window"), FakeElement{});
    FakeElement page;
    page.role = QStringLiteral("AXWebArea");
    fake.access->add(QStringLiteral("/page"), page);
    fake.access->focusAnswered = QStringLiteral("/page");
    fake.access->desktopSearchFindsNothing = true;
    EXPECT_FALSE(current()) << "the application's own focus is the page";
    fake.access->activeWindow = QStringLiteral("/window");
    fake.access->focusedWithin.insert(QStringLiteral("/window"), QStringLiteral("/field"));
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->element.isSameElement(fake.access->ref(QStringLiteral("/field"))));
    // A window whose focus is no field leaves the application's and the desktop's.
    fake.access->focusedWithin.insert(QStringLiteral("/window"), QStringLiteral("/page"));
    fake.access->desktopSearchFindsNothing = false;
    const std::optional<GrammarPolishTarget> desktops = current();
    ASSERT_TRUE(desktops);
    EXPECT_TRUE(desktops->element.isSameElement(fake.access->ref(QStringLiteral("/field"))));
}

// A field kept from the last resolution is taken again without a search only while it reports the
// focus, is editable, belongs to the application in front and is no browser's; in every case the
// target is the one a search finds, its anchor measured on the selection as it is now.
TEST(GrammarPolishSelectionTargetMemoTest, aKeptFieldIsTakenWithoutASearchOnlyWhileItStillHoldsTheFocus)
{
    const QString field = QStringLiteral("/field");
    const QString other = QStringLiteral("/other");
    struct Case
    {
        const char* name;
        std::function<void(FakeServices&)> change;
        bool searched;
        // The target's field; none: no target.
        std::optional<QString> path;
    };
    const std::vector<Case> cases =
        {
            {"unchanged", [](FakeServices&) {}, false, field},
            {"the selection moved",
             [&](FakeServices& f) {
        (*f.access)[field].selection = AXRange{10, 6};
             },
             false, field},
            {"the focus moved to another field", [&](FakeServices& f) { f.access->setFocused(other); }, true, other},
            {"no longer editable", [&](FakeServices& f) { (*f.access)[field].editable = false; }, true, std::nullopt},
            // The field behind is not asked of at all.
            {"another application in front",
             [](FakeServices& f) {
        f.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{77, QStringLiteral("org.example.Other")};
             },
             false, std::nullopt},
                            {"a browser's field",
                             [](FakeServices& f) {
        f.desktop.running.insert(testing::FakeElementAccess::pid,
                                 GrammarPolishRunningApplication{QStringLiteral("google-chrome")});
                             },
                             true, field},
        };
    auto isSearch = [](const QStringList& batch) {
        return batch == QStringList{AXAttribute::role, AXAttribute::subrole};
    };
    for (const Case& c : cases) {
        FakeServices fake;
        for (const QString& path : {field, other}) {
            FakeElement element;
            element.text = QStringLiteral("Some text here and a second sentence after it.");
            element.selection = AXRange{0, 4};
            element.frame = QRectF(100, 100, 800, 400);
            fake.access->add(path, element);
        }
        fake.access->add(QStringLiteral("/application"), FakeElement{});
        fake.access->setFocused(field);
        GrammarPolishSelectionTarget::Memo memo;
        ASSERT_TRUE(GrammarPolishSelectionTarget::currentTarget(fake.services, false, memo)) << c.name;
        c.change(fake);
        const qsizetype batchesBefore = fake.access->batches().size();
        const qsizetype boundsBefore = fake.access->askedBounds().size();
        const std::optional<GrammarPolishTarget> kept = GrammarPolishSelectionTarget::currentTarget(fake.services,
                                                                                                    false, memo);
        const QList<QStringList> batches = fake.access->batches().mid(batchesBefore);
        EXPECT_EQ(std::any_of(batches.begin(), batches.end(), isSearch), c.searched) << c.name;
        if (std::string_view(c.name) == "unchanged") {
            EXPECT_EQ(fake.access->askedBounds().size() - boundsBefore, 1) << "the kept range's bounds, with the value";
        }

        const std::optional<GrammarPolishTarget> searched = GrammarPolishSelectionTarget::currentTarget(fake.services,
                                                                                                        false);
        ASSERT_EQ(kept.has_value(), c.path.has_value()) << c.name;
        ASSERT_EQ(searched.has_value(), c.path.has_value()) << c.name;
        if (!kept)
            continue;
        EXPECT_TRUE(kept->element.isSameElement(fake.access->ref(*c.path))) << c.name;
        EXPECT_TRUE(kept->element.isSameElement(searched->element)) << c.name;
        EXPECT_EQ(kept->text, searched->text) << c.name;
        EXPECT_EQ(kept->selectedRange, searched->selectedRange) << c.name;
        EXPECT_EQ(kept->anchor, searched->anchor) << c.name;
        EXPECT_EQ(kept->elementFrame, searched->elementFrame) << c.name;
    }
}

TEST_F(GrammarPolishSelectionTargetTest, aSelectionBeyondTheValueWithoutSelectedTextIsNoTarget)
{
    focusField(QStringLiteral("short"), AXRange{3, 10});
    (*fake.access)[QStringLiteral("/field")].reportsSelectedText = false;
    EXPECT_FALSE(current());
    (*fake.access)[QStringLiteral("/field")].selection = AXRange{3, 2};
    const auto inside = current();
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->text, QStringLiteral("rt"));
}

TEST_F(GrammarPolishSelectionTargetTest, theSelectionCarriesItsContextRangesAndATrimmedBlankTail)
{
    // "Fix this.\n  " selected, then more text: the blank tail holding a line break goes.
    const QString text = QStringLiteral("Before. Fix this.\n  After it.");
    focusField(text, AXRange{8, 12});
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, QStringLiteral("Fix this."));
    EXPECT_EQ(target->selectedRange, (GrammarPolishUTF16Range{8, 9}));
    EXPECT_EQ(target->valueRange, (GrammarPolishUTF16Range{8, 9}));
    EXPECT_EQ(target->capturedSelectionLengthUTF16, 12);
    EXPECT_EQ(target->contextBefore, QStringLiteral("Before. "));
    EXPECT_EQ(target->contextAfter, QStringLiteral("\n  After it."));
    EXPECT_EQ(target->fullText, text);
    EXPECT_TRUE(target->anchor.isSelection());
    EXPECT_EQ(target->readOutcome, SelectionReadOutcome::good);
    EXPECT_FALSE(target->usesElectronTextSanitization);
    EXPECT_FALSE(target->normalizedTextForPolish);
    EXPECT_TRUE(fake.logged(QStringLiteral("Selection trailing boundary trimmed selTrim=3 valTrim=3")));
    for (const QString& line : fake.logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("Fix this"))) << "no user text in logs";
}

TEST_F(GrammarPolishSelectionTargetTest, lengthsAboveTheLimitAndInlineObjectsAreFlaggedNotDropped)
{
    struct Case
    {
        qsizetype length;
        bool exceeds;
    };
    for (const Case c : {Case{8000, false}, Case{8001, true}}) {
        FakeServices fresh;
        FakeElement field;
        field.text = QString(c.length, QLatin1Char('w')) + QStringLiteral(" tail");
        field.selection = AXRange{0, c.length};
        field.frame = QRectF(100, 100, 800, 400);
        fresh.access->add(QStringLiteral("/field"), field);
        fresh.access->setFocused(QStringLiteral("/field"));
        const auto target = GrammarPolishSelectionTarget::currentTarget(fresh.services, false);
        ASSERT_TRUE(target) << c.length;
        EXPECT_EQ(target->exceedsLimit, c.exceeds) << c.length;
    }
    focusField(QStringLiteral("an ") + QChar(0xFFFC) + QStringLiteral(" image"), AXRange{0, 9});
    const auto target = current();
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->containsNonTextContent);
}

// A web editor's words lie in text leaves below it (a link's in a run of its own): a selection there
// is written through them, from a segment per leaf it covers; a plain field's selection, or one in
// another program's, has none.
TEST_F(GrammarPolishSelectionTargetTest, aSelectionInAWebEditorsLeavesCarriesTheirPositionsAndASegmentEach)
{
    focusField(QStringLiteral("Teh second has a link and more."), AXRange{4, 20});
    FakeElement& field = (*fake.access)[QStringLiteral("/field")];
    field.children = {QStringLiteral("/run"), QStringLiteral("/link"), QStringLiteral("/tail")};
    const auto add = [&](const char* path, const char* role, const char* text, QStringList children = {}) {
        FakeElement element;
        element.role = QString::fromLatin1(role);
        element.text = QString::fromLatin1(text);
        element.children = std::move(children);
        fake.access->add(QString::fromLatin1(path), element);
    };
    add("/run", "AXStaticText", "Teh second has a ");
    add("/link", "AXLink", "link", {QStringLiteral("/link/run")});
    add("/link/run", "AXStaticText", "link");
    add("/tail", "AXStaticText", " and more.");
    const std::optional<GrammarPolishTarget> plain = current();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->selectedTextMarkerRange) << "another program's editor";

    const QString browser = QStringLiteral("chromium");
    fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{testing::FakeElementAccess::pid, browser};
    fake.desktop.running[testing::FakeElementAccess::pid] = GrammarPolishRunningApplication{browser};
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, QStringLiteral("second has a link an"));
    const auto positions = [](const char* path, qint64 from, qint64 to) {
        const Platform::Accessibility::ElementHandle leaf{QStringLiteral(":1.42"), QString::fromLatin1(path)};
        return Platform::Accessibility::TextPositionRange{{leaf, from}, {leaf, to}};
    };
    const QList<std::pair<Platform::Accessibility::TextPositionRange, GrammarPolishUTF16Range>> expected{
        {positions("/run", 4, 17), {0, 13}},
        {positions("/link/run", 0, 4), {13, 4}},
        {positions("/tail", 0, 3), {17, 3}}};
    ASSERT_EQ(target->selectedTextMarkerSegments.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(target->selectedTextMarkerSegments[i].markerRange.value,
                  Platform::Accessibility::RawValue(expected[i].first))
            << i;
        EXPECT_EQ(target->selectedTextMarkerSegments[i].paragraphRange, expected[i].second) << i;
    }
    ASSERT_TRUE(target->selectedTextMarkerRange);
    EXPECT_EQ(target->selectedTextMarkerRange->value,
              Platform::Accessibility::RawValue(
                  Platform::Accessibility::TextPositionRange{expected.first().first.start, expected.last().first.end}));

    // A field whose words are its own (a textarea) keeps the plain write.
    field.children.clear();
    const std::optional<GrammarPolishTarget> textarea = current();
    ASSERT_TRUE(textarea);
    EXPECT_FALSE(textarea->selectedTextMarkerRange);
    EXPECT_TRUE(textarea->selectedTextMarkerSegments.isEmpty());
}

// An editor ending in an empty paragraph, whose `<br>` reads as a leaf of one line break: that
// leaf lines up with every line's end and holds no words; the selection over the lines before it
// is still written through their leaves.
TEST_F(GrammarPolishSelectionTargetTest, aLeafOfALineBreakAloneLeavesTheSelectionsLeavesLinedUp)
{
    focusField(QStringLiteral("Teh first item.\nTeh second item.\n\n"), AXRange{0, 32});
    FakeElement& field = (*fake.access)[QStringLiteral("/field")];
    field.children = {QStringLiteral("/first"), QStringLiteral("/second"), QStringLiteral("/empty")};
    for (const auto& [path, text] : {std::pair{"/first", "Teh first item."}, std::pair{"/second", "Teh second item."},
                                     std::pair{"/empty", "\n"}}) {
        FakeElement element;
        element.role = QStringLiteral("AXStaticText");
        element.text = QString::fromLatin1(text);
        fake.access->add(QString::fromLatin1(path), element);
    }
    const QString browser = QStringLiteral("firefox");
    fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{testing::FakeElementAccess::pid, browser};
    fake.desktop.running[testing::FakeElementAccess::pid] = GrammarPolishRunningApplication{browser};
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->selectedTextMarkerRange) << "no write range for the selection";
    const auto leaf = [](const char* path) {
        return Platform::Accessibility::ElementHandle{QStringLiteral(":1.42"), QString::fromLatin1(path)};
    };
    ASSERT_EQ(target->selectedTextMarkerSegments.size(), 2);
    EXPECT_EQ(target->selectedTextMarkerRange->value,
              Platform::Accessibility::RawValue(
                  Platform::Accessibility::TextPositionRange{{leaf("/first"), 0}, {leaf("/second"), 16}}));
}

// A web editor's document comes with the read of its value and selection: the rest of the
// resolution (its leaves, their positions) works from it and reads the editor's tree no more.
TEST_F(GrammarPolishSelectionTargetTest, aWebEditorsSelectionIsResolvedFromTheDocumentReadWithItsValue)
{
    focusField(QStringLiteral("Teh second has a link and more."), AXRange{4, 20});
    const QString browser = QStringLiteral("chromium");
    fake.desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{testing::FakeElementAccess::pid, browser};
    fake.desktop.running[testing::FakeElementAccess::pid] = GrammarPolishRunningApplication{browser};
    // The editor's elements on the bus, as they are in its document.
    (*fake.access)[QStringLiteral("/field")].children = {QStringLiteral("/run"), QStringLiteral("/link"),
                                                         QStringLiteral("/tail")};
    for (const auto& [path, role, text] :
         {std::tuple{"/run", "AXStaticText", "Teh second has a "}, std::tuple{"/link", "AXLink", "link"},
          std::tuple{"/link/run", "AXStaticText", "link"}, std::tuple{"/tail", "AXStaticText", " and more."}}) {
        FakeElement element;
        element.role = QString::fromLatin1(role);
        element.text = QString::fromLatin1(text);
        if (QLatin1String(path) == QLatin1String("/link"))
            element.children = {QStringLiteral("/link/run")};
        fake.access->add(QString::fromLatin1(path), element);
    }
    const auto node = [&](const char* path, qsizetype parent, const char* role, const QString& text) {
        GrammarPolishTextTreeNode at;
        at.element = fake.access->ref(QString::fromLatin1(path));
        at.parent = parent;
        at.role = QString::fromLatin1(role);
        at.text = text;
        return at;
    };
    QList<GrammarPolishTextTreeNode> nodes{
        node("/field", -1, "AXTextArea",
             QStringLiteral("Teh second has a ") + QChar(0xFFFC) + QStringLiteral(" and more.")),
        node("/run", 0, "AXStaticText", QStringLiteral("Teh second has a ")),
        node("/link", 0, "AXLink", QStringLiteral("link")),
        node("/tail", 0, "AXStaticText", QStringLiteral(" and more.")),
        node("/link/run", 2, "AXStaticText", QStringLiteral("link"))};
    nodes[0].children = {1, 2, 3};
    nodes[2].children = {4};
    const std::optional<GrammarPolishEditorDocument> document = GrammarPolishEditorDocument::of(
        fake.access->ref(QStringLiteral("/field")), nodes, false);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->text(), QStringLiteral("Teh second has a link and more."));
    (*fake.access)[QStringLiteral("/field")].document = std::make_shared<const GrammarPolishEditorDocument>(*document);

    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, QStringLiteral("second has a link an"));
    ASSERT_EQ(target->selectedTextMarkerSegments.size(), 3) << "a segment for each leaf the selection covers";
    const Platform::Accessibility::ElementHandle linkRun{QStringLiteral(":1.42"), QStringLiteral("/link/run")};
    EXPECT_EQ(
        target->selectedTextMarkerSegments[1].markerRange.value,
        Platform::Accessibility::RawValue(Platform::Accessibility::TextPositionRange{{linkRun, 0}, {linkRun, 4}}));
    EXPECT_EQ(fake.access->childrenAsked(), QStringList()) << "the editor's tree was walked again";
    EXPECT_EQ(target->document, (*fake.access)[QStringLiteral("/field")].document)
        << "the target carries the document its reads were answered from";
}

// Each resolution of a selection over the limit read and measured the whole text, every 1.5 s.
TEST_F(GrammarPolishSelectionTargetTest, aSelectionOverTheLimitIsReadOnceWhileItAndTheTextsLengthStand)
{
    struct Case
    {
        const char* name;
        qsizetype length;
        std::function<void(FakeElement&)> change;
        // Value reads of the second and third resolution.
        int readsAfterTheFirst;
    };
    const std::vector<Case> cases{
        {"over the limit, left as it was", 8001, [](FakeElement&) {}, 0},
        {"over the limit, then longer", 8001, [](FakeElement& field) { field.selection.length = 8003; }, 1},
        {"over the limit, then moved", 8001, [](FakeElement& field) { field.selection.location = 1; }, 1},
        {"over the limit, the text longer", 8001, [](FakeElement& field) { field.text += QStringLiteral("."); }, 1},
        {"within it", 8000, [](FakeElement&) {}, 2},
    };
    for (const Case& c : cases) {
        FakeServices fresh;
        FakeElement field;
        field.text = QString(c.length + 10, QLatin1Char('w'));
        field.selection = AXRange{0, c.length};
        field.frame = QRectF(100, 100, 800, 400);
        fresh.access->add(QStringLiteral("/field"), field);
        fresh.access->setFocused(QStringLiteral("/field"));
        int valueReads = 0;
        fresh.access->beforeValueRead = [&valueReads] { ++valueReads; };
        GrammarPolishSelectionTarget::Memo memo;
        const std::optional<GrammarPolishTarget> first = GrammarPolishSelectionTarget::currentTarget(fresh.services,
                                                                                                     false, memo);
        ASSERT_TRUE(first) << c.name;
        const int firstReads = valueReads;
        ASSERT_GT(firstReads, 0) << c.name;
        c.change((*fresh.access)[QStringLiteral("/field")]);
        std::optional<GrammarPolishTarget> later;
        for (int i = 0; i < 2; ++i)
            later = GrammarPolishSelectionTarget::currentTarget(fresh.services, false, memo);
        ASSERT_TRUE(later) << c.name;
        EXPECT_EQ(valueReads - firstReads, c.readsAfterTheFirst * firstReads) << c.name;
        EXPECT_EQ(later->exceedsLimit, c.length > GrammarPolishSelectionTarget::maximumLength) << c.name;
        EXPECT_EQ(later->selectedRange->length, (*fresh.access)[QStringLiteral("/field")].selection.length) << c.name;
    }
}

TEST_F(GrammarPolishSelectionTargetTest, emojiCombiningMarksAndRightToLeftTextKeepTheirUtf16Ranges)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString text = QStringLiteral("שלום ") + emoji + QStringLiteral(" cafe\u0301 done");
    // The selection "😀 café" (2 + 1 + 5 units).
    focusField(text, AXRange{5, 8});
    const auto target = current();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, emoji + QStringLiteral(" cafe\u0301"));
    EXPECT_EQ(target->valueRange, (GrammarPolishUTF16Range{5, 8}));
    EXPECT_EQ(target->contextBefore, QStringLiteral("שלום "));
}

TEST_F(GrammarPolishSelectionTargetTest, aSelectionThatIsOnlyTheFieldFrameIsAPunt)
{
    EXPECT_EQ(GrammarPolishSelectionTarget::readOutcome(GrammarPolishAnchor::field(QRectF(0, 0, 10, 10)), true,
                                                        QRectF(0, 0, 10, 10)),
              SelectionReadOutcome::missing);
    const QRectF frame(100, 100, 400, 200);
    const GrammarPolishAnchor nearlyFrame = GrammarPolishAnchor::selection(QRectF(103, 104, 396, 195));
    EXPECT_EQ(GrammarPolishSelectionTarget::readOutcome(nearlyFrame, false, frame), SelectionReadOutcome::punt);
    EXPECT_EQ(GrammarPolishSelectionTarget::readOutcome(nearlyFrame, true, frame), SelectionReadOutcome::good);
    const GrammarPolishAnchor line = GrammarPolishAnchor::selection(QRectF(100, 104, 400, 20));
    EXPECT_EQ(GrammarPolishSelectionTarget::readOutcome(line, false, frame), SelectionReadOutcome::good);
}

// A chat's message line or a web editor of one paragraph: a word selected in it is measured as
// the band across the field, which is the field's frame, and is where the chevron belongs.
TEST_F(GrammarPolishSelectionTargetTest, ASelectionInAFieldOneLineHighIsGoodThoughItsBandIsTheFrame)
{
    const QRectF oneLine(100, 100, 400, 21);
    EXPECT_EQ(GrammarPolishSelectionTarget::readOutcome(GrammarPolishAnchor::selection(oneLine), false, oneLine),
              SelectionReadOutcome::good);
    EXPECT_EQ(GrammarPolishSelectionTarget::readOutcome(GrammarPolishAnchor::field(oneLine), false, oneLine),
              SelectionReadOutcome::missing);
}

// A field as high as its three lines (no padding, as a web editor of paragraphs may be): a
// selection from inside its first line into its last is measured at both ends, and its band across
// the field is the field's frame; the chevron belongs there all the same.
TEST_F(GrammarPolishSelectionTargetTest, aSelectionFromAFieldsFirstLineIntoItsLastIsGoodThoughItsBandIsTheFrame)
{
    const QString text = QStringLiteral("I recieve teh letter.\nThe middle line.\nTeh rest stays as written.");
    focusField(text, AXRange{2, 47});
    (*fake.access)[QStringLiteral("/field")].frame = QRectF(100, 100, 400,
                                                            4 + 3 * testing::FakeElementAccess::lineHeight);
    const std::optional<GrammarPolishTarget> target = current();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, text.mid(2, 47));
    ASSERT_TRUE(target->anchor.isSelection());
    EXPECT_TRUE(
        target->anchor
            .matchesFieldFrame(false, target->elementFrame, GrammarPolishKit::GrammarPolishGeometry::rectTolerance)
            .value_or(false))
        << "the band is no longer the field's frame: the case shows nothing";
    EXPECT_EQ(target->readOutcome, SelectionReadOutcome::good);
}

} // namespace
} // namespace vorela::grammar_polish
