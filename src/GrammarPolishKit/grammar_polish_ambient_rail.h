#pragma once
// The ambient rail, shown beside the paragraph under the pointer: which paragraphs qualify,
// the paragraph around a position, the hover zone beside it, the rail's strength by distance,
// and the narrowing of a hovered rich-text element to the leaf under the pointer. Geometry is
// in accessibility space (origin top left, y down), in points; rectangles are read
// standardised. Pure, any thread, never fails.

#include "GrammarPolishKit/grammar_polish_range_math.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace GrammarPolishKit::GrammarPolishAmbientRail {

inline constexpr double fullStrengthDistance = 24;
inline constexpr double zeroStrengthDistance = 96;
inline constexpr double verticalSlop = 8;
inline constexpr double leftReach = 48;
inline constexpr qsizetype minimumWordCount = 3;
inline constexpr qsizetype minimumUnspacedScalarCount = 12;

// Three words, or fewer in a script written without spaces holding at least 12 scalars.
bool isEligibleParagraph(const QString& text);
// Thai, Lao, Myanmar, Khmer, kana and CJK; not Hangul.
bool containsUnspacedScript(QStringView text);

// The untrimmed paragraph around `position`; at a line break, the paragraph it ends. None for a
// blank paragraph or a position outside 0...text.size().
std::optional<GrammarPolishUTF16Range> paragraphRange(const QString& text, qsizetype position);
// Every paragraph that is not blank, in text order.
QList<GrammarPolishUTF16Range> paragraphRanges(const QString& text);

// The anchored line across the whole field plus the rail's strip to its left; negative reach or
// slop counts as 0.
QRectF hoverZone(const QRectF& anchor, const QRectF& field, double leftReach, double verticalSlop);
bool hoverZoneContains(const QPointF& point, const QRectF& anchor, const QRectF& field, double leftReach,
                       double verticalSlop);
// Whether `point` lies in `rect` grown outwards by the amounts on each side.
bool expandedRectContains(const QPointF& point, const QRectF& rect, double horizontal, double vertical);
// 1 within 24 points, 0 from 96 points on (and for a distance that is not finite), a smooth step
// between.
double proximity(double distance);
qsizetype clampedMaximum(qsizetype a, std::optional<qsizetype> b);

// The hovered range narrowed to the paragraph under the pointer when a one-line rich-text element
// is split into leaves: the whole text when its leaves share one row, else the hovered leaf's
// range. None when `refusesMultiLeafNarrowing` is set for several leaves or nothing can be
// proven.
std::optional<GrammarPolishUTF16Range> ambientRange(GrammarPolishUTF16Range hoveredRange, const QString& text,
                                                    const QStringList& leaves, qsizetype hoveredLeafIndex,
                                                    bool refusesMultiLeafNarrowing,
                                                    const std::optional<QList<std::optional<QRectF>>>& leafFrames,
                                                    bool trimTrailing);
std::optional<GrammarPolishUTF16Range> singleRowRange(const QString& text, const QStringList& leaves,
                                                      qsizetype hoveredLeafIndex,
                                                      const QList<std::optional<QRectF>>& leafFrames);
std::optional<GrammarPolishUTF16Range> leafRange(const QString& text, const QStringList& leaves,
                                                 qsizetype hoveredLeafIndex, bool trimTrailing);

} // namespace GrammarPolishKit::GrammarPolishAmbientRail
