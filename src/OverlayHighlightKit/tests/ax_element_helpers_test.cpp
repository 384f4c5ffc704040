#include "OverlayHighlightKit/ax_element_helpers.h"
#include "OverlayHighlightKit/word_records.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

using AccessibilityKit::AXRect;
using testing::FixtureTree;

const QString role = u"AXRole"_qs;
const QString identifier = u"AXIdentifier"_qs;

TEST(AXElementHelpers, WidestScrollAreaPrefersTheWiderOneBelowAndTheFirstOnATie)
{
    for (const double innerWidth : {500.0, 300.0}) {
        FixtureTree tree;
        const auto outer = tree.add({}, {{role, u"AXScrollArea"_qs}});
        tree.setFrame(outer, {0, 0, 300, 100});
        const auto middle = tree.add(outer, {{role, u"AXGroup"_qs}});
        const auto inner = tree.add(middle, {{role, u"AXScrollArea"_qs}});
        tree.setFrame(inner, {0, 0, innerWidth, 50});
        const auto unreadable = tree.add(middle, {{role, u"AXScrollArea"_qs}});
        tree.set(unreadable, u"AXPosition"_qs, AccessibilityKit::AXPoint{0, 0});
        EXPECT_EQ(widestScrollArea(tree, outer), innerWidth > 300 ? inner : outer);
    }
    FixtureTree empty;
    EXPECT_FALSE(widestScrollArea(empty, empty.add()).has_value());
}

TEST(AXElementHelpers, DescendantSearchHonoursDepthAndTheChildCap)
{
    FixtureTree tree;
    const auto root = tree.add();
    const auto child = tree.add(root, {{identifier, u"wanted"_qs}});
    EXPECT_EQ(findDescendantByIdentifier(tree, root, u"wanted"_qs, 2), child);
    EXPECT_FALSE(findDescendantByIdentifier(tree, root, u"wanted"_qs, 1).has_value());
    EXPECT_EQ(findDescendantByIdentifier(tree, child, u"wanted"_qs, 1), child);
    EXPECT_FALSE(findDescendantByIdentifier(tree, root, u"wanted"_qs, 0).has_value());

    FixtureTree wide;
    const auto list = wide.add();
    for (int i = 0; i < 2500; ++i)
        wide.add(list,
                 i == 2499 ? QHash<QString, AccessibilityKit::AXAttributeValue>{{u"AXDescription"_qs, u"late"_qs}}
                           : QHash<QString, AccessibilityKit::AXAttributeValue>{});
    EXPECT_FALSE(findDescendantByDescription(wide, list, u"late"_qs, 5).has_value());
}

TEST(AXElementHelpers, FrameNeedsPositionAndSizeAndKeepsOddSizes)
{
    FixtureTree tree;
    const auto element = tree.add();
    tree.set(element, u"AXPosition"_qs, AccessibilityKit::AXPoint{10, 20});
    EXPECT_FALSE(elementFrame(tree, element).has_value());
    tree.set(element, u"AXSize"_qs, AccessibilityKit::AXSize{0, -4});
    EXPECT_EQ(elementFrame(tree, element), QRectF(10, 20, 0, -4));
    // A value of another kind counts as absent.
    tree.set(element, u"AXSize"_qs, u"wide"_qs);
    EXPECT_FALSE(elementFrame(tree, element).has_value());
    tree.set(element, role, qint64(3));
    EXPECT_FALSE(elementRole(tree, element).has_value());
}

TEST(AXElementHelpers, CharacterOutsideASet)
{
    EXPECT_FALSE(containsCharacterOutside(u"   ", isWhitespaceOrNewline));
    EXPECT_TRUE(containsCharacterOutside(u" a ", isWhitespaceOrNewline));
    EXPECT_FALSE(containsCharacterOutside(u"", isWhitespaceOrNewline));
    EXPECT_FALSE(containsCharacterOutside(u"ab12", isAlphanumeric));
    EXPECT_TRUE(containsCharacterOutside(u"ab-12", isAlphanumeric));
    // A scalar beyond the basic plane is one character, not two halves.
    EXPECT_FALSE(containsCharacterOutside(u"\U0001D400", isAlphanumeric));
}

