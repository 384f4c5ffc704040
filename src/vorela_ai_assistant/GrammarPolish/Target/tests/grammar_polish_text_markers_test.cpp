// Text-marker walks over fake leaves whose markers are (leaf, UTF-16 offset): the marker at an
// offset, the change range of a paragraph over its segments, and the static-text leaf collector.
#include "GrammarPolish/Target/grammar_polish_text_markers.h"

#include "fake_element_access.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using namespace GrammarPolishTextMarkers;
using testing::FakeElement;
using testing::FakeServices;
namespace Bus = Platform::Accessibility;

qsizetype offsetOf(const AXOpaqueValueRef& marker)
{
    return std::get<Bus::TextPosition>(marker.value).offset;
}

class GrammarPolishTextMarkersTest : public ::testing::Test
{
protected:
    GrammarPolishTextMarkersTest()
    {
        FakeElement leaf;
        leaf.role = QStringLiteral("AXStaticText");
        leaf.text = QStringLiteral("Hello brave world");
        element = fake.access->add(QStringLiteral("/leaf"), leaf);
    }

    GrammarPolishTextMarkerSegment segment(qsizetype start, qsizetype end, qsizetype paragraphLocation) const
    {
        const auto range = fake.access->parameterizedOpaque(
            QStringLiteral("AXTextMarkerRangeForUnorderedTextMarkers"),
            AXParameterValue(QList<AXOpaqueValueRef>{marker(start), marker(end)}), element);
        return GrammarPolishTextMarkerSegment{*range, GrammarPolishUTF16Range{paragraphLocation, end - start}};
    }

    AXOpaqueValueRef marker(qsizetype offset) const
    {
        return AXOpaqueValueRef{Bus::TextPosition{element.element, offset}, element.pid, 1};
    }

    mutable FakeServices fake;
    AXElementRef element;
};

TEST_F(GrammarPolishTextMarkersTest, findsTheMarkerAtAVisibleOffsetAndRefusesTheEnds)
{
    const auto at = textMarkerAtVisibleOffset(fake.services, 6, marker(0), marker(17), 17, element, std::nullopt);
    ASSERT_TRUE(at);
    EXPECT_EQ(offsetOf(*at), 6);
    EXPECT_FALSE(textMarkerAtVisibleOffset(fake.services, 0, marker(0), marker(17), 17, element, std::nullopt));
    EXPECT_FALSE(textMarkerAtVisibleOffset(fake.services, 17, marker(0), marker(17), 17, element, std::nullopt));
    // A passed deadline stops the walk.
    EXPECT_FALSE(textMarkerAtVisibleOffset(fake.services, 6, marker(0), marker(17), 17, element, fake.services.now()));
}

TEST_F(GrammarPolishTextMarkersTest, derivesAChangeRangeInsideOneSegmentAndReadsItBack)
{
    // The paragraph "Hello brave world" as one segment; the change is "brave".
    const QList<GrammarPolishTextMarkerSegment> segments{segment(0, 17, 0)};
    const auto range = textMarkerSubrange(fake.services, segments, 6, 5, 17, false, QStringLiteral("Hello brave world"),
                                          QStringLiteral("brave"), element);
    ASSERT_TRUE(range);
    const auto bounds = range->markerRangeBounds();
    EXPECT_EQ(offsetOf(bounds->first), 6);
    EXPECT_EQ(offsetOf(bounds->second), 11);
    EXPECT_TRUE(fake.logged(QStringLiteral("change=6:5 crossLeaf=false result=success")));
    // A zero-length change is one point.
    const auto caret = textMarkerSubrange(fake.services, segments, 6, 0, 17, false, QStringLiteral("Hello brave world"),
                                          QString(), element);
    ASSERT_TRUE(caret);
    EXPECT_EQ(offsetOf(caret->markerRangeBounds()->first), offsetOf(caret->markerRangeBounds()->second));
}

TEST_F(GrammarPolishTextMarkersTest, refusesCrossLeafChangesWhenDisallowedGapsAndStaleSegments)
{
    const QString paragraph = QStringLiteral("Hello brave world");
    const QList<GrammarPolishTextMarkerSegment> twoLeaves{segment(0, 6, 0), segment(6, 17, 6)};
    EXPECT_FALSE(
        textMarkerSubrange(fake.services, twoLeaves, 4, 4, 17, false, paragraph, QStringLiteral("o br"), element));
    EXPECT_TRUE(fake.logged(QStringLiteral("result=cross_leaf_disabled")));
    EXPECT_TRUE(
        textMarkerSubrange(fake.services, twoLeaves, 4, 4, 17, true, paragraph, QStringLiteral("o br"), element));
    // A change inside one leaf still succeeds without cross-leaf ranges.
    EXPECT_TRUE(
        textMarkerSubrange(fake.services, twoLeaves, 7, 3, 17, false, paragraph, QStringLiteral("rav"), element));
    const QList<GrammarPolishTextMarkerSegment> gap{segment(0, 5, 0), segment(6, 17, 6)};
    EXPECT_FALSE(textMarkerSubrange(fake.services, gap, 3, 6, 17, true, paragraph, QStringLiteral("lo bra"), element));
    // The leaf's text changed under the segment.
    fake.access->operator[](QStringLiteral("/leaf")).text = QStringLiteral("Hallo brave world");
    EXPECT_FALSE(textMarkerSubrange(fake.services, {segment(0, 17, 0)}, 6, 5, 17, false, paragraph,
                                    QStringLiteral("brave"), element));
    EXPECT_TRUE(fake.logged(QStringLiteral("result=stale_or_invalid_segment")));
}

