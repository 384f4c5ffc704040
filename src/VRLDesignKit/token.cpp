#include "VRLDesignKit/token.h"

#include <array>

namespace VRLDesignKit {
namespace {

struct Row
{
    int red;
    int green;
    int blue;
    double alpha;
    const char16_t* name;
};

// In palette order: the row of a token is its ordinal.
constexpr std::array<Row, tokenCount> palette = {{
    {0, 0, 0, 1.0, u"black"},
    {17, 17, 18, 1.0, u"gray110"},
    {30, 30, 31, 1.0, u"gray100"},
    {37, 38, 39, 1.0, u"gray90"},
    {45, 45, 47, 1.0, u"gray80"},
    {52, 53, 55, 1.0, u"gray70"},
    {60, 60, 62, 1.0, u"gray60"},
    {116, 117, 128, 1.0, u"gray50"},
    {152, 153, 166, 1.0, u"gray40"},
    {185, 186, 198, 1.0, u"gray30"},
    {221, 221, 228, 1.0, u"gray20"},
    {233, 234, 240, 1.0, u"gray10"},
    {245, 245, 250, 1.0, u"gray0"},
    {255, 255, 255, 1.0, u"white"},
    {240, 241, 255, 1.0, u"blue20"},
    {136, 148, 254, 1.0, u"blue30"},
    {82, 99, 255, 1.0, u"blue40"},
    {38, 41, 64, 1.0, u"blue50"},
    {224, 227, 255, 1.0, u"highlight20"},
    {171, 179, 254, 1.0, u"highlight30"},
    {68, 71, 102, 1.0, u"highlight40"},
    {86, 102, 240, 1.0, u"highlight50"},
    {92, 106, 229, 1.0, u"electric10"},
    {72, 83, 181, 1.0, u"electric10h"},
    {64, 73, 156, 1.0, u"electric10p"},
    {105, 119, 250, 1.0, u"electric20"},
    {102, 114, 227, 1.0, u"electric20h"},
    {96, 107, 209, 1.0, u"electric20p"},
    {71, 89, 247, 1.0, u"electric30"},
    {68, 84, 227, 1.0, u"electric30h"},
    {61, 74, 196, 1.0, u"electric30p"},
    {47, 67, 250, 1.0, u"electric40"},
    {49, 67, 224, 1.0, u"electric40h"},
    {44, 59, 199, 1.0, u"electric40p"},
    {255, 231, 229, 1.0, u"red20"},
    {235, 56, 48, 1.0, u"red30"},
    {212, 54, 47, 1.0, u"red30h"},
    {189, 52, 45, 1.0, u"red30p"},
    {255, 60, 48, 1.0, u"red40"},
    {237, 76, 66, 1.0, u"red40h"},
    {219, 70, 61, 1.0, u"red40p"},
    {61, 21, 19, 1.0, u"red50"},
    {255, 241, 222, 1.0, u"orange20"},
    {230, 134, 0, 1.0, u"orange30"},
    {255, 149, 0, 1.0, u"orange40"},
    {61, 44, 19, 1.0, u"orange50"},
    {230, 252, 238, 1.0, u"green20"},
    {35, 174, 117, 1.0, u"green30"},
    {0, 194, 112, 1.0, u"green40"},
    {11, 46, 24, 1.0, u"green50"},
    {241, 226, 201, 1.0, u"warmLight"},
    {63, 55, 50, 1.0, u"warmDark"},
    {225, 224, 224, 1.0, u"paperLight"},
    {45, 45, 47, 1.0, u"paperDark"},
    {45, 37, 32, 1.0, u"warmTextLight"},
    {241, 226, 201, 1.0, u"warmTextDark"},
    {37, 38, 39, 1.0, u"paperTextLight"},
    {225, 224, 224, 1.0, u"paperTextDark"},
    {255, 208, 88, 1.0, u"highlightBasicYellow"},
    {255, 229, 163, 1.0, u"highlightBasicYellowBgLight"},
    {113, 90, 34, 1.0, u"highlightBasicYellowBgDark"},
    {255, 194, 38, 1.0, u"highlightBasicYellowCursorLight"},
    {197, 148, 22, 1.0, u"highlightBasicYellowCursorDark"},
    {128, 240, 165, 1.0, u"highlightBasicGreen"},
    {128, 240, 165, 1.0, u"highlightBasicGreenBgLight"},
    {36, 88, 54, 1.0, u"highlightBasicGreenBgDark"},
    {86, 206, 126, 1.0, u"highlightBasicGreenCursorLight"},
    {57, 173, 96, 1.0, u"highlightBasicGreenCursorDark"},
    {254, 149, 215, 1.0, u"highlightBasicPink"},
    {252, 193, 230, 1.0, u"highlightBasicPinkBgLight"},
    {105, 47, 84, 1.0, u"highlightBasicPinkBgDark"},
    {255, 120, 205, 1.0, u"highlightBasicPinkCursorLight"},
    {227, 32, 156, 1.0, u"highlightBasicPinkCursorDark"},
    {222, 179, 255, 1.0, u"highlightBasicPurple"},
    {234, 206, 255, 1.0, u"highlightBasicPurpleBgLight"},
    {74, 35, 138, 1.0, u"highlightBasicPurpleBgDark"},
    {210, 152, 255, 1.0, u"highlightBasicPurpleCursorLight"},
    {143, 0, 255, 1.0, u"highlightBasicPurpleCursorDark"},
    {149, 185, 255, 1.0, u"highlightBasicBlue"},
    {165, 229, 254, 1.0, u"highlightBasicBlueBgLight"},
    {20, 49, 107, 1.0, u"highlightBasicBlueBgDark"},
    {71, 194, 255, 1.0, u"highlightBasicBlueCursorLight"},
    {0, 148, 255, 1.0, u"highlightBasicBlueCursorDark"},
    {171, 179, 254, 1.0, u"cursorLight"},
    {86, 102, 240, 1.0, u"cursorDark"},
    {224, 227, 255, 1.0, u"cursorSecondaryLight"},
    {68, 71, 102, 1.0, u"cursorSecondaryDark"},
    {240, 147, 252, 1.0, u"cursorPurpleLight"},
    {171, 33, 190, 1.0, u"cursorPurpleDark"},
    {250, 218, 254, 1.0, u"cursorPurpleSecondaryLight"},
    {95, 64, 100, 1.0, u"cursorPurpleSecondaryDark"},
    {255, 117, 112, 1.0, u"cursorRedLight"},
    {184, 41, 41, 1.0, u"cursorRedDark"},
    {255, 224, 220, 1.0, u"cursorRedSecondaryLight"},
    {102, 50, 49, 1.0, u"cursorRedSecondaryDark"},
    {251, 181, 89, 1.0, u"cursorOrangeLight"},
    {163, 99, 25, 1.0, u"cursorOrangeDark"},
    {254, 234, 206, 1.0, u"cursorOrangeSecondaryLight"},
    {76, 57, 33, 1.0, u"cursorOrangeSecondaryDark"},
    {93, 233, 165, 1.0, u"cursorGreenLight"},
    {33, 131, 89, 1.0, u"cursorGreenDark"},
    {199, 253, 232, 1.0, u"cursorGreenSecondaryLight"},
    {37, 75, 63, 1.0, u"cursorGreenSecondaryDark"},
    {255, 255, 255, 0.85, u"white_85"},
    {30, 30, 31, 0.85, u"gray100_85"},
    {23, 23, 27, 1.0, u"gray_blue"},
}};

const Row& row(Token token)
{
    return palette[static_cast<std::size_t>(token)];
}

} // namespace

TokenComponents components(Token token)
{
    const Row& r = row(token);
    return {r.red, r.green, r.blue, r.alpha};
}

QString tokenName(Token token)
{
    return QString::fromUtf16(row(token).name);
}

std::optional<Token> tokenFromName(QStringView name)
{
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (name == QStringView(palette[i].name))
            return static_cast<Token>(i);
    }
    return std::nullopt;
}

QColor tokenColor(Token token)
{
    const Row& r = row(token);
    return QColor::fromRgbF(float(r.red / 255.0), float(r.green / 255.0), float(r.blue / 255.0), float(r.alpha));
}

bool isLightAppearance(QStringView appearanceName)
{
    for (QStringView light :
         {QStringView(AppearanceName::light), QStringView(AppearanceName::vibrantLight),
          QStringView(AppearanceName::highContrastLight), QStringView(AppearanceName::highContrastVibrantLight)}) {
        if (appearanceName == light)
            return true;
    }
    return false;
}

Token resolveToken(QStringView appearanceName, TokenPair pair)
{
    return isLightAppearance(appearanceName) ? pair.light : pair.dark;
}

QColor resolveTokenColor(QStringView appearanceName, TokenPair pair)
{
    return tokenColor(resolveToken(appearanceName, pair));
}

} // namespace VRLDesignKit
