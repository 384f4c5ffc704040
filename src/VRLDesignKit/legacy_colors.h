#pragma once
// The earlier colour scheme's names with their light values, and colours written as numbers:
// a packed 0xRRGGBB integer or a hexadecimal text. Reading never fails: unreadable text and
// text of the wrong length give opaque black.

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace VRLDesignKit {

enum class OldToken : std::uint8_t {
    glass0,
    glass0p,
    glass1,
    glass1p,
    glass200,
    glass250,
    glass200p,
    glass202,
    glass300,
    glass300p,
    glass300L,
    glass350,
    glass375,
    glass400,
    glass475,
    glass500,
    glass600,
    glass600p,
    glass700,
    glass700p,
    glass750,
    glass800,
    glass800p,
    glass900,
    glass901,
    glass901p,
    glass902,
    electric200,
    electric200p,
    electric250,
    electric250p,
    electric300,
    electric300p,
    electric350,
    electric350p,
    electric400,
    electric400p,
    electric500,
    electric500p,
    red200,
    red300,
    red400,
    red500,
    yellow200,
    yellow300,
    yellow400,
    yellow500,
    green200,
    green300,
    green300p,
    green400,
    green400p,
    green500,
    hglt200,
    hglt300,
    hglt400,
    hglt500,
    dsbl200,
    dsbl300,
    dsbl400,
    dsbl500,
    white8,
    white24,
    white40,
    white48,
    white80,
    white100,
    black30,
    black100,
    darkBg88,
    darkBg100,
    gray100,
    glass100,
    electric100,
    electric600,
    electric700,
    green100,
    yellow100,
};

inline constexpr int oldTokenCount = 78;

// Opaque, even for the names that carry an alpha.
QColor oldTokenColor(OldToken token);
QString oldTokenName(OldToken token);
std::optional<OldToken> oldTokenFromName(QStringView name);

// Red from bits 16-23, green 8-15, blue 0-7; higher bits ignored.
QColor colorFromHex(std::uint64_t packed, double alpha);
// Trimmed, one leading "#" dropped, then the leading hexadecimal digits (after an optional 0x)
// are read; 8 characters are AARRGGBB, 6 are RRGGBB, anything else is opaque black.
QColor colorFromHexText(QStringView text);

} // namespace VRLDesignKit
