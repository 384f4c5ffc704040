#pragma once
// Colours outside the token pairs: the fixed legacy palette (one replaceable entry, glass300L),
// a few single colours (two of them adaptive by their own rule) and the light legacy values
// grouped as "deprecated".

#include <QColor>
#include <QStringView>

#include <optional>
#include <span>

namespace VRLDesignKit {

struct FixedColor
{
    const char16_t* name;
    int red;
    int green;
    int blue;
    double alpha;
    bool qmlTwin; // in the deprecated table: also among the QML `deprecated` colours
};

QColor colorOf(const FixedColor& color);

// In declaration order; glass300L's row holds its first value.
std::span<const FixedColor> fixedColors();
const FixedColor* fixedColor(QStringView name);

// The one replaceable colour: #1E1E1F until replaced, then the replacement for the rest of the
// process. Safe from any thread.
QColor glass300L();
void setGlass300L(const QColor& color);

// The 31 light legacy values; a new colour at each call.
std::span<const FixedColor> deprecatedColors();
std::optional<QColor> deprecatedColor(QStringView name);

// Single colours of the QML side.
inline constexpr QRgb gray100Static = 0xFF1E1E1F;
inline constexpr QRgb gray30Static = 0xFFB9BAC6;
inline constexpr QRgb vorelaBlue = 0xFF3F53EF;
// Dark under the dark appearance names only: unlike the token rule, any other name is light.
QColor sidebarBackground(QStringView appearanceName);
QColor contentBackground(QStringView appearanceName);

} // namespace VRLDesignKit
