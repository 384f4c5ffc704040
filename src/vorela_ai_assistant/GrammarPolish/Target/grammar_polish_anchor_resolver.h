#pragma once
// Where the card is anchored: a rectangle around the selected or hovered text from the host's
// text geometry, tried by a fixed list of strategies (endpoint probes, samples, the whole range,
// the selected text-marker range, the static-text leaves, the lines), or the field's frame when
// none gives a usable rectangle. Synchronous, bounded by the caller's deadline; any thread.

#include "GrammarPolish/Target/grammar_polish_field_reads.h"

namespace vorela::grammar_polish {

enum class GrammarPolishAnchorSource { selection, ambient };

// The host's bounds of a range, read before the anchor is resolved (with the field's other reads).
struct GrammarPolishRangeBounds
{
    GrammarPolishUTF16Range range;
    std::optional<QRectF> bounds;
};

namespace GrammarPolishAnchorResolver {

inline constexpr qsizetype probeWindow = 96;
inline constexpr double minimumCharacterHeight = 4;
inline constexpr double maximumCharacterHeight = 44;
inline constexpr int sampleDivisions = 24;

// A host rectangle in either vertical orientation, clipped to the element's frame: the larger of
// the two readings, the reported one on a tie; none when neither overlaps.
std::optional<QRectF> normalizedBounds(const QRectF& reported, const QRectF& elementFrame, double screenHeight);

// The range whose bounds the "range" strategy reads: the range without its blank ends.
GrammarPolishUTF16Range measuredRange(GrammarPolishUTF16Range range, const QString& fullText);

// Whether the range's first and last characters (its blank ends left out) are measured on lines of
// their own, the last below the first: a band across the field made of them is the selection's,
// though it is as high as the field (every line of it selected, from the first into the last).
bool endsOnLinesApart(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range, const QString& fullText,
                      const AXElementRef& element, const QRectF& elementFrame, const Deadline& deadline);

// `readBefore`: used by the "range" strategy in place of its own read when it measures that range
// and an answer came; otherwise the strategy reads as usual.
GrammarPolishAnchor resolveAnchor(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range,
                                  const std::optional<GrammarPolishUTF16Range>& valueRange, const QString& fullText,
                                  const AXElementRef& element, const QRectF& elementFrame,
                                  GrammarPolishAnchorSource source, bool allowDeepGeometry, const Deadline& deadline,
                                  const std::optional<GrammarPolishRangeBounds>& readBefore = std::nullopt);

} // namespace GrammarPolishAnchorResolver

} // namespace vorela::grammar_polish
