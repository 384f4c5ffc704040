// The paragraph under the pointer in an editor whose text lies in static-text leaves: the leaf
// hit (slop, nesting, order, deadline), the way the paragraph's selection range is found, the
// band beside the paragraph, and the write proof of the finished hover target.
#include "GrammarPolish/Target/grammar_polish_leaf_target.h"

#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "fake_element_access.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using namespace GrammarPolishLeafTarget;
using AccessibilityKit::AXAppFamily;
using testing::FakeElement;
using testing::FakeElementAccess;
using testing::FakeServices;

constexpr double row = FakeElementAccess::lineHeight;
constexpr double column = FakeElementAccess::characterWidth;

// An editor of three paragraphs, the second split by a link: leaves on rows of 20 points from
// (100, 100), each leaf's frame its text's width plus the grid's 4-point inset.
class LeafEditor
{
public:
    explicit LeafEditor(FakeServices& fake) : m_fake(fake)
    {
        FakeElement editor;
        editor.text = value;
        editor.frame = QRectF(100, 100, 400, 200);
        m_fake.access->add(QStringLiteral("/editor"), editor);
        addGroup(QStringLiteral("/p1"), QStringLiteral("/editor"));
        addGroup(QStringLiteral("/p2"), QStringLiteral("/editor"));
        addGroup(QStringLiteral("/p3"), QStringLiteral("/editor"));
        addLeaf(QStringLiteral("/l1"), QStringLiteral("/p1"), QStringLiteral("First line here."), 0, 0);
        addLeaf(QStringLiteral("/l2a"), QStringLiteral("/p2"), QStringLiteral("The second has a "), 0, 1);
        addGroup(QStringLiteral("/link"), QStringLiteral("/p2"), QStringLiteral("AXLink"));
        addLeaf(QStringLiteral("/l2b"), QStringLiteral("/link"), QStringLiteral("link"), 17, 1);
        addLeaf(QStringLiteral("/l2c"), QStringLiteral("/p2"), QStringLiteral(" word."), 21, 1);
        addLeaf(QStringLiteral("/l3"), QStringLiteral("/p3"), QStringLiteral("Third."), 0, 2);
    }

    void addGroup(const QString& path, const QString& parent, const QString& role = QStringLiteral("AXGroup"))
    {
        FakeElement group;
        group.role = role;
        group.editable = false;
        group.parent = parent;
        group.frame = QRectF(0, 0, 1, 1);
        m_fake.access->add(path, group);
        (*m_fake.access)[parent].children.append(path);
    }

    void addLeaf(const QString& path, const QString& parent, const QString& text, int firstColumn, int line,
                 std::optional<QRectF> frame = std::nullopt)
    {
        FakeElement leaf;
        leaf.role = QStringLiteral("AXStaticText");
        leaf.editable = false;
        leaf.text = text;
        leaf.parent = parent;
        leaf.frame = frame.value_or(QRectF(100 + firstColumn * column, 100 + line * row, text.size() * column + 8, 28));
        m_fake.access->add(path, leaf);
        (*m_fake.access)[parent].children.append(path);
    }

    AXElementRef ref(const QString& path) const { return m_fake.access->ref(path); }

    LeafTargetInput input(QPointF point) const
    {
        LeafTargetInput in;
        in.point = point;
        in.elementFrame = QRectF(100, 100, 400, 200);
        in.element = ref(QStringLiteral("/editor"));
        in.value = value;
        return in;
    }

    // A point on the word "word" of the second paragraph.
    static QPointF onSecondParagraph() { return QPointF(100 + 4 + 24 * column, 100 + row + 14); }

    const QString value = QStringLiteral("First line here.\nThe second has a link word.\nThird.");

private:
    FakeServices& m_fake;
};

// The last leaf of the second paragraph grew after it was read: its markers no longer prove the
// paragraph.
FakeElement& growLeafAfterItIsRead(FakeServices& fake)
{
    FakeElement& leaf = (*fake.access)[QStringLiteral("/l2c")];
    leaf.shownValue = leaf.text;
    leaf.text += QStringLiteral("!");
    return leaf;
}

Deadline later(FakeServices& fake)
{
    return fake.services.now() + std::chrono::milliseconds(250);
}

