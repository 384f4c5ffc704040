#include "OverlayHighlightKit/native_word_extraction.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

using AccessibilityKit::AXRect;
using testing::FixtureTree;

// One text element whose characters are 10 points wide on one 20-point line from (100, 200).
struct BoundsFixture
{
    std::shared_ptr<FixtureTree> tree = std::make_shared<FixtureTree>(4242);
    AXElementRef application = tree->add();
    AXElementRef element = tree->add(application);
    QStringList lines;
    AXExtractionSettings settings;
    AXSelectionReader selection{tree, std::make_shared<PreviewTarget>(), application, settings};
    NativeWordExtraction native{selection, settings};
    NativeWordExtraction::WordBounds last;
    std::function<std::optional<AXRect>(AccessibilityKit::AXRange)> bounds = [](AccessibilityKit::AXRange range) {
        return std::optional<AXRect>(
            AXRect{{100.0 + 10 * double(range.location), 200}, {10 * double(range.length), 20}});
    };

    BoundsFixture()
    {
        tree->setApplication(application);
        tree->setFrame(element, {90, 190, 800, 100});
        tree->setBoundsForRange(element, [this](AccessibilityKit::AXRange range) { return bounds(range); });
        settings.debugSink = [this](const QString& line) { lines.append(line); };
        settings.debugOptions = AXBridgeDebugOptions::standard();
    }

    std::vector<WordInfo> resolve(const QString& selectionText, const QString& text,
                                  std::optional<QRectF> clip = std::nullopt, std::optional<QRectF> start = std::nullopt)
    {
        last = native.resolveWordBounds(selectionText, {{element, text}}, AXBridgeSelectionSource::focusedElementAX,
                                        QRectF(0, 0, 1000, 800), start, clip);
        return last.words;
    }
};

TEST(NativeWordBounds, RangesLeaveEdgePunctuationOutAndFollowTheCursor)
{
    BoundsFixture f;
    const auto words = f.resolve(u"Hello world"_qs, u"(Hello), world"_qs);
    ASSERT_EQ(words.size(), 2U);
    EXPECT_EQ(words[0].rangeLocation, 1);
    EXPECT_EQ(words[0].rangeLength, 5);
    EXPECT_EQ(words[1].rangeLocation, 9);
    EXPECT_EQ(words[0].accessibilityFrame(*f.tree), QRectF(110, 200, 50, 20));
    const auto pool = f.last.snapshot.mappingInput.pool;
    ASSERT_EQ(pool.size(), 2U);
    EXPECT_EQ(f.last.snapshot.mappingResult.mappedWords[0].reason, u"native-selected-range"_qs);

    f.resolve(u"the dog"_qs, u"the cat and the dog \u2014 ... a)"_qs);
    const auto& second = f.last.snapshot.mappingInput.pool;
    ASSERT_EQ(second.size(), 6U);
    EXPECT_EQ(second[3].bounds.x(), 100 + 10 * 12);
    EXPECT_EQ(second[5].text, u"a"_qs);
    EXPECT_EQ(second[5].bounds.width(), 10);
}

TEST(NativeWordBounds, ImplausibleRectanglesStayOutOfThePool)
{
    BoundsFixture f;
    f.bounds = [](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
        if (range.location == 0)
            return AXRect{{100, 200}, {4, 20}};
        if (range.location == 4)
            return AXRect{{100, 200}, {4.5, 20}};
        return AXRect{{5000, 200}, {30, 20}};
    };
    f.resolve(u"one two six"_qs, u"one two six"_qs);
    const auto& pool = f.last.snapshot.mappingInput.nativeRawPool;
    ASSERT_TRUE(pool.has_value());
    ASSERT_EQ(pool->size(), 1U);
    EXPECT_EQ(pool->front().text, u"two"_qs);
}

TEST(NativeWordBounds, SharedRectanglesAreEstimatedLikeRunningText)
{
    BoundsFixture f;
    // "alpha" and "beta" measured; the next three share one rectangle.
    f.bounds = [](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
        if (range.location == 0)
            return AXRect{{100, 200}, {50, 20}};
        if (range.location == 6)
            return AXRect{{160, 200}, {40, 20}};
        return AXRect{{300, 300}, {90, 20}};
    };
    f.resolve(u"alpha beta the cat sat"_qs, u"alpha beta the cat sat"_qs);
    EXPECT_TRUE(
        f.lines.contains(u"Degenerate bounds: estimated 3/5 pool entries (avgCharW=10.0, lineH=20.0, lineW=200)"_qs));
    const auto& pool = f.last.snapshot.mappingInput.pool;
    ASSERT_EQ(pool.size(), 5U);
    EXPECT_EQ(pool[2].bounds, QRectF(208, 200, 30, 20));
    EXPECT_EQ(pool[3].bounds, QRectF(246, 200, 30, 20));
    // 284 + 30 passes the line's end at 100 + 200: the next line.
    EXPECT_EQ(pool[4].bounds, QRectF(100, 226, 30, 20));

    BoundsFixture all;
    all.bounds = [](AccessibilityKit::AXRange) { return std::optional<AXRect>(AXRect{{300, 300}, {90, 20}}); };
    EXPECT_TRUE(all.resolve(u"a b c"_qs, u"aa bb cc"_qs).empty());
    EXPECT_TRUE(all.last.snapshot.mappingInput.pool.empty());
}

