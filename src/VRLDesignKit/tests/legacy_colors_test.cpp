#include "VRLDesignKit/legacy_colors.h"

#include <gtest/gtest.h>

using namespace VRLDesignKit;

namespace {

QString argb(const QColor& color)
{
    return color.name(QColor::HexArgb).toUpper();
}

TEST(HexColors, TextTable)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"#FF0000", u"#FFFF0000"},
        {u"FF0000", u"#FFFF0000"},
        {u" #00ff00\n", u"#FF00FF00"},
        {u"80FF0000", u"#80FF0000"},
        {u"00FFFFFF", u"#00FFFFFF"},
        {u"FFF", u"#FF000000"},
        {u"#FFFFF", u"#FF000000"},
        {u"##FF0000", u"#FF000000"},
        {u"#GGGGGG", u"#FF000000"},
        {u"12345G", u"#FF012345"},
        {u"0x1234", u"#FF001234"},
        {u"", u"#FF000000"},
        {u"#", u"#FF000000"},
        {u"   ", u"#FF000000"},
        {u"-12345", u"#FF000000"},
        {u"FFFFFFFFFFFFFFFFFFFFFFFF", u"#FF000000"},
        {u"\u0661\u0662\u0663\u0664\u0665\u0666", u"#FF000000"}, // other digits are not hex
        {u"\uFF26\uFF26\uFF10\uFF10\uFF10\uFF10", u"#FF000000"},
        {u"<b>FF</b>", u"#FF000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(argb(colorFromHexText(c.text)), QStringView(c.expected)) << QString::fromUtf16(c.text).toStdString();
}

TEST(HexColors, PackedIntegers)
{
    const QColor blue = colorFromHex((63u << 16) | (83u << 8) | 239u, 1.0);
    EXPECT_EQ(blue, QColor(63, 83, 239));
    EXPECT_EQ(colorFromHex(0x1FF0000u, 1.0), QColor(255, 0, 0));
    EXPECT_NEAR(colorFromHex(0xFFFFFF, 0.25).alphaF(), 0.25, 1e-4);
    EXPECT_EQ(colorFromHex(0xFFFFFF, std::nan("")).alphaF(), 1.0f);
}

TEST(OldTokens, LightValuesAreOpaque)
{
    EXPECT_EQ(oldTokenColor(OldToken::glass0), QColor(0xFE, 0xFF, 0xFF));
    EXPECT_EQ(oldTokenColor(OldToken::white8), QColor(255, 255, 255));
    EXPECT_EQ(oldTokenColor(OldToken::black30), QColor(0, 0, 0));
    EXPECT_EQ(oldTokenColor(OldToken::gray100), QColor(0x1E, 0x1E, 0x1F));
    EXPECT_EQ(oldTokenColor(OldToken::glass902), QColor(0, 0, 1));
    EXPECT_EQ(oldTokenColor(OldToken::glass200), oldTokenColor(OldToken::glass250));
    for (int i = 0; i < oldTokenCount; ++i) {
        const auto token = static_cast<OldToken>(i);
        EXPECT_EQ(oldTokenColor(token).alpha(), 255);
        EXPECT_EQ(oldTokenFromName(oldTokenName(token)), token);
    }
}

} // namespace