// "Hello " and "brave world" as two leaves of one paragraph, as a web editor gives them: the
// change's ends lie in two elements and its text is read across them.
TEST(GrammarPolishTextMarkersAcrossLeaves, aChangeFromOneLeafIntoTheNextIsDerivedAndReadBack)
{
    FakeServices fake;
    FakeElement paragraph;
    paragraph.role = QStringLiteral("AXGroup");
    paragraph.text = QStringLiteral("Hello brave world");
    paragraph.children = {QStringLiteral("/first"), QStringLiteral("/second")};
    const AXElementRef editor = fake.access->add(QStringLiteral("/paragraph"), paragraph);
    auto leaf = [&](const QString& path, const QString& text) {
        FakeElement element;
        element.role = QStringLiteral("AXStaticText");
        element.text = text;
        element.parent = QStringLiteral("/paragraph");
        return fake.access->add(path, element);
    };
    const AXElementRef first = leaf(QStringLiteral("/first"), QStringLiteral("Hello "));
    const AXElementRef second = leaf(QStringLiteral("/second"), QStringLiteral("brave world"));
    auto segment = [&](const AXElementRef& element, qsizetype length, qsizetype location) {
        const AXOpaqueValueRef range{
            Bus::TextPositionRange{Bus::TextPosition{element.element, 0}, Bus::TextPosition{element.element, length}},
            element.pid, 1};
        return GrammarPolishTextMarkerSegment{range, GrammarPolishUTF16Range{location, length}};
    };
    const QList<GrammarPolishTextMarkerSegment> segments{segment(first, 6, 0), segment(second, 11, 6)};
    const QString text = QStringLiteral("Hello brave world");

    const auto range = textMarkerSubrange(fake.services, segments, 4, 4, 17, true, text, QStringLiteral("o br"),
                                          editor);
    ASSERT_TRUE(range);
    const auto* positions = std::get_if<Bus::TextPositionRange>(&range->value);
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->start, (Bus::TextPosition{first.element, 4}));
    EXPECT_EQ(positions->end, (Bus::TextPosition{second.element, 2}));
    EXPECT_TRUE(fake.logged(QStringLiteral("change=4:4 crossLeaf=true result=success")));
    // Read back against the text it must hold.
    EXPECT_FALSE(textMarkerSubrange(fake.services, segments, 4, 4, 17, true, text, QStringLiteral("o bx"), editor));
    EXPECT_FALSE(textMarkerSubrange(fake.services, segments, 4, 4, 17, false, text, QStringLiteral("o br"), editor));
}

TEST(GrammarPolishStaticTextLeaves, theCollectorKeepsTheFirst400LeavesAndGoesTwelveLevelsDeep)
{
    FakeServices fake;
    FakeElement editor;
    editor.role = QStringLiteral("AXTextArea");
    for (int i = 0; i < 500; ++i) {
        FakeElement leaf;
        leaf.role = QStringLiteral("AXStaticText");
        leaf.text = QString::number(i);
        const QString path = QStringLiteral("/leaf%1").arg(i);
        fake.access->add(path, leaf);
        editor.children.append(path);
    }
    const AXElementRef root = fake.access->add(QStringLiteral("/editor"), editor);
    QList<StaticTextLeaf> leaves;
    collectStaticTextLeaves(fake.services, root, 0, leaves, std::nullopt);
    ASSERT_EQ(leaves.size(), 400);
    EXPECT_EQ(leaves.first().text, QStringLiteral("0"));
    EXPECT_EQ(leaves.last().text, QStringLiteral("399"));

    // A chain of groups: a leaf 11 levels below the editor is found, one 12 levels below is not.
    for (const int depth : {11, 12}) {
        FakeServices deep;
        QString parent = QStringLiteral("/top");
        FakeElement top;
        top.role = QStringLiteral("AXTextArea");
        deep.access->add(parent, top);
        for (int level = 1; level <= depth; ++level) {
            const QString path = QStringLiteral("/node%1").arg(level);
            FakeElement node;
            node.role = level == depth ? QStringLiteral("AXStaticText") : QStringLiteral("AXGroup");
            node.text = QStringLiteral("deep");
            deep.access->add(path, node);
            (*deep.access)[parent].children.append(path);
            parent = path;
        }
        QList<StaticTextLeaf> found;
        collectStaticTextLeaves(deep.services, deep.access->ref(QStringLiteral("/top")), 0, found, std::nullopt);
        EXPECT_EQ(found.size(), depth == 11 ? 1 : 0) << depth;
    }
}

} // namespace
} // namespace vorela::grammar_polish
