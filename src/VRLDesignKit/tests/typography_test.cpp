#include "VRLDesignKit/typography.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VRLDesignKit;

namespace {

TEST(TextStyles, TheTableAsDesigned)
{
    ASSERT_EQ(textStyles().size(), 38u);
    struct Case
    {
        const char16_t* name;
        const char16_t* face;
        double size;
        FontWeight weight;
        double lineHeight;
        TextRole role;
    };
    const Case cases[] = {
        {u"size1Regular", nullptr, 12, FontWeight::regular, 16, TextRole::caption},
        {u"size2Serif", u"Georgia", 14, FontWeight::regular, 20, TextRole::subheadline},
        {u"size4Bold", nullptr, 18, FontWeight::bold, 20, TextRole::body},
        {u"size5Serif", u"Georgia", 20, FontWeight::regular, 30, TextRole::title2},
        {u"size6xlMedium", nullptr, 30, FontWeight::medium, 32, TextRole::largeTitle},
        {u"size7Regular", nullptr, 34, FontWeight::regular, 40, TextRole::largeTitle},
        {u"size8Recoleta", u"Recoleta-Semibold", 48, FontWeight::semibold, 60, TextRole::largeTitle},
        {u"size8Semibold", nullptr, 40, FontWeight::semibold, 40, TextRole::largeTitle},
    };
    for (const Case& c : cases) {
        const std::optional<TextStyle> style = textStyle(c.name);
        ASSERT_TRUE(style) << QString::fromUtf16(c.name).toStdString();
        TextStyle expected;
        if (c.face)
            expected.fontName = QString::fromUtf16(c.face);
        expected.size = c.size;
        expected.weight = c.weight;
        expected.lineHeight = c.lineHeight;
        expected.relativeTo = c.role;
        EXPECT_EQ(*style, expected) << QString::fromUtf16(c.name).toStdString();
    }
    EXPECT_FALSE(textStyle(u"size9Regular"));
    EXPECT_FALSE(textStyle(u""));
}

TEST(TextStyles, Equality)
{
    TextStyle a = *textStyle(u"size3Regular");
    TextStyle b = a;
    EXPECT_EQ(a, b);
    b.lineHeight = 21;
    EXPECT_NE(a, b);
    b = a;
    b.fontName = QString();
    EXPECT_NE(a, b); // absent is not empty
    a.size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, a);
}

TEST(TextStyles, WeightsAsQtWeights)
{
    EXPECT_EQ(qtWeight(FontWeight::ultraLight), 100);
    EXPECT_EQ(qtWeight(FontWeight::thin), 200);
    EXPECT_EQ(qtWeight(FontWeight::regular), 400);
    EXPECT_EQ(qtWeight(FontWeight::semibold), 600);
    EXPECT_EQ(qtWeight(FontWeight::black), 900);
    EXPECT_EQ(qtWeight(static_cast<FontWeight>(42)), QFont::Normal);
}

TEST(TextStyles, MissingFacesFallBackToTheSystemFace)
{
    const TextStyle recoleta = *textStyle(u"size8Recoleta");
    ASSERT_FALSE(QFontDatabase::hasFamily(*recoleta.fontName));
    const QFont font = platformFont(recoleta);
    EXPECT_EQ(font.family(), systemFontFamily());
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(font.pixelSize(), 48);

    const TextStyle serif = *textStyle(u"size2Serif");
    const QFont serifFont = platformFont(serif);
    EXPECT_EQ(serifFont.pixelSize(), 14);
    if (QFontDatabase::hasFamily(QStringLiteral("Georgia")))
        EXPECT_EQ(serifFont.family(), u"Georgia");
    else
        EXPECT_EQ(serifFont.family(), systemFontFamily());
    EXPECT_TRUE(QFontInfo(textFont(serif, true)).fixedPitch());
}

TEST(TextStyles, LineSpacingSubtractsQtsDescentAndIsNotClamped)
{
    const TextStyle body = *textStyle(u"size3Regular"); // 16 / 20
    const LineMetrics metrics{15.0, 4.0, 1.0, 16.0};
    EXPECT_DOUBLE_EQ(lineSpacing(body, metrics), (15.0 - 4.0 + 1.0) * 20.0 / 16.0 - 16.0);
    const TextStyle tight = *textStyle(u"size5Bold"); // line height = size
    EXPECT_LT(lineSpacing(tight, referenceMetrics(tight)), 0);
    TextStyle broken = body;
    broken.size = 0;
    EXPECT_EQ(lineSpacing(broken, LineMetrics{15, 4, 0, 0}), 0.0);
}

} // namespace