TEST(GrammarPolishLeafHit, theLeafUnderThePointIsFoundWithinFourPointsNestedGivesTheSmallerAndEqualTheEarlier)
{
    struct Case
    {
        const char* name;
        QList<QRectF> frames;
        QPointF point;
        std::optional<qsizetype> expected;
    };
    const QList<Case> cases{
        {"inside", {QRectF(100, 100, 80, 20)}, QPointF(120, 110), 0},
        {"four to the left", {QRectF(100, 100, 80, 20)}, QPointF(96, 110), 0},
        {"four below", {QRectF(100, 100, 80, 20)}, QPointF(120, 124), 0},
        {"five to the left", {QRectF(100, 100, 80, 20)}, QPointF(95, 110), std::nullopt},
        {"nested: the smaller", {QRectF(100, 100, 200, 40), QRectF(110, 105, 40, 20)}, QPointF(120, 110), 1},
        {"nested, smaller first", {QRectF(110, 105, 40, 20), QRectF(100, 100, 200, 40)}, QPointF(120, 110), 0},
        {"equal areas: the earlier", {QRectF(100, 100, 80, 20), QRectF(110, 100, 80, 20)}, QPointF(150, 110), 0},
    };
    for (const Case& c : cases) {
        FakeServices fake;
        FakeElement editor;
        editor.frame = QRectF(0, 0, 600, 400);
        fake.access->add(QStringLiteral("/editor"), editor);
        for (qsizetype i = 0; i < c.frames.size(); ++i) {
            FakeElement leaf;
            leaf.role = QStringLiteral("AXStaticText");
            leaf.text = QStringLiteral("leaf %1").arg(i);
            leaf.frame = c.frames[i];
            const QString path = QStringLiteral("/leaf%1").arg(i);
            fake.access->add(path, leaf);
            (*fake.access)[QStringLiteral("/editor")].children.append(path);
        }
        const auto hit = staticTextLeafHit(fake.services, fake.access->ref(QStringLiteral("/editor")), std::nullopt,
                                           c.point, later(fake));
        if (!c.expected) {
            EXPECT_FALSE(hit) << c.name;
            continue;
        }
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->source, QStringLiteral("tree_walk")) << c.name;
        EXPECT_EQ(hit->documentIndex, c.expected) << c.name;
        EXPECT_EQ(hit->text, QStringLiteral("leaf %1").arg(*c.expected)) << c.name;
        EXPECT_EQ(hit->orderedLeafTexts.size(), c.frames.size()) << c.name;
    }
}

TEST(GrammarPolishLeafHit, theHitElementIsTakenWithoutReadingOtherFramesAndOutsideTheLeavesIsUnordered)
{
    FakeServices fake;
    LeafEditor editor(fake);
    const QPointF point = LeafEditor::onSecondParagraph();
    auto direct = staticTextLeafHit(fake.services, editor.ref(QStringLiteral("/editor")),
                                    editor.ref(QStringLiteral("/l2c")), point, later(fake));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->source, QStringLiteral("hit_test"));
    EXPECT_EQ(direct->documentIndex, 3);
    qsizetype read = 0;
    for (const auto& frame : direct->orderedLeafFrames)
        read += frame ? 1 : 0;
    EXPECT_EQ(read, 1);

    // A leaf the collection did not reach (outside the editor here) still answers, unordered.
    FakeElement stray;
    stray.role = QStringLiteral("AXStaticText");
    stray.text = QStringLiteral("stray");
    stray.frame = QRectF(600, 100, 40, 20);
    fake.access->add(QStringLiteral("/stray"), stray);
    auto unordered = staticTextLeafHit(fake.services, editor.ref(QStringLiteral("/editor")),
                                       editor.ref(QStringLiteral("/stray")), QPointF(610, 110), later(fake));
    ASSERT_TRUE(unordered);
    EXPECT_EQ(unordered->source, QStringLiteral("hit_test_unordered"));
    EXPECT_FALSE(unordered->documentIndex);

    // A hit element of another process is ignored: the walk decides.
    AXElementRef foreign = editor.ref(QStringLiteral("/l1"));
    foreign.pid += 1;
    auto walked = staticTextLeafHit(fake.services, editor.ref(QStringLiteral("/editor")), foreign, point, later(fake));
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->source, QStringLiteral("tree_walk"));
    EXPECT_EQ(walked->documentIndex, 3);
}

