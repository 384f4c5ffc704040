#include "VRLDesignKit/layout_tokens.h"

#include <array>
#include <cmath>

namespace VRLDesignKit {
namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

struct NamedAlignment
{
    const char16_t* name;
    QPointF point;
};

constexpr std::array<NamedAlignment, 9> alignments = {{
    {u"leading", UnitPoint::leading},
    {u"trailing", UnitPoint::trailing},
    {u"center", UnitPoint::center},
    {u"top", UnitPoint::top},
    {u"bottom", UnitPoint::bottom},
    {u"topLeading", UnitPoint::topLeading},
    {u"topTrailing", UnitPoint::topTrailing},
    {u"bottomLeading", UnitPoint::bottomLeading},
    {u"bottomTrailing", UnitPoint::bottomTrailing},
}};

struct NamedGradient
{
    const char16_t* name;
    GradientName gradient;
};

constexpr std::array<NamedGradient, 18> gradientNames = {{
    {u"skeleton", GradientName::skeleton},
    {u"banner-blue", GradientName::bannerBlue},
    {u"banner_blue", GradientName::bannerBlue},
    {u"bannerBlue", GradientName::bannerBlue},
    {u"bannerblue", GradientName::bannerBlue},
    {u"banner-purple", GradientName::bannerPurple},
    {u"banner_purple", GradientName::bannerPurple},
    {u"bannerPurple", GradientName::bannerPurple},
    {u"bannerpurple", GradientName::bannerPurple},
    {u"banner-pink", GradientName::bannerPink},
    {u"banner_pink", GradientName::bannerPink},
    {u"bannerPink", GradientName::bannerPink},
    {u"bannerpink", GradientName::bannerPink},
    {u"banner-cyan", GradientName::bannerCyan},
    {u"banner_cyan", GradientName::bannerCyan},
    {u"bannerCyan", GradientName::bannerCyan},
    {u"bannercyan", GradientName::bannerCyan},
    {u"ai", GradientName::ai},
}};

LinearGradientValue banner(double r, double g, double b)
{
    return {{rgb(0.07, 0.07, 0.07), rgb(r, g, b)}, UnitPoint::leading, UnitPoint::trailing};
}

} // namespace

std::optional<GradientName> gradientFromRawName(QStringView name)
{
    for (const NamedGradient& entry : gradientNames) {
        if (name == QStringView(entry.name))
            return entry.gradient;
    }
    return std::nullopt;
}

QList<QColor> aiGradientColors()
{
    return {rgb(0.92, 0.42, 1.00), rgb(0.42, 0.47, 0.99)};
}

LinearGradientValue linearGradient(GradientName name, QStringView appearanceName)
{
    switch (name) {
    case GradientName::skeleton:
        return {{resolveTokenColor(appearanceName, skeletonFirst), resolveTokenColor(appearanceName, skeletonSecond)},
                UnitPoint::leading,
                UnitPoint::trailing};
    case GradientName::bannerBlue:
        return banner(0.17, 0.19, 0.84);
    case GradientName::bannerPurple:
        return banner(0.40, 0.12, 0.77);
    case GradientName::bannerPink:
        return banner(0.69, 0.12, 0.79);
    case GradientName::bannerCyan:
        return banner(0.00, 0.46, 0.61);
    case GradientName::ai:
        return {aiGradientColors(), UnitPoint::bottomTrailing, UnitPoint::topLeading};
    }
    return {};
}

std::optional<QPointF> alignmentFromRawName(QStringView name)
{
    for (const NamedAlignment& entry : alignments) {
        if (name == QStringView(entry.name))
            return entry.point;
    }
    return std::nullopt;
}

QPointF turnedPoint(QPointF point, double degrees, double aspectRatio)
{
    const double theta = degrees * 0.017453292519943295;
    const double dx = point.x() - 0.5;
    const double dy = point.y() - 0.5;
    return {dx * std::cos(theta) - dy * std::sin(theta) + 0.5,
            (dx * std::sin(theta) + dy * std::cos(theta)) * aspectRatio + 0.5};
}

double nextRotation(double rotation, double step)
{
    return std::remainder(rotation + step, 360.0);
}

} // namespace VRLDesignKit
