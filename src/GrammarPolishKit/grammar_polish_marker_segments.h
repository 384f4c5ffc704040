#pragma once
// A paragraph read through text markers is held as ordered segments (UTF-16 ranges of the
// paragraph). These operations turn a paragraph range into positions on those segments, and walk
// opaque markers forward by UTF-16 offsets with steps the caller supplies (the accessibility
// queries stay with the caller). Pure apart from the caller's steps; any thread.

#include "GrammarPolishKit/grammar_polish_range_math.h"

#include <QList>

#include <optional>
#include <utility>

namespace GrammarPolishKit::GrammarPolishLeafMapping {

struct MarkerSegmentSelection
{
    qsizetype segmentIndex = 0;
    GrammarPolishUTF16Range localRange;
    bool operator==(const MarkerSegmentSelection&) const = default;
};

struct MarkerSegmentEndpoint
{
    qsizetype segmentIndex = 0;
    qsizetype localUTF16Offset = 0;
    bool operator==(const MarkerSegmentEndpoint&) const = default;
};

struct MarkerSegmentSpan
{
    MarkerSegmentEndpoint start;
    MarkerSegmentEndpoint end;
    bool operator==(const MarkerSegmentSpan&) const = default;
};

// The one segment that holds the range; a caret at a segment's end belongs to the next segment,
// except at the paragraph's end.
std::optional<qsizetype> markerSegmentIndex(GrammarPolishUTF16Range range,
                                            const QList<GrammarPolishUTF16Range>& segments, qsizetype totalLength);
std::optional<MarkerSegmentSelection> markerSegmentSelection(GrammarPolishUTF16Range range,
                                                             const QList<GrammarPolishUTF16Range>& segments,
                                                             qsizetype totalLength);
// A range over contiguous segments; none for a gap, or a list with an empty or overlapping segment.
std::optional<MarkerSegmentSpan> markerSegmentSpan(GrammarPolishUTF16Range range,
                                                   const QList<GrammarPolishUTF16Range>& segments,
                                                   qsizetype totalLength);

// The markers of (location, length) in a paragraph of `totalLength` between `startMarker` and
// `endMarker`. `advance(offset, from, toward, remaining)` gives the marker `offset` units after
// `from`, or none.
template<typename Marker, typename Advance>
std::optional<std::pair<Marker, Marker>> markerRange(qsizetype location, qsizetype length, qsizetype totalLength,
                                                     const Marker& startMarker, const Marker& endMarker,
                                                     Advance&& advance)
{
    if (!GrammarPolishRangeMath::fits(location, length, totalLength))
        return std::nullopt;
    std::optional<Marker> start;
    if (location == 0)
        start = startMarker;
    else if (location == totalLength)
        start = endMarker;
    else
        start = advance(location, startMarker, endMarker, totalLength);
    if (!start)
        return std::nullopt;
    std::optional<Marker> end;
    if (length == 0)
        end = *start;
    else if (length == totalLength - location)
        end = endMarker;
    else
        end = advance(length, *start, endMarker, totalLength - location);
    if (!end)
        return std::nullopt;
    return std::pair<Marker, Marker>{std::move(*start), std::move(*end)};
}

namespace detail {

// Walks with `next` until `accept(measure)` says yes (true), stop (none) or go on (false).
template<typename Marker, typename Same, typename Next, typename Measure, typename Accept>
std::optional<Marker> walk(const Marker& marker, const Marker& endMarker, int stepLimit, Same&& same, Next&& next,
                           Measure&& measure, Accept&& accept)
{
    if (stepLimit < 1)
        return std::nullopt;
    Marker current = marker;
    for (int steps = 0;;) {
        if (same(current, endMarker))
            return std::nullopt;
        std::optional<Marker> candidate = next(current);
        if (!candidate || same(*candidate, current))
            return std::nullopt;
        const std::optional<qsizetype> measured = measure(*candidate);
        if (!measured || *measured < 0)
            return std::nullopt;
        const std::optional<bool> verdict = accept(*measured);
        if (!verdict)
            return std::nullopt;
        if (*verdict)
            return candidate;
        current = std::move(*candidate);
        if (++steps >= stepLimit)
            return std::nullopt;
    }
}

} // namespace detail

// The next marker that adds text, stepping over at most `stepLimit` positions that add none.
template<typename Marker, typename Same, typename Next, typename Measure>
std::optional<Marker> nextAdvancingMarker(const Marker& marker, const Marker& endMarker, int stepLimit, Same&& same,
                                          Next&& next, Measure&& measure)
{
    return detail::walk(marker, endMarker, stepLimit, same, next, measure,
                        [](qsizetype measured) -> std::optional<bool> { return measured > 0; });
}

// The marker whose text from the origin measures exactly `targetOffset` units; none when a step
// overshoots it.
template<typename Marker, typename Same, typename Next, typename Measure>
std::optional<Marker> markerAtUTF16Offset(const Marker& marker, const Marker& endMarker, qsizetype targetOffset,
                                          int stepLimit, Same&& same, Next&& next, Measure&& measure)
{
    if (targetOffset < 1)
        return std::nullopt;
    return detail::walk(marker, endMarker, stepLimit, same, next, measure,
                        [targetOffset](qsizetype measured) -> std::optional<bool> {
                            if (measured > targetOffset)
                                return std::nullopt;
                            return measured == targetOffset;
                        });
}

} // namespace GrammarPolishKit::GrammarPolishLeafMapping