TEST(GrammarPolishLeafHit, theWalkEndsAtTheDeadlineKeepingWhatItFound)
{
    for (const bool enoughTime : {true, false}) {
        FakeServices fake;
        LeafEditor editor(fake);
        fake.access->setCallCost(std::chrono::milliseconds(10));
        // The collection and the frames of the first leaves fit in 150 ms; the last leaf's does not.
        const Deadline deadline = fake.services.now() + std::chrono::milliseconds(enoughTime ? 400 : 150);
        const auto hit = staticTextLeafHit(fake.services, editor.ref(QStringLiteral("/editor")), std::nullopt,
                                           QPointF(110, 100 + 2 * row + 14), deadline);
        if (enoughTime) {
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->documentIndex, 4);
        } else {
            EXPECT_FALSE(hit);
        }
    }
}

TEST(GrammarPolishLeafHit, withoutALeafUnderThePointerTheFramesComeWithTheLeavesInOneRead)
{
    FakeServices fake;
    LeafEditor editor(fake);
    fake.access->readsLeafFramesWithTree = true;
    // The link's leaf has no frame in the read: it is no match and is not read again.
    (*fake.access)[QStringLiteral("/l2b")].frameInTree = false;
    const int before = fake.access->calls();
    const auto hit = staticTextLeafHit(fake.services, editor.ref(QStringLiteral("/editor")), std::nullopt,
                                       LeafEditor::onSecondParagraph(), later(fake));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->source, QStringLiteral("tree_walk"));
    EXPECT_EQ(hit->documentIndex, 3);
    EXPECT_EQ(hit->text, QStringLiteral(" word."));
    EXPECT_EQ(fake.access->calls() - before, 1);
    ASSERT_EQ(hit->orderedLeafFrames.size(), 5);
    EXPECT_FALSE(hit->orderedLeafFrames[2]);
    EXPECT_EQ(hit->orderedLeafFrames[4], (*fake.access)[QStringLiteral("/l3")].frame);

    // With a leaf under the pointer, the leaves come without frames: only that leaf's is read.
    const auto direct = staticTextLeafHit(fake.services, editor.ref(QStringLiteral("/editor")),
                                          editor.ref(QStringLiteral("/l2c")), LeafEditor::onSecondParagraph(),
                                          later(fake));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->source, QStringLiteral("hit_test"));
    EXPECT_EQ(std::count_if(direct->orderedLeafFrames.begin(), direct->orderedLeafFrames.end(),
                            [](const std::optional<QRectF>& frame) { return frame.has_value(); }),
              1);
}

TEST(GrammarPolishLeafHit, siblingRunsTellTextFromImagesAndBlankTextFromText)
{
    FakeServices fake;
    LeafEditor editor(fake);
    FakeElement image{};
    image.role = QStringLiteral("AXImage");
    image.parent = QStringLiteral("/p3");
    fake.access->add(QStringLiteral("/image"), image);
    (*fake.access)[QStringLiteral("/p3")].children.append(QStringLiteral("/image"));
    editor.addLeaf(QStringLiteral("/blank"), QStringLiteral("/p3"), QStringLiteral("  "), 8, 2);
    const auto runs = siblingContentRuns(fake.services, editor.ref(QStringLiteral("/l3")), later(fake));
    ASSERT_TRUE(runs);
    EXPECT_EQ(*runs,
              (QList<AmbientContentRun>{AmbientContentRun::text, AmbientContentRun::image, AmbientContentRun::other}));
    EXPECT_FALSE(siblingContentRuns(fake.services, editor.ref(QStringLiteral("/l3")), fake.services.now()));
    EXPECT_TRUE(coversNinetyPercent(9, 10));
    EXPECT_FALSE(coversNinetyPercent(8, 10));
    EXPECT_FALSE(coversNinetyPercent(0, 0));
}

