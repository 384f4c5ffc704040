#include "GrammarPolish/grammar_polish_palette.h"

#include "VRLDesignKit/appearance.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

TEST(OverlayPalette, EachEntryHasItsLightAndDarkValue)
{
    struct Case
    {
        PaletteEntry entry;
        QRgb light;
        QRgb dark;
    };
    const Case cases[] = {
        {PaletteEntry::chipFill, qRgb(233, 234, 240), qRgb(45, 45, 47)},
        {PaletteEntry::chipFillHover, qRgb(221, 221, 228), qRgb(60, 60, 62)},
        {PaletteEntry::menuShadow, qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 64)},
        {PaletteEntry::hoverFill, qRgb(224, 224, 224), qRgb(46, 46, 46)},
        {PaletteEntry::menuRowHover, qRgb(236, 236, 236), qRgb(46, 46, 46)},
        {PaletteEntry::successGreen, qRgb(35, 174, 117), qRgb(0, 194, 112)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.entry));
        EXPECT_EQ(paletteColor(c.entry, u"light").rgba(), c.light);
        EXPECT_EQ(paletteColor(c.entry, u"vibrantLight").rgba(), c.light);
        EXPECT_EQ(paletteColor(c.entry, u"dark").rgba(), c.dark);
        EXPECT_EQ(paletteColor(c.entry, u"vibrantDark").rgba(), c.dark);
    }
    for (const QStringView appearance : {u"light", u"dark"}) {
        QColor faint = kitColor(u"textPrimary", appearance);
        faint.setAlphaF(faint.alphaF() * 0.1f);
        EXPECT_EQ(paletteColor(PaletteEntry::skeletonFill, appearance), faint);
    }
    EXPECT_EQ(mutedGray().rgba(), qRgb(185, 186, 198));
    EXPECT_EQ(brandBlue().rgba(), qRgb(63, 83, 239));
}

TEST(OverlayPalette, TheQmlColoursFollowTheirAppearance)
{
    VRLDesignKit::Appearance appearance;
    GrammarPolishColors colors(appearance);
    QSignalSpy changed(&colors, &GrammarPolishColors::changed);
    appearance.setForcedDark(true);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(colors.successGreen().rgba(), qRgb(0, 194, 112));
    EXPECT_EQ(colors.menuShadow().alpha(), 64);
    appearance.setForcedDark(false);
    EXPECT_EQ(colors.successGreen().rgba(), qRgb(35, 174, 117));
    EXPECT_EQ(colors.menuShadow().alpha(), 0);
}

} // namespace
} // namespace vorela::grammarpolish
