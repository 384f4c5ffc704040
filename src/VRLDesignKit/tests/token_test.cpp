#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/named_colors.h"
#include "VRLDesignKit/semantic_colors.h"
#include "VRLDesignKit/token.h"

#include <gtest/gtest.h>

using namespace VRLDesignKit;

namespace {

QString hex(const QColor& color)
{
    return color.name(QColor::HexRgb).toUpper();
}

TEST(Palette, ComponentsAndAlphaOfTheTable)
{
    EXPECT_EQ(hex(tokenColor(Token::black)), u"#000000");
    EXPECT_EQ(hex(tokenColor(Token::gray100)), u"#1E1E1F");
    EXPECT_EQ(hex(tokenColor(Token::electric40)), u"#2F43FA");
    EXPECT_EQ(hex(tokenColor(Token::gray_blue)), u"#17171B");
    EXPECT_FLOAT_EQ(tokenColor(Token::gray100).redF(), float(30 / 255.0));
    for (int i = 0; i < tokenCount; ++i) {
        const auto token = static_cast<Token>(i);
        const double alpha = components(token).alpha;
        if (token == Token::white_85 || token == Token::gray100_85)
            EXPECT_DOUBLE_EQ(alpha, 0.85) << tokenName(token).toStdString();
        else
            EXPECT_DOUBLE_EQ(alpha, 1.0) << tokenName(token).toStdString();
        EXPECT_EQ(tokenFromName(tokenName(token)), token);
    }
    EXPECT_EQ(hex(tokenColor(Token::gray100_85)), u"#1E1E1F");
    EXPECT_NEAR(tokenColor(Token::white_85).alphaF(), 0.85, 1e-4);
}

TEST(Palette, EqualComponentsStayDistinctCases)
{
    EXPECT_EQ(tokenColor(Token::gray90), tokenColor(Token::paperTextLight));
    EXPECT_NE(Token::gray90, Token::paperTextLight);
    EXPECT_EQ(tokenColor(Token::highlight30), tokenColor(Token::cursorLight));
    EXPECT_EQ(tokenColor(Token::highlightBasicGreen), tokenColor(Token::highlightBasicGreenBgLight));
}

TEST(AppearanceResolution, LightNamesPickLightEverythingElseDark)
{
    const TokenPair pair{Token::gray0, Token::black};
    struct Case
    {
        const char16_t* name;
        const char16_t* expected;
    };
    const Case cases[] = {
        {AppearanceName::light, u"#F5F5FA"},
        {AppearanceName::vibrantLight, u"#F5F5FA"},
        {AppearanceName::highContrastLight, u"#F5F5FA"},
        {AppearanceName::highContrastVibrantLight, u"#F5F5FA"},
        {AppearanceName::dark, u"#000000"},
        {AppearanceName::highContrastDark, u"#000000"},
        {u"", u"#000000"},
        {u"Light", u"#000000"}, // exact names only
        {u"light ", u"#000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(resolveTokenColor(QStringView(c.name), pair)), QStringView(c.expected))
            << QString::fromUtf16(c.name).toStdString();
    const TokenPair same{Token::red30, Token::red30};
    EXPECT_EQ(resolveTokenColor(AppearanceName::light, same), resolveTokenColor(u"whatever", same));
}

} // namespace
