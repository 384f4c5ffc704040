#include "grammar_polish_geometry.h"

#include <algorithm>
#include <cmath>

namespace GrammarPolishKit {
namespace {

using namespace GrammarPolishGeometry;

// Standardised edges, as the window system reads a rectangle.
double minX(const QRectF& r)
{
    return std::min(r.x(), r.x() + r.width());
}
double maxX(const QRectF& r)
{
    return std::max(r.x(), r.x() + r.width());
}
double minY(const QRectF& r)
{
    return std::min(r.y(), r.y() + r.height());
}
double maxY(const QRectF& r)
{
    return std::max(r.y(), r.y() + r.height());
}
double width(const QRectF& r)
{
    return std::abs(r.width());
}
double height(const QRectF& r)
{
    return std::abs(r.height());
}

} // namespace

namespace GrammarPolishGeometry {

QPointF popoverOrigin(const QRectF& anchor, const QSizeF& card, const QRectF& visibleFrame)
{
    const double w = card.width();
    const double h = card.height();
    const double x = std::min(maxX(visibleFrame) - w - screenMargin,
                              std::max(minX(visibleFrame) + screenMargin, minX(anchor)));
    const double above = maxY(anchor) + anchorGap;
    if (above + h <= maxY(visibleFrame) - screenMargin)
        return {x, above};
    const double below = minY(anchor) - anchorGap - h;
    if (below >= minY(visibleFrame) + screenMargin)
        return {x, below};
    return {x, std::min(maxY(visibleFrame) - h - screenMargin, std::max(minY(visibleFrame) + screenMargin, above))};
}

QRectF flipped(const QRectF& rect, double screenHeight)
{
    return {rect.x(), screenHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

std::optional<QRectF> selectionAnchorRect(const std::optional<QRectF>& selectionBounds, bool selectionHasLineBreak,
                                          qsizetype characterCount, const QRectF& fieldFrame, double lineHeight)
{
    if (!selectionBounds)
        return std::nullopt;
    const QRectF& selection = *selectionBounds;
    // Written as negations so that a NaN from the application counts as not positive.
    if (!(width(selection) > 0) || !(height(selection) > 0) || !(width(fieldFrame) > 0) || !(height(fieldFrame) > 0))
        return std::nullopt;
    if (!overlapsVertically(selection, fieldFrame))
        return std::nullopt;

    double top = minY(selection);
    double bandHeight = height(selection);
    if (!selectionHasLineBreak && width(fieldFrame) > double(characterCount) * estimatedCharacterWidth
        && approximatelyEqual(selection, fieldFrame, rectTolerance)) {
        top = minY(fieldFrame);
        bandHeight = lineHeight;
    }
    const double bandMaxX = minX(fieldFrame) + std::max(maxX(selection) - minX(fieldFrame), 1.0);
    const double bandMaxY = top + bandHeight;

    const double y = std::min(std::max(minY(fieldFrame), maxY(fieldFrame) - minimumAnchorHeight),
                              std::max(minY(fieldFrame), top));
    const double w = std::max(std::min(bandMaxX - minX(fieldFrame), width(fieldFrame)), 1.0);
    const double h = std::min(std::max(std::min(bandMaxY, maxY(fieldFrame)), y + minimumAnchorHeight) - y,
                              height(fieldFrame));
    return QRectF(minX(fieldFrame), y, w, h);
}

bool coversMostOfField(qsizetype selectedLength, qsizetype totalLength)
{
    if (totalLength <= 0)
        return false;
    return double(selectedLength) >= std::trunc(double(totalLength) * selectionCoverageRatio);
}

bool approximatelyEqual(const QRectF& a, const QRectF& b, double tolerance)
{
    return std::abs(minX(a) - minX(b)) <= tolerance && std::abs(minY(a) - minY(b)) <= tolerance
        && std::abs(width(a) - width(b)) <= tolerance && std::abs(height(a) - height(b)) <= tolerance;
}

bool overlapsVertically(const QRectF& a, const QRectF& b)
{
    if (!(width(a) > 0) || !(height(a) > 0) || !(width(b) > 0) || !(height(b) > 0))
        return false;
    return std::min(maxY(a), maxY(b)) > std::max(minY(a), minY(b));
}

} // namespace GrammarPolishGeometry

double GrammarPolishAnchor::clampedHeight(double maximum) const
{
    if (kind_ == Kind::field)
        return minimumAnchorHeight;
    const double raised = std::ceil(height(rect_));
    // A NaN height from the application gets the smallest chevron.
    if (!(raised >= minimumAnchorHeight))
        return minimumAnchorHeight;
    return std::min(raised, maximum);
}

double GrammarPolishAnchor::chevronHeight() const
{
    return clampedHeight(chevronMaximumHeight);
}

double GrammarPolishAnchor::railHeight() const
{
    return clampedHeight(railMaximumHeight);
}

QPointF GrammarPolishAnchor::chevronOrigin(const QSizeF& panel, const QRectF& visibleFrame) const
{
    const double w = panel.width();
    const double h = panel.height();
    const double x = std::max(minX(visibleFrame) + screenMargin, minX(rect_) - w - anchorGap);
    const double wanted = kind_ == Kind::field ? maxY(rect_) - h : (minY(rect_) + maxY(rect_)) / 2 - h / 2;
    const double y = std::min(maxY(visibleFrame) - h - screenMargin,
                              std::max(minY(visibleFrame) + screenMargin, wanted));
    return {x, y};
}

std::optional<bool> GrammarPolishAnchor::matchesFieldFrame(bool selectionCoversMostOfField, const QRectF& fieldFrame,
                                                           double tolerance) const
{
    if (kind_ == Kind::field)
        return std::nullopt;
    if (selectionCoversMostOfField)
        return false;
    return GrammarPolishGeometry::approximatelyEqual(rect_, fieldFrame, tolerance);
}

bool GrammarPolishAnchor::operator==(const GrammarPolishAnchor& other) const
{
    return kind_ == other.kind_ && rect_.x() == other.rect_.x() && rect_.y() == other.rect_.y()
        && rect_.width() == other.rect_.width() && rect_.height() == other.rect_.height();
}

} // namespace GrammarPolishKit
