#include "VRLDesignKit/semantic_colors.h"

#include <array>

namespace VRLDesignKit {
namespace {

constexpr std::array<SemanticColor, 80> table = {{
    {u"backgroundPrimary", {Token::white, Token::black}, u"backgroundPrimary"},
    {u"backgroundSecondary", {Token::gray0, Token::gray100}, u"backgroundSecondary"},
    {u"backgroundAlternative", {Token::white, Token::gray100}, u"backgroundAlternative"},
    {u"backgroundAlternativeMac", {Token::gray80, Token::gray80}, u"backgroundAlternativeMac"},
    {u"backgroundInverted", {Token::black, Token::white}, u"backgroundInverted"},
    {u"textPrimary", {Token::black, Token::white}, u"textPrimary"},
    {u"textSecondary", {Token::gray50, Token::gray40}, u"textSecondary"},
    {u"textTertiary", {Token::gray40, Token::gray50}, u"textTertiary"},
    {u"textQuaternary", {Token::gray30, Token::gray50}, u"textQuaternary"},
    {u"textInverted", {Token::white, Token::black}, u"textInverted"},
    {u"surface_w_b", {Token::white, Token::black}, u"surface_w_b"},
    {u"surface_w_100", {Token::white, Token::gray100}, u"surface_w_100"},
    {u"surface_w_80", {Token::white, Token::gray80}, u"surface_w_80"},
    {u"surface_w_60", {Token::white, Token::gray60}, u"surface_w_60"},
    {u"surface_0_b", {Token::gray0, Token::black}, u"surface_0_b"},
    {u"surface_0_100", {Token::gray0, Token::gray100}, u"surface_0_100"},
    {u"surface_0_80", {Token::gray0, Token::gray80}, u"surface_0_80"},
    {u"surface_0_60", {Token::gray0, Token::gray60}, u"surface_0_60"},
    {u"surface_10_80", {Token::gray10, Token::gray80}, u"surface_10_80"},
    {u"surface_10_60", {Token::gray10, Token::gray60}, u"surface_10_60"},
    {u"windowBackdropTop", {Token::gray10, Token::gray110}, u"windowBackdropTop"},
    {u"windowBackdropBottom", {Token::gray0, Token::gray100}, u"windowBackdropBottom"},
    {u"elementHomeScreenBackground", {Token::gray0, Token::gray_blue}, u"elementHomeScreenBackground"},
    {u"elementFloatingPlayerBackground", {Token::gray0, Token::black}, nullptr},
    {u"elementMiniPlayerBackground", {Token::white_85, Token::gray100_85}, u"elementMiniPlayerBackground"},
    {u"borderPrimary", {Token::gray20, Token::gray70}, u"borderPrimary"},
    {u"borderSecondary", {Token::gray20, Token::gray60}, u"borderSecondary"},
    {u"highlightPrimary", {Token::highlight30, Token::highlight50}, u"highlightPrimary"},
    {u"highlightSecondary", {Token::highlight20, Token::highlight40}, u"highlightSecondary"},
    {u"commonElectricPrimary", {Token::electric40, Token::electric30}, u"commonElectricPrimary"},
    {u"commonElectricStatic", {Token::electric40, Token::electric40}, u"commonElectricStatic"},
    {u"commonElectricSecondary", {Token::electric20, Token::electric10}, u"commonElectricSecondary"},
    {u"commonElectricTiny", {Token::electric40, Token::blue30}, u"commonElectricTiny"},
    {u"commonElectricAccent", {Token::electric40, Token::white}, u"commonElectricAccent"},
    {u"commonElectricAccentBackground", {Token::blue20, Token::gray80}, u"commonElectricAccentBackground"},
    {u"electric30p", {Token::electric30p, Token::electric30p}, u"electric30p"},
    {u"electric30", {Token::electric30, Token::electric30}, u"electric30"},
    {u"blue30", {Token::blue30, Token::blue30}, u"blue30"},
    {u"commonElectricBackground", {Token::blue20, Token::blue50}, u"commonElectricBackground"},
    {u"commonAlwaysWhite", {Token::white, Token::white}, u"commonAlwaysWhite"},
    {u"commonAlwaysBlack", {Token::black, Token::black}, u"commonAlwaysBlack"},
    {u"commonGreen", {Token::green40, Token::green30}, u"commonGreen"},
    {u"commonRed", {Token::red40, Token::red30}, u"commonRed"},
    {u"commonOrange", {Token::orange40, Token::orange30}, u"commonOrange"},
    {u"commonGreenBackground", {Token::green20, Token::green50}, u"commonGreenBackground"},
    {u"commonRedBackground", {Token::red20, Token::red50}, u"commonRedBackground"},
    {u"commonOrangeBackground", {Token::orange20, Token::orange50}, u"commonOrangeBackground"},
    {u"warm", {Token::warmLight, Token::warmDark}, u"warm"},
    {u"paper", {Token::paperLight, Token::paperDark}, u"paper"},
    {u"warmText", {Token::warmTextLight, Token::warmTextDark}, u"warmText"},
    {u"paperText", {Token::paperTextLight, Token::paperTextDark}, u"paperText"},
    {u"highlightsBasicYellow", {Token::highlightBasicYellow, Token::highlightBasicYellow}, u"highlightsBasicYellow"},
    {u"highlightsBasicYellowBg", {Token::highlightBasicYellowBgLight, Token::highlightBasicYellowBgDark}, nullptr},
    {u"highlightsBasicYellowCursor",
     {Token::highlightBasicYellowCursorLight, Token::highlightBasicYellowCursorDark},
     nullptr},
    {u"highlightsBasicGreen", {Token::highlightBasicGreen, Token::highlightBasicGreen}, nullptr},
    {u"highlightsBasicGreenBg", {Token::highlightBasicGreenBgLight, Token::highlightBasicGreenBgDark}, nullptr},
    {u"highlightsBasicGreenCursor",
     {Token::highlightBasicGreenCursorLight, Token::highlightBasicGreenCursorDark},
     nullptr},
    {u"highlightsBasicPink", {Token::highlightBasicPink, Token::highlightBasicPink}, nullptr},
    {u"highlightsBasicPinkBg", {Token::highlightBasicPinkBgLight, Token::highlightBasicPinkBgDark}, nullptr},
    {u"highlightsBasicPinkCursor",
     {Token::highlightBasicPinkCursorLight, Token::highlightBasicPinkCursorDark},
     nullptr},
    {u"highlightsBasicPurple", {Token::highlightBasicPurple, Token::highlightBasicPurple}, nullptr},
    {u"highlightsBasicPurpleBg", {Token::highlightBasicPurpleBgLight, Token::highlightBasicPurpleBgDark}, nullptr},
    {u"highlightsBasicPurpleCursor",
     {Token::highlightBasicPurpleCursorLight, Token::highlightBasicPurpleCursorDark},
     nullptr},
    {u"highlightsBasicBlue", {Token::highlightBasicBlue, Token::highlightBasicBlue}, nullptr},
    {u"highlightsBasicBlueBg", {Token::highlightBasicBlueBgLight, Token::highlightBasicBlueBgDark}, nullptr},
    {u"highlightsBasicBlueCursor",
     {Token::highlightBasicBlueCursorLight, Token::highlightBasicBlueCursorDark},
     nullptr},
    {u"cursor", {Token::cursorLight, Token::cursorDark}, u"cursorPrimary"},
    {u"cursorSecondary", {Token::cursorSecondaryLight, Token::cursorSecondaryDark}, u"cursorSecondary"},
    {u"cursorPurple", {Token::cursorPurpleLight, Token::cursorPurpleDark}, u"cursorPurplePrimary"},
    {u"cursorPurpleSecondary",
     {Token::cursorPurpleSecondaryLight, Token::cursorPurpleSecondaryDark},
     u"cursorPurpleSecondary"},
    {u"cursorRed", {Token::cursorRedLight, Token::cursorRedDark}, u"cursorRedPrimary"},
    {u"cursorRedSecondary", {Token::cursorRedSecondaryLight, Token::cursorRedSecondaryDark}, u"cursorRedSecondary"},
    {u"cursorOrange", {Token::cursorOrangeLight, Token::cursorOrangeDark}, u"cursorOrangePrimary"},
    {u"cursorOrangeSecondary",
     {Token::cursorOrangeSecondaryLight, Token::cursorOrangeSecondaryDark},
     u"cursorOrangeSecondary"},
    {u"cursorGreen", {Token::cursorGreenLight, Token::cursorGreenDark}, u"cursorGreenPrimary"},
    {u"cursorGreenSecondary",
     {Token::cursorGreenSecondaryLight, Token::cursorGreenSecondaryDark},
     u"cursorGreenSecondary"},
    {u"gray80", {Token::gray80, Token::gray80}, u"gray80"},
    {u"gray60", {Token::gray60, Token::gray60}, u"gray60"},
    {u"gray50", {Token::gray50, Token::gray50}, u"gray50"},
    {u"gray20", {Token::gray20, Token::gray20}, u"gray20"},
}};

} // namespace

std::span<const SemanticColor> semanticColors()
{
    return table;
}

const SemanticColor* semanticColor(QStringView name)
{
    for (const SemanticColor& color : table) {
        if (name == QStringView(color.name))
            return &color;
    }
    return nullptr;
}

} // namespace VRLDesignKit
