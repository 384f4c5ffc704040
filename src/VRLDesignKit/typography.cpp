#include "VRLDesignKit/typography.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <array>
#include <cmath>

namespace VRLDesignKit {
namespace {

struct Row
{
    const char16_t* name;
    const char16_t* fontName;
    double size;
    FontWeight weight;
    double lineHeight;
    TextRole relativeTo;
};

constexpr std::array<Row, 38> table = {{
    {u"size1Regular", nullptr, 12, FontWeight::regular, 16, TextRole::caption},
    {u"size1Medium", nullptr, 12, FontWeight::medium, 16, TextRole::caption},
    {u"size1Semibold", nullptr, 12, FontWeight::semibold, 16, TextRole::caption},
    {u"size2Regular", nullptr, 14, FontWeight::regular, 20, TextRole::subheadline},
    {u"size2Medium", nullptr, 14, FontWeight::medium, 20, TextRole::subheadline},
    {u"size2Serif", u"Georgia", 14, FontWeight::regular, 20, TextRole::subheadline},
    {u"size2Semibold", nullptr, 14, FontWeight::semibold, 20, TextRole::subheadline},
    {u"size2Bold", nullptr, 14, FontWeight::bold, 20, TextRole::subheadline},
    {u"size3Light", nullptr, 16, FontWeight::light, 20, TextRole::body},
    {u"size3Regular", nullptr, 16, FontWeight::regular, 20, TextRole::body},
    {u"size3Medium", nullptr, 16, FontWeight::medium, 20, TextRole::body},
    {u"size3Semibold", nullptr, 16, FontWeight::semibold, 20, TextRole::body},
    {u"size3Bold", nullptr, 16, FontWeight::bold, 20, TextRole::body},
    {u"size4Bold", nullptr, 18, FontWeight::bold, 20, TextRole::body},
    {u"size5Bold", nullptr, 20, FontWeight::bold, 20, TextRole::body},
    {u"size4Regular", nullptr, 18, FontWeight::regular, 24, TextRole::title3},
    {u"size4Medium", nullptr, 18, FontWeight::medium, 24, TextRole::title3},
    {u"size4Serif", u"Georgia", 18, FontWeight::regular, 24, TextRole::title3},
    {u"size4Semibold", nullptr, 18, FontWeight::semibold, 24, TextRole::title3},
    {u"size5Semibold", nullptr, 20, FontWeight::semibold, 28, TextRole::title2},
    {u"size5Medium", nullptr, 20, FontWeight::medium, 28, TextRole::title2},
    {u"size5Serif", u"Georgia", 20, FontWeight::regular, 30, TextRole::title2},
    {u"size6Medium", nullptr, 24, FontWeight::medium, 32, TextRole::title},
    {u"size6Semibold", nullptr, 24, FontWeight::semibold, 32, TextRole::title},
    {u"size6Bold", nullptr, 24, FontWeight::bold, 32, TextRole::title},
    {u"size6Recoleta", u"Recoleta-Semibold", 24, FontWeight::semibold, 32, TextRole::title},
    {u"size6xlMedium", nullptr, 30, FontWeight::medium, 32, TextRole::largeTitle},
    {u"size6xlSemibold", nullptr, 30, FontWeight::semibold, 32, TextRole::largeTitle},
    {u"size6xlBold", nullptr, 30, FontWeight::bold, 32, TextRole::largeTitle},
    {u"size7Regular", nullptr, 34, FontWeight::regular, 40, TextRole::largeTitle},
    {u"size7Medium", nullptr, 32, FontWeight::medium, 40, TextRole::largeTitle},
    {u"size8Medium", nullptr, 40, FontWeight::medium, 40, TextRole::largeTitle},
    {u"size7Semibold", nullptr, 32, FontWeight::semibold, 40, TextRole::largeTitle},
    {u"size7Bold", nullptr, 34, FontWeight::bold, 40, TextRole::largeTitle},
    {u"size7Recoleta", u"Recoleta-Semibold", 36, FontWeight::semibold, 44, TextRole::largeTitle},
    {u"size7xlMedium", nullptr, 40, FontWeight::medium, 44, TextRole::largeTitle},
    {u"size8Recoleta", u"Recoleta-Semibold", 48, FontWeight::semibold, 60, TextRole::largeTitle},
    {u"size8Semibold", nullptr, 40, FontWeight::semibold, 40, TextRole::largeTitle},
}};

std::array<NamedTextStyle, 38> buildStyles()
{
    std::array<NamedTextStyle, 38> styles;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        TextStyle style;
        if (row.fontName)
            style.fontName = QString::fromUtf16(row.fontName);
        style.size = row.size;
        style.weight = row.weight;
        style.lineHeight = row.lineHeight;
        style.relativeTo = row.relativeTo;
        styles[i] = {row.name, style};
    }
    return styles;
}

const std::array<NamedTextStyle, 38>& styles()
{
    static const std::array<NamedTextStyle, 38> built = buildStyles();
    return built;
}

QFont sized(QFont font, double size)
{
    if (size > 0 && std::isfinite(size))
        font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

} // namespace

QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::ultraLight:
        return QFont::Thin;
    case FontWeight::thin:
        return QFont::ExtraLight;
    case FontWeight::light:
        return QFont::Light;
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        return QFont::ExtraBold;
    case FontWeight::black:
        return QFont::Black;
    }
    return QFont::Normal;
}

std::span<const NamedTextStyle> textStyles()
{
    return styles();
}

std::optional<TextStyle> textStyle(QStringView name)
{
    for (const NamedTextStyle& named : styles()) {
        if (name == QStringView(named.name))
            return named.style;
    }
    return std::nullopt;
}

QString systemFontFamily()
{
    return QGuiApplication::font().family();
}

QFont platformFont(const TextStyle& style)
{
    if (style.fontName && QFontDatabase::hasFamily(*style.fontName)) {
        QFont font(*style.fontName);
        return sized(font, style.size);
    }
    QFont font(systemFontFamily());
    font.setWeight(qtWeight(style.weight));
    return sized(font, style.size);
}

QFont textFont(const TextStyle& style, bool monospaced)
{
    QFont font = platformFont(style);
    if (monospaced) {
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        font.setFixedPitch(true);
    }
    return font;
}

LineMetrics referenceMetrics(const TextStyle& style)
{
    TextStyle regular;
    regular.size = style.size;
    const QFontMetricsF metrics(platformFont(regular));
    return {metrics.ascent(), metrics.descent(), metrics.leading(), style.size};
}

double lineSpacing(const TextStyle& style, const LineMetrics& reference)
{
    const double spacing = (reference.ascent - reference.descent + reference.leading) * style.lineHeight
            / reference.size
        - style.size;
    // A zero or broken size would hand layout a NaN or an infinity.
    return std::isfinite(spacing) ? spacing : 0.0;
}

} // namespace VRLDesignKit