TEST(GrammarPolishLeafTarget, theSecondParagraphIsMappedThroughItsLeavesWithExactMarkersAndSegments)
{
    FakeServices fake;
    LeafEditor editor(fake);
    const auto target = staticTextLeafTarget(fake.services, editor.input(LeafEditor::onSecondParagraph()), later(fake));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, QStringLiteral("The second has a link word."));
    EXPECT_EQ(target->valueRange, (GrammarPolishUTF16Range{17, 27}));
    // Where the paragraph starts among the leaves' texts, line breaks not counted.
    EXPECT_EQ(target->selectedRange, (GrammarPolishUTF16Range{16, 27}));
    ASSERT_TRUE(target->selectedTextMarkerRange);
    ASSERT_EQ(target->selectedTextMarkerSegments.size(), 3);
    EXPECT_EQ(target->selectedTextMarkerSegments[1].paragraphRange, (GrammarPolishUTF16Range{17, 4}));
    EXPECT_TRUE(target->anchor.isSelection());
    EXPECT_EQ(target->contextBefore, QStringLiteral("First line here.\n"));
    EXPECT_EQ(target->ambientContentProbeResult, GrammarPolishAmbientContentProbeResult::clear());
    EXPECT_FALSE(target->containsNonTextContent);
    EXPECT_TRUE(fake.logged(QStringLiteral("selectedRange=text_marker_strings")));
}

TEST(GrammarPolishLeafTarget, theSelectedRangeStrategiesAreTriedInOrder)
{
    struct Case
    {
        const char* name;
        bool leafChanges;
        bool rangeText;
        bool pointLocation;
        bool pointInSlop;
        QString strategy;
        std::optional<GrammarPolishUTF16Range> expected;
    };
    const QList<Case> cases{
        {"markers", false, true, true, false, QStringLiteral("text_marker_strings"), GrammarPolishUTF16Range{16, 27}},
        {"leaves in the range text", true, true, true, false, QStringLiteral("ordered_leaf_reconcile"),
         GrammarPolishUTF16Range{17, 27}},
        {"no point location", true, false, false, false, QStringLiteral("deferred_value_range"),
         GrammarPolishUTF16Range{17, 27}},
        // The point is on the "r" of "word": 41 in the value, 3 in its leaf.
        {"the leaf's own offset", true, false, true, false, QStringLiteral("leaf_local_range"),
         GrammarPolishUTF16Range{17, 27}},
        {"no range text, no leaf offset", true, false, true, true, QStringLiteral("deferred_value_range"),
         GrammarPolishUTF16Range{17, 27}},
    };
    for (const Case& c : cases) {
        FakeServices fake;
        LeafEditor editor(fake);
        if (c.leafChanges)
            growLeafAfterItIsRead(fake);
        QPointF point = LeafEditor::onSecondParagraph();
        if (c.pointInSlop)
            point.setY(100 + row + 28 + 2);
        LeafTargetInput input = editor.input(point);
        if (c.rangeText)
            input.fullTextForRange = editor.value;
        if (c.pointLocation)
            input.rangeAtPoint = AXRange{41, 1};
        const auto target = staticTextLeafTarget(fake.services, input, later(fake));
        ASSERT_TRUE(target) << c.name;
        EXPECT_EQ(target->selectedRange, c.expected) << c.name;
        EXPECT_EQ(target->selectedTextMarkerRange.has_value(), !c.leafChanges) << c.name;
        EXPECT_TRUE(fake.logged(QStringLiteral("selectedRange=") + c.strategy)) << c.name;
    }
}

TEST(GrammarPolishLeafTarget, withoutLeafOffsetsTheRangeTextDecidesAndARangeTextWithoutTheParagraphGivesNoTarget)
{
    FakeServices fake;
    LeafEditor editor(fake);
    growLeafAfterItIsRead(fake);
    QPointF point = LeafEditor::onSecondParagraph();
    point.setY(100 + row + 28 + 2);
    LeafTargetInput input = editor.input(point);
    // The range text holds neither the leaves nor the paragraph.
    input.fullTextForRange = QStringLiteral("Something else entirely, of another length.");
    input.rangeAtPoint = AXRange{41, 1};
    EXPECT_FALSE(staticTextLeafTarget(fake.services, input, later(fake)));
    // The last leaf's text twice: the leaves cannot be placed in it, the paragraph can.
    input.fullTextForRange = editor.value + QStringLiteral("\nThird.");
    const auto target = staticTextLeafTarget(fake.services, input, later(fake));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->selectedRange, (GrammarPolishUTF16Range{17, 27}));
    EXPECT_TRUE(fake.logged(QStringLiteral("selectedRange=range_string_reconcile")));
}

