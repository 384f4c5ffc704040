#pragma once
// Where the chevron, the rail and the suggestion card sit around a selection in another
// application. Panel origins are in window-system screen space (origin bottom left, y up); the
// selection anchor rectangle is worked out in accessibility space (origin top left, y down);
// `GrammarPolishGeometry::flipped` converts between them. Rectangles are read standardised
// (a negative width or height counts from the other edge). Pure, any thread, never fails.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace GrammarPolishKit {

namespace GrammarPolishGeometry {

// In points.
inline constexpr double minimumAnchorHeight = 18;
inline constexpr double chevronMaximumHeight = 72;
inline constexpr double railMaximumHeight = 200;
inline constexpr double screenMargin = 8;
inline constexpr double anchorGap = 8;
inline constexpr double estimatedCharacterWidth = 8;
inline constexpr double selectionCoverageRatio = 0.9;
// What the callers pass.
inline constexpr double rectTolerance = 6;
inline constexpr double lineHeight = 22;

// The card's origin: its left edge follows the anchor's, 8 points inside the screen on both
// sides; above the anchor when it fits, else below, else clamped into the screen.
QPointF popoverOrigin(const QRectF& anchor, const QSizeF& card, const QRectF& visibleFrame);

// Between top-left and bottom-left origin spaces of a screen `screenHeight` tall; its own inverse.
QRectF flipped(const QRectF& rect, double screenHeight);

// The band from the field's left edge to the selection's right edge, at least 18 points tall
// unless the field is shorter, clamped into the field. When a single-line selection reports the
// field's own frame, the band is one `lineHeight` line at the field's top. None without usable
// bounds or when the two do not overlap vertically.
std::optional<QRectF> selectionAnchorRect(const std::optional<QRectF>& selectionBounds, bool selectionHasLineBreak,
                                          qsizetype characterCount, const QRectF& fieldFrame,
                                          double lineHeight = GrammarPolishGeometry::lineHeight);

bool coversMostOfField(qsizetype selectedLength, qsizetype totalLength);
bool approximatelyEqual(const QRectF& a, const QRectF& b, double tolerance);
bool overlapsVertically(const QRectF& a, const QRectF& b);

} // namespace GrammarPolishGeometry

class GrammarPolishAnchor
{
public:
    enum class Kind { selection, field };

    static GrammarPolishAnchor selection(const QRectF& rect) { return {Kind::selection, rect}; }
    static GrammarPolishAnchor field(const QRectF& rect) { return {Kind::field, rect}; }

    Kind kind() const { return kind_; }
    QRectF rect() const { return rect_; }
    bool isSelection() const { return kind_ == Kind::selection; }

    // 18 for a field; a selection's height rounded up and clamped to 18...72 (rail: 18...200).
    double chevronHeight() const;
    double railHeight() const;

    // Left of the anchor with a gap, never nearer than 8 points to the screen's left edge;
    // level with a field's top or centred on a selection; the top margin wins on a short screen.
    QPointF chevronOrigin(const QSizeF& panel, const QRectF& visibleFrame) const;

    // For a selection: whether its rectangle is really the field's frame. None for a field.
    std::optional<bool> matchesFieldFrame(bool selectionCoversMostOfField, const QRectF& fieldFrame,
                                          double tolerance = GrammarPolishGeometry::rectTolerance) const;

    // Same kind and exactly equal rectangles (QRectF's own == is fuzzy).
    bool operator==(const GrammarPolishAnchor& other) const;

private:
    GrammarPolishAnchor(Kind kind, const QRectF& rect) : kind_(kind), rect_(rect) {}

    double clampedHeight(double maximum) const;

    Kind kind_;
    QRectF rect_;
};

} // namespace GrammarPolishKit
