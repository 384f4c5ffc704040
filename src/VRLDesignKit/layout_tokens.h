#pragma once
// Spacing and corner radii (logical pixels), the named linear gradients, alignments by name, and
// the turning axis of the spinning gradient.

#include "VRLDesignKit/token.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QStringView>

#include <optional>

namespace VRLDesignKit {

namespace Spacing {
inline constexpr double xxs = 2, xs = 4, sm = 6, md = 8, lg = 12, xl = 16, xxl = 24;
}
namespace Radius {
// pill: fully rounded ends for anything shorter than 1998.
inline constexpr double xs = 6, sm = 8, md = 12, lg = 16, xl = 24, pill = 999;
} // namespace Radius

// Unit points of a rectangle, y down.
namespace UnitPoint {
inline constexpr QPointF topLeading{0, 0}, top{0.5, 0}, topTrailing{1, 0}, leading{0, 0.5}, center{0.5, 0.5},
    trailing{1, 0.5}, bottomLeading{0, 1}, bottom{0.5, 1}, bottomTrailing{1, 1};
}

enum class GradientName { skeleton, bannerBlue, bannerPurple, bannerPink, bannerCyan, ai };

struct LinearGradientValue
{
    QList<QColor> colors;
    QPointF start;
    QPointF end;
    friend bool operator==(const LinearGradientValue&, const LinearGradientValue&) = default;
};

// The skeleton's two colours follow the appearance; the others are fixed.
inline constexpr TokenPair skeletonFirst{Token::gray0, Token::gray110};
inline constexpr TokenPair skeletonSecond{Token::gray10, Token::gray100};

// Exact names: "skeleton", "ai", and each banner as "banner-blue", "banner_blue", "bannerBlue"
// or "bannerblue".
std::optional<GradientName> gradientFromRawName(QStringView name);
LinearGradientValue linearGradient(GradientName name, QStringView appearanceName);
// The two colours shared by the "ai" gradients.
QList<QColor> aiGradientColors();

// "leading", "trailing", "center", "top", "bottom", "topLeading", ... (exact), as unit points.
std::optional<QPointF> alignmentFromRawName(QStringView name);

// A point of the gradient's axis turned by `degrees` about the centre; only the vertical
// offset is scaled by the width / height ratio.
QPointF turnedPoint(QPointF point, double degrees, double aspectRatio);
// IEEE remainder: from 0 the steps run 90, 180, -90, 0, ...
double nextRotation(double rotation, double step);

} // namespace VRLDesignKit