TEST(GrammarPolishLeafTarget, thePointMustLieInTheBandBesideTheParagraphsText)
{
    struct Case
    {
        double belowTextTop;
        bool target;
    };
    // The text row of the second paragraph runs from 124 to 144; the band reaches 8 past it. The
    // leaf's frame is taller than its text, so the hit still finds it further down.
    for (const Case c : {Case{10, true}, Case{27, true}, Case{30, false}}) {
        FakeServices fake;
        LeafEditor editor(fake);
        (*fake.access)[QStringLiteral("/l2c")].frame.setHeight(60);
        const QPointF point(100 + 4 + 24 * column, 124 + c.belowTextTop);
        EXPECT_EQ(staticTextLeafTarget(fake.services, editor.input(point), later(fake)).has_value(), c.target)
            << c.belowTextTop;
    }
}

// Leaves that end in a tab the editor's value lacks: the tolerant levels map the paragraph in an
// electron editor (whose marker text keeps the tab), and no other family tolerates it.
TEST(GrammarPolishLeafTarget, leavesEndingInATabTheValueLacksMapOnlyInAnElectronEditor)
{
    struct Case
    {
        const char* name;
        QStringList leaves;
        qsizetype hit;
        AXAppFamily family;
        std::optional<QString> mapped;
        qsizetype segments;
    };
    const QString paragraph = QStringLiteral("Alpha beta gamma");
    const QList<Case> cases{
        {"one leaf", {QStringLiteral("Alpha beta gamma\t")}, 0, AXAppFamily::electron, paragraph, 1},
        {"the hit leaf last of three",
         {QStringLiteral("Alpha "), QStringLiteral("beta"), QStringLiteral(" gamma\t")},
         2,
         AXAppFamily::electron,
         paragraph,
         3},
        {"the hit leaf first of three",
         {QStringLiteral("Alpha "), QStringLiteral("beta"), QStringLiteral(" gamma\t")},
         0,
         AXAppFamily::electron,
         paragraph,
         3},
        {"joined as the value",
         {QStringLiteral("Alpha "), QStringLiteral("beta gamma")},
         1,
         AXAppFamily::electron,
         paragraph,
         2},
        {"a browser", {QStringLiteral("Alpha beta gamma\t")}, 0, AXAppFamily::chromiumBrowser, std::nullopt, 0},
        {"a browser, three leaves",
         {QStringLiteral("Alpha "), QStringLiteral("beta"), QStringLiteral(" gamma\t")},
         2,
         AXAppFamily::chromiumBrowser,
         std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        FakeServices fake;
        FakeElement editor;
        editor.text = paragraph;
        fake.access->add(QStringLiteral("/editor"), editor);
        FakeElement group;
        group.role = QStringLiteral("AXGroup");
        group.editable = false;
        group.parent = QStringLiteral("/editor");
        fake.access->add(QStringLiteral("/p"), group);
        (*fake.access)[QStringLiteral("/editor")].children.append(QStringLiteral("/p"));
        QList<AXElementRef> elements;
        for (qsizetype i = 0; i < c.leaves.size(); ++i) {
            FakeElement leaf;
            leaf.role = QStringLiteral("AXStaticText");
            leaf.editable = false;
            leaf.text = c.leaves[i];
            leaf.parent = QStringLiteral("/p");
            const QString path = QStringLiteral("/l%1").arg(i);
            elements.append(fake.access->add(path, leaf));
            (*fake.access)[QStringLiteral("/p")].children.append(path);
        }
        const auto mapping = textMarkerParagraphMapping(fake.services, GrammarPolishUTF16Range{0, paragraph.size()},
                                                        paragraph, paragraph, elements, c.leaves, c.hit, c.family,
                                                        fake.access->ref(QStringLiteral("/editor")), later(fake));
        EXPECT_EQ(mapping.has_value(), c.mapped.has_value()) << c.name;
        if (!mapping || !c.mapped)
            continue;
        EXPECT_EQ(mapping->mapping.text, *c.mapped) << c.name;
        EXPECT_EQ(mapping->mapping.valueSubrange, (GrammarPolishUTF16Range{0, paragraph.size()})) << c.name;
        // The range ends before the tab: what it selects is the paragraph as the value shows it.
        const auto* end = std::get_if<Platform::Accessibility::TextPositionRange>(&mapping->markerRange.value);
        ASSERT_TRUE(end) << c.name;
        EXPECT_EQ(end->end.offset, c.leaves.constLast().size() - (c.leaves.constLast().endsWith(u'\t') ? 1 : 0))
            << c.name;
        EXPECT_EQ(mapping->segments.size(), c.segments) << c.name;
    }
}

TEST(GrammarPolishLeafTarget, aParagraphWithAnImageBeforeItsLastTextIsMarkedAsHoldingOtherContent)
{
    FakeServices fake;
    LeafEditor editor(fake);
    FakeElement image{};
    image.role = QStringLiteral("AXImage");
    image.parent = QStringLiteral("/p2");
    (*fake.access)[QStringLiteral("/p2")].children.insert(1, QStringLiteral("/image"));
    fake.access->add(QStringLiteral("/image"), image);
    const auto target = staticTextLeafTarget(fake.services, editor.input(LeafEditor::onSecondParagraph()), later(fake));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->ambientContentProbeResult, GrammarPolishAmbientContentProbeResult::blockingContent());
    EXPECT_TRUE(target->containsNonTextContent);
}

