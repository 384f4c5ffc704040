#pragma once
// The closed set of named text styles: a face (or the system's UI face), a size in logical
// pixels, a weight, the line height the text should occupy and the text role whose font gives
// the metrics. Fonts resolve against the fonts this machine has: a named face that is missing
// falls back to the system face.

#include <QFont>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace VRLDesignKit {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class TextRole {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

// ultraLight 100, thin 200, light 300 ... black 900; a value outside the enumeration is regular.
QFont::Weight qtWeight(FontWeight weight);

struct TextStyle
{
    std::optional<QString> fontName; // none: the system face
    double size = 0;
    FontWeight weight = FontWeight::regular;
    double lineHeight = 0;
    TextRole relativeTo = TextRole::body;
    // Field by field; a NaN size or line height never compares equal.
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct NamedTextStyle
{
    const char16_t* name;
    TextStyle style;
};

// In declaration order.
std::span<const NamedTextStyle> textStyles();
std::optional<TextStyle> textStyle(QStringView name);

// The system's UI face: the application font's family.
QString systemFontFamily();
// The style's own face when this machine has it, else the system face with the style's weight.
QFont platformFont(const TextStyle& style);
// What text set in the style uses: platformFont, or its fixed-pitch variant.
QFont textFont(const TextStyle& style, bool monospaced);

// The reference font's vertical metrics, Qt's way: descent positive below the baseline.
struct LineMetrics
{
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double size = 0;
};
// The regular system face at the style's size.
LineMetrics referenceMetrics(const TextStyle& style);
// (ascent - descent + leading) x lineHeight / size - style size: the design sums a negative
// descender, so Qt's positive descent is subtracted. Not clamped; can be negative.
double lineSpacing(const TextStyle& style, const LineMetrics& reference);

} // namespace VRLDesignKit
