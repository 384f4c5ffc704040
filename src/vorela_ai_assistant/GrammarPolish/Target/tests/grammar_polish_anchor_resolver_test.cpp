// Anchors from a fake host's character geometry: the strategies' order, hosts that answer in the
// other vertical orientation, hosts without geometry, and the cheap path without deep geometry.
#include "GrammarPolish/Target/grammar_polish_anchor_resolver.h"

#include "fake_element_access.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using namespace GrammarPolishAnchorResolver;
using testing::FakeElement;
using testing::FakeServices;

TEST(GrammarPolishAnchorResolver, aRectangleReportedBottomUpIsFlippedIntoTheField)
{
    const QRectF field(100, 100, 400, 200);
    const double screen = 1080;
    const QRectF topDown(110, 120, 50, 20);
    const QRectF bottomUp(110, screen - 120 - 20, 50, 20);
    EXPECT_EQ(normalizedBounds(topDown, field, screen), topDown);
    EXPECT_EQ(normalizedBounds(bottomUp, field, screen), topDown);
    EXPECT_EQ(normalizedBounds(QRectF(700, 700, 10, 10), field, screen), std::nullopt);
    // Without a screen height the reported rectangle is the only reading.
    EXPECT_EQ(normalizedBounds(bottomUp, field, 0), std::nullopt);
}

class GrammarPolishAnchorResolverTest : public ::testing::Test
{
protected:
    AXElementRef field(const QString& text, bool geometry = true)
    {
        FakeElement element;
        element.text = text;
        element.textGeometry = geometry;
        return fake.access->add(QStringLiteral("/field"), element);
    }

    GrammarPolishAnchor resolve(const AXElementRef& element, GrammarPolishUTF16Range range, bool deep,
                                GrammarPolishAnchorSource source = GrammarPolishAnchorSource::selection)
    {
        const QString& text = (*fake.access)[QStringLiteral("/field")].text;
        return resolveAnchor(fake.services, range, range, text, element, QRectF(100, 100, 400, 200), source, deep,
                             fake.services.now() + std::chrono::milliseconds(250));
    }

    FakeServices fake;
};

TEST_F(GrammarPolishAnchorResolverTest, theEndpointProbesSpanTheFieldFromTheFirstToTheLastLine)
{
    const AXElementRef element = field(QStringLiteral("first line\nsecond line\nthird line"));
    const GrammarPolishAnchor anchor = resolve(element, GrammarPolishUTF16Range{0, 22}, true);
    ASSERT_TRUE(anchor.isSelection());
    // Lines 0 and 1 of the grid (20 points each from y 104), across the field's width.
    EXPECT_EQ(anchor.rect(), QRectF(100, 104, 400, 40));
    EXPECT_TRUE(fake.logged(QStringLiteral("precise AX selection bounds source=endpoint target_source=selection")));
}

TEST_F(GrammarPolishAnchorResolverTest, aHostWithoutGeometryGetsTheFieldAnchor)
{
    const AXElementRef element = field(QStringLiteral("no geometry here"), false);
    const GrammarPolishAnchor anchor = resolve(element, GrammarPolishUTF16Range{0, 2}, true);
    EXPECT_FALSE(anchor.isSelection());
    EXPECT_EQ(anchor.rect(), QRectF(100, 100, 400, 200));
    EXPECT_TRUE(fake.logged(
        QStringLiteral("field fallback (no usable AX selection bounds for this app) target_source=selection")));
}

TEST_F(GrammarPolishAnchorResolverTest, withoutDeepGeometryOnlyTheWholeRangeIsMeasured)
{
    const AXElementRef element = field(QStringLiteral("  hello world  "));
    const GrammarPolishAnchor anchor = resolve(element, GrammarPolishUTF16Range{0, 15}, false);
    ASSERT_TRUE(anchor.isSelection());
    // The range is measured without its blank ends.
    EXPECT_EQ(fake.access->askedBounds(), (QList<AXRange>{AXRange{2, 11}}));
    EXPECT_TRUE(fake.logged(QStringLiteral("source=range target_source=selection")));
}

TEST_F(GrammarPolishAnchorResolverTest, aLongRangeProbesAtMost96PositionsFromEachEnd)
{
    // Only the middle of a 300-unit text has geometry: the probes never reach it.
    const AXElementRef element = field(QString(300, QLatin1Char('a')));
    (*fake.access)[QStringLiteral("/field")].textGeometry = false;
    resolve(element, GrammarPolishUTF16Range{0, 300}, true);
    const QList<AXRange> asked = fake.access->askedBounds();
    // Without a start rectangle the end is never probed: the samples follow, from the start again.
    ASSERT_GT(asked.size(), 97);
    for (qsizetype i = 0; i < 96; ++i)
        EXPECT_EQ(asked[i], (AXRange{i, 1}));
    EXPECT_EQ(asked[96], (AXRange{0, 1}));
    EXPECT_TRUE(asked.contains(AXRange{0, 300}));
}

TEST_F(GrammarPolishAnchorResolverTest, ambientTargetsNeverAskForTheSelectedMarkerRange)
{
    const AXElementRef element = field(QStringLiteral("paragraph"), false);
    resolve(element, GrammarPolishUTF16Range{0, 9}, false, GrammarPolishAnchorSource::ambient);
    EXPECT_TRUE(fake.logged(QStringLiteral("target_source=ambient")));
    // Range bounds only, no bounds for a marker range (which the fake also counts).
    EXPECT_EQ(fake.access->askedBounds().size(), 1);
}

} // namespace
} // namespace vorela::grammar_polish