TEST(GrammarPolishLeafTarget, theHoverOverAWebEditorFinishesTheTargetAsLeafMappedWithExactProof)
{
    FakeServices fake;
    LeafEditor editor(fake);
    // The hit test lands on the leaf; the walk climbs from it to the editor.
    for (const bool markersHold : {true, false}) {
        if (!markersHold)
            growLeafAfterItIsRead(fake);
        const auto resolution = GrammarPolishHover::resolveHover(fake.services, FakeElementAccess::pid,
                                                                 QStringLiteral("org.example.Editor"), {},
                                                                 LeafEditor::onSecondParagraph(), std::nullopt);
        ASSERT_EQ(resolution.kind, GrammarPolishHoverResolution::Kind::target) << markersHold;
        const GrammarPolishTarget& target = *resolution.target;
        EXPECT_EQ(target.text, QStringLiteral("The second has a link word."));
        ASSERT_TRUE(target.ambientContext);
        EXPECT_TRUE(target.ambientContext->usedStructuralLeafMapping);
        EXPECT_EQ(target.ambientContext->writeProof,
                  markersHold ? GrammarPolishAmbientWriteProof::exactMarker
                              : GrammarPolishAmbientWriteProof::requiresRematerialization);
        ASSERT_TRUE(target.ambientParagraphIdentity);
        EXPECT_EQ(target.ambientParagraphIdentity->matchingParagraphOrdinal, 0);
    }
}

// The controller's request tags the mapping's log line; a resolution asked again before a write
// has no request to name.
TEST(GrammarPolishLeafTarget, theMappingsLogLineCarriesTheHoverRequestsSessionAndAttempt)
{
    FakeServices fake;
    LeafEditor editor(fake);
    const auto resolution = GrammarPolishHover::resolveHover(
        fake.services, FakeElementAccess::pid, QStringLiteral("org.example.Editor"), {},
        LeafEditor::onSecondParagraph(), GrammarPolishAmbientTraceContext{QStringLiteral("trace-1"), 7});
    ASSERT_EQ(resolution.kind, GrammarPolishHoverResolution::Kind::target);
    EXPECT_TRUE(fake.logged(QStringLiteral("marker=true session=trace-1 attempt=7")))
        << fake.logLines.join(u'\n').toStdString();

    fake.logLines.clear();
    ASSERT_TRUE(GrammarPolishHover::ambientTarget(fake.services, FakeElementAccess::pid,
                                                  QStringLiteral("org.example.Editor"), {},
                                                  LeafEditor::onSecondParagraph()));
    ASSERT_TRUE(fake.logged(QStringLiteral("Structural leaf mapping")));
    EXPECT_FALSE(fake.logged(QStringLiteral("session="))) << fake.logLines.join(u'\n').toStdString();
}

