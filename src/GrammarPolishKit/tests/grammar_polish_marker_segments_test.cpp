// Paragraph ranges on marker segments, and walking opaque markers by UTF-16 offsets.
#include "GrammarPolishKit/grammar_polish_marker_segments.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace {

using namespace GrammarPolishKit;
using namespace GrammarPolishKit::GrammarPolishLeafMapping;
using R = GrammarPolishUTF16Range;

constexpr qsizetype maxSize = std::numeric_limits<qsizetype>::max();
const QList<R> adjacent{{0, 5}, {5, 5}};
const QList<R> withGap{{0, 5}, {6, 4}};

TEST(GrammarPolishMarkerSegmentsTest, RangesFallInOneSegment)
{
    struct Case
    {
        QList<R> segments;
        qsizetype total;
        R range;
        std::optional<MarkerSegmentSelection> selection;
    };
    const Case cases[] = {
        // A caret at a segment's end belongs to the next one, except at the paragraph's end.
        {adjacent, 10, {5, 0}, MarkerSegmentSelection{1, {0, 0}}},
        {adjacent, 10, {10, 0}, MarkerSegmentSelection{1, {5, 0}}},
        {adjacent, 10, {0, 0}, MarkerSegmentSelection{0, {0, 0}}},
        {adjacent, 10, {0, 5}, MarkerSegmentSelection{0, {0, 5}}},
        {adjacent, 10, {6, 2}, MarkerSegmentSelection{1, {1, 2}}},
        {adjacent, 10, {3, 4}, std::nullopt},
        {withGap, 10, {5, 0}, std::nullopt},
        // Segments that do not lie in the paragraph are skipped.
        {{{maxSize - 1, 10}, {0, 10}}, 10, {2, 3}, MarkerSegmentSelection{1, {2, 3}}},
        {{{0, 5}, {5, 9}}, 10, {10, 0}, std::nullopt},
        {{}, 0, {0, 0}, std::nullopt},
        {adjacent, 10, {-1, 2}, std::nullopt},
        {adjacent, 10, {2, maxSize}, std::nullopt},
        {adjacent, 10, {maxSize, 1}, std::nullopt},
        {adjacent, -1, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markerSegmentSelection(c.range, c.segments, c.total), c.selection)
            << c.range.location << "," << c.range.length;
        EXPECT_EQ(markerSegmentIndex(c.range, c.segments, c.total),
                  c.selection ? std::optional<qsizetype>(c.selection->segmentIndex) : std::nullopt)
            << c.range.location << "," << c.range.length;
    }
}