TEST(WordInfoFrame, OverrideThenRangeThenOffset)
{
    FixtureTree tree;
    const auto element = tree.add();
    tree.setFrame(element, {100, 200, 300, 40});
    AXRect answer{{110, 205}, {30, 18}};
    tree.setBoundsForRange(element, [&answer](AccessibilityKit::AXRange) { return answer; });

    WordInfo byRange{u"word"_qs, element, 4, 4, 0, 0, 0, 0, {}, {}};
    EXPECT_EQ(byRange.accessibilityFrame(tree), QRectF(110, 205, 30, 18));

    WordInfo overridden = byRange;
    overridden.overrideBounds = QRectF(1, 2, 3, 4);
    EXPECT_EQ(overridden.accessibilityFrame(tree), QRectF(1, 2, 3, 4));

    // Four points or less in either direction is no answer: the offset placement stands in.
    answer = {{110, 205}, {4, 18}};
    EXPECT_FALSE(byRange.accessibilityFrame(tree).has_value());
    WordInfo byOffset{u"word"_qs, element, 0, 0, 12, 6, 40, 0, {}, {}};
    EXPECT_EQ(byOffset.accessibilityFrame(tree), QRectF(112, 206, 40, 0));

    // The element moved: the word moves with it.
    tree.setFrame(element, {150, 260, 300, 40});
    EXPECT_EQ(byOffset.accessibilityFrame(tree), QRectF(162, 266, 40, 0));

    tree.remove(element, u"AXSize"_qs);
    EXPECT_FALSE(byOffset.accessibilityFrame(tree).has_value());
}

// Many words at once give what each word's own read gives, in their order.
TEST(WordInfoFrame, ManyFramesFollowTheOneWordRule)
{
    FixtureTree tree;
    const auto element = tree.add();
    tree.setFrame(element, {100, 200, 300, 40});
    tree.setBoundsForRange(element, [](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
        if (range.location == 9)
            return std::nullopt;
        return AXRect{{100.0 + double(range.location) * 10, 205}, {range.location == 13 ? 3.0 : 30.0, 18}};
    });
    std::vector<WordInfo> words = {
        {u"one"_qs, element, 0, 3, 0, 0, 0, 0, {}, {}},
        {u"two"_qs, element, 4, 3, 0, 0, 0, 0, {}, QRectF(1, 2, 3, 4)},
        {u"none"_qs, element, 9, 3, 0, 0, 0, 0, {}, {}},
        {u"thin"_qs, element, 13, 3, 0, 0, 0, 0, {}, {}},
        {u"offset"_qs, element, 13, 3, 12, 6, 40, 10, {}, {}},
    };
    const std::vector<std::optional<QRectF>> frames = WordInfo::accessibilityFrames(words, tree);
    ASSERT_EQ(frames.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(frames[i], words[i].accessibilityFrame(tree)) << words[i].text.toStdString();
    EXPECT_EQ(frames[0], QRectF(100, 205, 30, 18));
    EXPECT_EQ(frames[1], QRectF(1, 2, 3, 4));
    EXPECT_EQ(frames[2], std::nullopt);
    EXPECT_EQ(frames[3], std::nullopt);
    EXPECT_EQ(frames[4], QRectF(112, 206, 40, 10));
}

TEST(WordInfoFrame, SelectedRangeOnlyFromARangeValue)
{
    FixtureTree tree;
    const auto element = tree.add();
    EXPECT_FALSE(selectedTextRange(tree, element).has_value());
    tree.set(element, u"AXSelectedTextRange"_qs, u"3-5"_qs);
    EXPECT_FALSE(selectedTextRange(tree, element).has_value());
    tree.set(element, u"AXSelectedTextRange"_qs, AccessibilityKit::AXRange{3, 5});
    EXPECT_EQ(selectedTextRange(tree, element), (std::pair<qint64, qint64>{3, 5}));
}

} // namespace
} // namespace OverlayHighlightKit