TEST(GrammarPolishLeafTarget, aLeafMappedParagraphWithoutMarkersIsResolvedAgainWithThemAndOnlyIfItIsTheSame)
{
    FakeServices fake;
    LeafEditor editor(fake);
    FakeElement& leaf = growLeafAfterItIsRead(fake);
    const std::optional<QString> bundle = QStringLiteral("org.example.Editor");
    const std::optional<GrammarPolishTarget> first = GrammarPolishHover::ambientTarget(
        fake.services, FakeElementAccess::pid, bundle, {}, LeafEditor::onSecondParagraph());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->ambientContext->writeProof, GrammarPolishAmbientWriteProof::requiresRematerialization);

    int focused = 0;
    GrammarPolishRematerializationClient client;
    client.focusTarget = [&focused](const AXElementRef&) { return ++focused > 0; };
    client.waitUntilFrontmost = [](AXElementRef, std::chrono::milliseconds) -> QCoro::Task<bool> { co_return true; };
    client.frontmostApplication = [] {
        return std::optional<GrammarPolishFrontmostApplicationSnapshot>(
            GrammarPolishFrontmostApplicationSnapshot{FakeElementAccess::pid, QStringLiteral("org.example.Editor")});
    };
    client.resolveAmbientTarget = [&fake](qint32 pid, std::optional<QString> bundleId,
                                          QPointF point) -> QCoro::Task<std::optional<GrammarPolishTarget>> {
        co_return GrammarPolishHover::ambientTarget(fake.services, pid, bundleId, {}, point);
    };
    // Still without markers: not written.
    EXPECT_FALSE(QCoro::waitFor(GrammarPolishWriteBack::rematerializeAmbientTarget(*first, client)));
    // The leaf settled: the same paragraph, now with exact markers.
    leaf.text = *leaf.shownValue;
    leaf.shownValue.reset();
    const std::optional<GrammarPolishTarget> again = QCoro::waitFor(
        GrammarPolishWriteBack::rematerializeAmbientTarget(*first, client));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ambientContext->writeProof, GrammarPolishAmbientWriteProof::exactMarker);
    EXPECT_TRUE(again->selectedTextMarkerRange);
    EXPECT_EQ(again->text, first->text);
    EXPECT_EQ(focused, 2);
    // Another paragraph under the point by then: not written.
    FakeElement& changed = (*fake.access)[QStringLiteral("/l2c")];
    changed.text = QStringLiteral(" phrase.");
    (*fake.access)[QStringLiteral("/editor")].text.replace(QStringLiteral(" word."), QStringLiteral(" phrase."));
    EXPECT_FALSE(QCoro::waitFor(GrammarPolishWriteBack::rematerializeAmbientTarget(*first, client)));
}

TEST(GrammarPolishLeafTarget, anEditorShowingItsPlaceholderThroughItsMarkupGivesNoTargetFromThePointerOrTheFocus)
{
    for (const auto& [placeholder, fallback] :
         {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}, std::pair{true, false}}) {
        FakeServices fake;
        LeafEditor editor(fake);
        // From the pointer, or, when the discovery's hit test cannot complete, from the focused
        // editor. The last paragraph is shown below the rows where the editor answers a character.
        FakeElement application;
        application.role = QStringLiteral("AXApplication");
        application.frame = QRectF();
        fake.access->add(QStringLiteral("/application"), application);
        if (fallback) {
            fake.access->hitTestFailure = AXFailure(AXFailure::Kind::cannotComplete);
            fake.access->failingHitTests = 1;
        }
        fake.access->setFocused(QStringLiteral("/editor"));
        (*fake.access)[QStringLiteral("/l3")].frame = QRectF(100, 190, 56, 28);
        if (placeholder)
            (*fake.access)[QStringLiteral("/editor")].domClasses = QStringList{QStringLiteral("ql-editor"),
                                                                               QStringLiteral("ql-blank")};
        const auto resolution = GrammarPolishHover::resolveHover(fake.services, FakeElementAccess::pid,
                                                                 QStringLiteral("org.example.Editor"), {},
                                                                 QPointF(110, 200), std::nullopt);
        if (placeholder) {
            EXPECT_EQ(resolution.kind, GrammarPolishHoverResolution::Kind::unresolved) << fallback;
        } else {
            ASSERT_EQ(resolution.kind, GrammarPolishHoverResolution::Kind::target) << fallback;
            EXPECT_EQ(resolution.target->ambientContext->discoverySource,
                      fallback ? GrammarPolishDiscoverySource::focusedFallback : GrammarPolishDiscoverySource::pointer);
            EXPECT_EQ(resolution.target->text, QStringLiteral("Third."));
        }
    }
}

} // namespace
} // namespace vorela::grammar_polish