TEST(GrammarPolishMarkerSegmentsTest, SpansCrossOnlyContiguousSegments)
{
    struct Case
    {
        QList<R> segments;
        R range;
        std::optional<MarkerSegmentSpan> span;
    };
    const Case cases[] = {
        {adjacent, {3, 4}, MarkerSegmentSpan{{0, 3}, {1, 2}}},
        {adjacent, {0, 10}, MarkerSegmentSpan{{0, 0}, {1, 5}}},
        {adjacent, {0, 5}, MarkerSegmentSpan{{0, 0}, {0, 5}}},
        {adjacent, {5, 0}, MarkerSegmentSpan{{1, 0}, {1, 0}}},
        {adjacent, {10, 0}, MarkerSegmentSpan{{1, 5}, {1, 5}}},
        {withGap, {3, 4}, std::nullopt},
        {withGap, {6, 2}, MarkerSegmentSpan{{1, 0}, {1, 2}}},
        // A zero-length or overlapping segment spoils the whole list.
        {{{0, 5}, {5, 0}, {5, 5}}, {6, 2}, std::nullopt},
        {{{0, 6}, {5, 5}}, {0, 2}, std::nullopt},
        {{{0, 5}, {5, 6}}, {0, 2}, std::nullopt},
        {{}, {0, 0}, std::nullopt},
        {adjacent, {-1, 3}, std::nullopt},
        {adjacent, {1, maxSize}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markerSegmentSpan(c.range, c.segments, 10), c.span) << c.range.location << "," << c.range.length;
}

// Markers are plain positions here; the walk only sees them through the steps.
struct Walk
{
    std::map<int, std::optional<qsizetype>> measures;
    int stuckAt = -1;
    int nextCalls = 0;

    auto same() const
    {
        return [](int a, int b) { return a == b; };
    }
    auto next()
    {
        return [this](int marker) -> std::optional<int> {
            ++nextCalls;
            if (marker == stuckAt)
                return marker;
            if (!measures.contains(marker + 1))
                return std::nullopt;
            return marker + 1;
        };
    }
    auto measure() const
    {
        return [this](int marker) { return measures.at(marker); };
    }
};

TEST(GrammarPolishMarkerSegmentsTest, WalkingStepsOverPositionsThatAddNoText)
{
    struct Case
    {
        std::map<int, std::optional<qsizetype>> measures;
        int endMarker;
        int limit;
        std::optional<int> found;
        int nextCalls;
    };
    const Case cases[] = {
        {{{1, 0}, {2, 3}}, 99, 1, std::nullopt, 1},
        {{{1, 0}, {2, 3}}, 99, 2, 2, 2},
        {{{1, 4}}, 99, 1, 1, 1},
        {{{1, 0}, {2, 3}}, 1, 5, std::nullopt, 1},
        {{{1, 0}}, 99, 5, std::nullopt, 2},
        {{{1, -1}}, 99, 5, std::nullopt, 1},
        {{{1, std::nullopt}}, 99, 5, std::nullopt, 1},
        {{{1, 4}}, 0, 5, std::nullopt, 0},
        {{{1, 4}}, 99, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Walk walk{c.measures};
        EXPECT_EQ(nextAdvancingMarker(0, c.endMarker, c.limit, walk.same(), walk.next(), walk.measure()), c.found)
            << c.limit;
        EXPECT_EQ(walk.nextCalls, c.nextCalls) << c.limit;
    }

    Walk stuck{{{1, 4}}, 0};
    EXPECT_EQ(nextAdvancingMarker(0, 99, 5, stuck.same(), stuck.next(), stuck.measure()), std::nullopt);
}

TEST(GrammarPolishMarkerSegmentsTest, WalkingStopsAtTheExactOffsetOrGivesUp)
{
    struct Case
    {
        qsizetype target;
        int limit;
        std::optional<int> found;
    };
    const Case cases[] = {
        {5, 10, 2},
        {6, 10, std::nullopt},
        {7, 10, 3},
        {2, 10, 1},
        {8, 10, std::nullopt},
        {5, 1, std::nullopt},
        {0, 10, std::nullopt},
        {-3, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        Walk walk{{{1, 2}, {2, 5}, {3, 7}}};
        EXPECT_EQ(markerAtUTF16Offset(0, 99, c.target, c.limit, walk.same(), walk.next(), walk.measure()), c.found)
            << c.target;
    }
}

TEST(GrammarPolishMarkerSegmentsTest, MarkerRangeAdvancesOnlyInsideTheParagraph)
{
    using Call = std::tuple<qsizetype, int, qsizetype>;
    struct Case
    {
        qsizetype location, length;
        std::optional<std::pair<int, int>> markers;
        std::vector<Call> calls;
    };
    const int start = 100;
    const int end = 200;
    const Case cases[] = {
        {0, 10, std::pair{start, end}, {}},
        {0, 0, std::pair{start, start}, {}},
        {10, 0, std::pair{end, end}, {}},
        {3, 7, std::pair{103, end}, {{3, start, 10}}},
        {3, 4, std::pair{103, 107}, {{3, start, 10}, {4, 103, 7}}},
        {0, 4, std::pair{start, 104}, {{4, start, 10}}},
        // The advance step cannot reach the offset.
        {9, 0, std::nullopt, {{9, start, 10}}},
        {11, 0, std::nullopt, {}},
        {-1, 2, std::nullopt, {}},
        {2, maxSize, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        std::vector<Call> calls;
        const auto advance = [&](qsizetype offset, int from, int toward, qsizetype remaining) -> std::optional<int> {
            EXPECT_EQ(toward, end);
            calls.emplace_back(offset, from, remaining);
            if (offset >= 9)
                return std::nullopt;
            return from + int(offset);
        };
        EXPECT_EQ(markerRange(c.location, c.length, 10, start, end, advance), c.markers) << c.location;
        EXPECT_EQ(calls, c.calls) << c.location;
    }
}

} // namespace
