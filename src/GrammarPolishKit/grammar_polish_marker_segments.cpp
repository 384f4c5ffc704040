#include "GrammarPolishKit/grammar_polish_marker_segments.h"

namespace GrammarPolishKit::GrammarPolishLeafMapping {

namespace {

using GrammarPolishRangeMath::fits;

qsizetype endOf(const GrammarPolishUTF16Range& segment)
{
    return segment.location + segment.length;
}

bool isWellFormed(const QList<GrammarPolishUTF16Range>& segments, qsizetype totalLength)
{
    if (segments.isEmpty())
        return false;
    qsizetype previousEnd = 0;
    for (const GrammarPolishUTF16Range& segment : segments) {
        if (segment.length <= 0 || !fits(segment.location, segment.length, totalLength)
            || segment.location < previousEnd)
            return false;
        previousEnd = endOf(segment);
    }
    return true;
}

} // namespace

std::optional<qsizetype> markerSegmentIndex(GrammarPolishUTF16Range range,
                                            const QList<GrammarPolishUTF16Range>& segments, qsizetype totalLength)
{
    if (totalLength < 0 || !fits(range.location, range.length, totalLength))
        return std::nullopt;
    if (range.length == 0 && range.location == totalLength) {
        for (qsizetype i = segments.size() - 1; i >= 0; --i)
            if (fits(segments[i].location, segments[i].length, totalLength) && endOf(segments[i]) == totalLength)
                return i;
        return std::nullopt;
    }
    const qsizetype rangeEnd = range.location + range.length;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const GrammarPolishUTF16Range& segment = segments[i];
        if (!fits(segment.location, segment.length, totalLength))
            continue;
        const bool holds = range.length > 0 ? segment.location <= range.location && rangeEnd <= endOf(segment)
                                            : segment.location <= range.location && range.location < endOf(segment);
        if (holds)
            return i;
    }
    return std::nullopt;
}

std::optional<MarkerSegmentSelection> markerSegmentSelection(GrammarPolishUTF16Range range,
                                                             const QList<GrammarPolishUTF16Range>& segments,
                                                             qsizetype totalLength)
{
    const std::optional<qsizetype> index = markerSegmentIndex(range, segments, totalLength);
    if (!index)
        return std::nullopt;
    const GrammarPolishUTF16Range& segment = segments[*index];
    if (range.location < segment.location || range.location + range.length > endOf(segment))
        return std::nullopt;
    return MarkerSegmentSelection{*index, {range.location - segment.location, range.length}};
}

std::optional<MarkerSegmentSpan> markerSegmentSpan(GrammarPolishUTF16Range range,
                                                   const QList<GrammarPolishUTF16Range>& segments,
                                                   qsizetype totalLength)
{
    if (totalLength < 0 || !fits(range.location, range.length, totalLength) || !isWellFormed(segments, totalLength))
        return std::nullopt;
    if (range.length == 0) {
        const auto caret = markerSegmentSelection(range, segments, totalLength);
        if (!caret)
            return std::nullopt;
        const MarkerSegmentEndpoint at{caret->segmentIndex, caret->localRange.location};
        return MarkerSegmentSpan{at, at};
    }
    const qsizetype a = range.location;
    const qsizetype t = range.location + range.length;
    std::optional<qsizetype> first;
    std::optional<qsizetype> last;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (!first && segments[i].location <= a && a < endOf(segments[i]))
            first = i;
        if (!last && segments[i].location < t && t <= endOf(segments[i]))
            last = i;
    }
    if (!first || !last || *last < *first)
        return std::nullopt;
    for (qsizetype i = *first + 1; i <= *last; ++i)
        if (segments[i].location != endOf(segments[i - 1]))
            return std::nullopt;
    return MarkerSegmentSpan{{*first, a - segments[*first].location}, {*last, t - segments[*last].location}};
}

} // namespace GrammarPolishKit::GrammarPolishLeafMapping
