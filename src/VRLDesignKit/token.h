#pragma once
// The palette every colour of the kit comes from, and the light/dark choice over an appearance
// name. Plain data: a token gives four components; the appearance test picks one of a pair.

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace VRLDesignKit {

// Palette position; exists only in memory.
enum class Token : std::uint8_t {
    black,
    gray110,
    gray100,
    gray90,
    gray80,
    gray70,
    gray60,
    gray50,
    gray40,
    gray30,
    gray20,
    gray10,
    gray0,
    white,
    blue20,
    blue30,
    blue40,
    blue50,
    highlight20,
    highlight30,
    highlight40,
    highlight50,
    electric10,
    electric10h,
    electric10p,
    electric20,
    electric20h,
    electric20p,
    electric30,
    electric30h,
    electric30p,
    electric40,
    electric40h,
    electric40p,
    red20,
    red30,
    red30h,
    red30p,
    red40,
    red40h,
    red40p,
    red50,
    orange20,
    orange30,
    orange40,
    orange50,
    green20,
    green30,
    green40,
    green50,
    warmLight,
    warmDark,
    paperLight,
    paperDark,
    warmTextLight,
    warmTextDark,
    paperTextLight,
    paperTextDark,
    highlightBasicYellow,
    highlightBasicYellowBgLight,
    highlightBasicYellowBgDark,
    highlightBasicYellowCursorLight,
    highlightBasicYellowCursorDark,
    highlightBasicGreen,
    highlightBasicGreenBgLight,
    highlightBasicGreenBgDark,
    highlightBasicGreenCursorLight,
    highlightBasicGreenCursorDark,
    highlightBasicPink,
    highlightBasicPinkBgLight,
    highlightBasicPinkBgDark,
    highlightBasicPinkCursorLight,
    highlightBasicPinkCursorDark,
    highlightBasicPurple,
    highlightBasicPurpleBgLight,
    highlightBasicPurpleBgDark,
    highlightBasicPurpleCursorLight,
    highlightBasicPurpleCursorDark,
    highlightBasicBlue,
    highlightBasicBlueBgLight,
    highlightBasicBlueBgDark,
    highlightBasicBlueCursorLight,
    highlightBasicBlueCursorDark,
    cursorLight,
    cursorDark,
    cursorSecondaryLight,
    cursorSecondaryDark,
    cursorPurpleLight,
    cursorPurpleDark,
    cursorPurpleSecondaryLight,
    cursorPurpleSecondaryDark,
    cursorRedLight,
    cursorRedDark,
    cursorRedSecondaryLight,
    cursorRedSecondaryDark,
    cursorOrangeLight,
    cursorOrangeDark,
    cursorOrangeSecondaryLight,
    cursorOrangeSecondaryDark,
    cursorGreenLight,
    cursorGreenDark,
    cursorGreenSecondaryLight,
    cursorGreenSecondaryDark,
    white_85,
    gray100_85,
    gray_blue,
};

inline constexpr int tokenCount = 106;

struct TokenComponents
{
    int red;
    int green;
    int blue;
    double alpha;
};

TokenComponents components(Token token);
QString tokenName(Token token);
std::optional<Token> tokenFromName(QStringView name);
// A new colour from the token's components (integer / 255).
QColor tokenColor(Token token);

struct TokenPair
{
    Token light;
    Token dark;
    friend bool operator==(const TokenPair&, const TokenPair&) = default;
};

// Our own appearance names. The four light ones pick a pair's light token; every other name,
// the four dark ones and unknown or empty names alike, picks the dark one.
namespace AppearanceName {
inline constexpr char16_t light[] = u"light";
inline constexpr char16_t vibrantLight[] = u"vibrantLight";
inline constexpr char16_t highContrastLight[] = u"highContrastLight";
inline constexpr char16_t highContrastVibrantLight[] = u"highContrastVibrantLight";
inline constexpr char16_t dark[] = u"dark";
inline constexpr char16_t vibrantDark[] = u"vibrantDark";
inline constexpr char16_t highContrastDark[] = u"highContrastDark";
inline constexpr char16_t highContrastVibrantDark[] = u"highContrastVibrantDark";
} // namespace AppearanceName

bool isLightAppearance(QStringView appearanceName);
Token resolveToken(QStringView appearanceName, TokenPair pair);
QColor resolveTokenColor(QStringView appearanceName, TokenPair pair);

} // namespace VRLDesignKit