TEST(NativeWordBounds, AMeasuredWordFollowsItsWindowAndAnEstimateKeepsItsOwnRectangle)
{
    BoundsFixture f;
    // "alpha" measured; the three words after it share one rectangle.
    const auto report = [&f](QPointF origin) {
        f.tree->setFrame(f.element, {origin.x() - 10, origin.y() - 10, 800, 100});
        f.bounds = [origin](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
            if (range.location == 0)
                return AXRect{{origin.x(), origin.y()}, {50, 20}};
            return AXRect{{origin.x() + 200, origin.y() + 100}, {90, 20}};
        };
    };
    report({100, 200});
    const auto words = f.resolve(u"alpha the cat sat"_qs, u"alpha the cat sat"_qs);
    ASSERT_EQ(words.size(), 4U);
    const auto estimate = words[1].accessibilityFrame(*f.tree);
    ASSERT_TRUE(estimate.has_value());

    // The window moves after the extraction.
    report({140, 225});
    EXPECT_EQ(words[0].accessibilityFrame(*f.tree), QRectF(140, 225, 50, 20));
    EXPECT_EQ(words[1].accessibilityFrame(*f.tree), estimate);
    EXPECT_NE(estimate, QRectF(340, 325, 90, 20));
}

TEST(NativeWordBounds, TwoSharedRectanglesCountOnlyForWordsOfDifferentLengths)
{
    for (const auto& [text, estimated] : {std::pair{u"the a"_qs, true}, std::pair{u"cat dog"_qs, false}}) {
        BoundsFixture f;
        // "first" is measured; the two words after it share one rectangle.
        f.bounds = [](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
            if (range.location == 0)
                return AXRect{{100, 200}, {50, 20}};
            return AXRect{{300, 200}, {30, 20}};
        };
        f.resolve(u"first "_qs + text, u"first "_qs + text);
        bool logged = false;
        for (const QString& line : std::as_const(f.lines))
            logged = logged || line.startsWith(u"Degenerate bounds: estimated 2/3"_qs);
        EXPECT_EQ(logged, estimated) << text.toStdString();
    }
}

TEST(NativeWordBounds, ClipRectangleGrowsUpwardForTheSelectionStart)
{
    BoundsFixture f;
    f.tree->setFrame(f.element, {0, 0, 1000, 1000});
    f.bounds = [](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
        const double y[] = {20, 900, 350};
        return AXRect{{100, y[range.location / 4]}, {30, 20}};
    };
    f.resolve(u"top low mid"_qs, u"top low mid"_qs, QRectF(0, 300, 800, 500), QRectF(100, 100, 10, 20));
    EXPECT_TRUE(f.lines.contains(u"Clip rect expanded upward for selection start: y 300 → 40"_qs));
    EXPECT_TRUE(f.lines.contains(u"Clip rect filter: (0,40,800,760) removed 1/3 pool entries (0 estimated kept)"_qs));
    const auto& pool = f.last.snapshot.mappingInput.pool;
    ASSERT_EQ(pool.size(), 2U);
    EXPECT_EQ(pool[0].text, u"top"_qs);
    EXPECT_EQ(f.last.snapshot.mappingInput.contentClipRect, QRectF(0, 300, 800, 500));
}

TEST(NativeWordBounds, EmptyElementsLeaveAnEmptySnapshot)
{
    BoundsFixture f;
    const auto resolved = f.native.resolveWordBounds(u"a b"_qs, {}, AXBridgeSelectionSource::windowTreeAX, std::nullopt,
                                                     std::nullopt, std::nullopt);
    EXPECT_TRUE(resolved.words.empty());
    const auto& snapshot = resolved.snapshot;
    EXPECT_TRUE(snapshot.mappingInput.pool.empty());
    EXPECT_EQ(snapshot.captureSpaceFrame, QRectF());
    EXPECT_EQ(snapshot.selectionSource, AXBridgeSelectionSource::windowTreeAX);
    EXPECT_TRUE(f.lines.contains(u"No clip rect available for pool filtering"_qs));
}

} // namespace
} // namespace OverlayHighlightKit
