#include "GrammarPolish/Target/grammar_polish_text_markers.h"

#include "AccessibilityKit/ax_values.h"
#include "GrammarPolishKit/grammar_polish_marker_segments.h"

#include <algorithm>
#include <chrono>

namespace vorela::grammar_polish::GrammarPolishTextMarkers {

using namespace AccessibilityKit;
using GrammarPolishFieldReads::hasPassed;

namespace {

constexpr auto subrangeBudget = std::chrono::seconds(2);

QString span(qsizetype start, qsizetype end)
{
    return QString::number(start) + QLatin1Char(':') + QString::number(end);
}

std::optional<QString> rangeString(GrammarPolishTargetServices& services, const AXOpaqueValueRef& range,
                                   const AXElementRef& element)
{
    return services.access->parameterizedString(AXAttribute::stringForTextMarkerRange, AXParameterValue(range),
                                                element);
}

// Walks forward from `start`, measuring after each step, to the marker at `offset`.
std::optional<AXOpaqueValueRef> measuredWalk(GrammarPolishTargetServices& services, AXOpaqueValueRef current,
                                             const AXOpaqueValueRef& start, const AXOpaqueValueRef& end,
                                             qsizetype offset, qsizetype total, const AXElementRef& element,
                                             const Deadline& deadline)
{
    for (qsizetype step = 0; step < stepBudget(total); ++step) {
        if (hasPassed(services, deadline) || textMarkersMatch(current, end))
            return std::nullopt;
        const std::optional<AXOpaqueValueRef> next = adjacentTextMarker(services, current, deadline, false, element);
        if (!next || textMarkersMatch(*next, current))
            return std::nullopt;
        const std::optional<QString> text = textMarkerString(services, start, *next, element, deadline);
        if (!text)
            return std::nullopt;
        if (text->size() == offset)
            return next;
        if (text->size() > offset)
            return std::nullopt;
        current = *next;
    }
    return std::nullopt;
}

} // namespace

bool textsEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool textMarkersMatch(const AXOpaqueValueRef& a, const AXOpaqueValueRef& b)
{
    return AXOpaqueValueRef::textMarkersEqual(a, b);
}

std::optional<AXOpaqueValueRef> textMarkerRange(GrammarPolishTargetServices& services, const AXOpaqueValueRef& from,
                                                const AXOpaqueValueRef& to, const AXElementRef& element,
                                                const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    return services.access->parameterizedOpaque(AXAttribute::textMarkerRangeForUnorderedTextMarkers,
                                                AXParameterValue(QList<AXOpaqueValueRef>{from, to}), element);
}

std::optional<QString> textMarkerString(GrammarPolishTargetServices& services, const AXOpaqueValueRef& from,
                                        const AXOpaqueValueRef& to, const AXElementRef& element,
                                        const Deadline& deadline)
{
    const std::optional<AXOpaqueValueRef> range = textMarkerRange(services, from, to, element, deadline);
    if (!range || hasPassed(services, deadline))
        return std::nullopt;
    return rangeString(services, *range, element);
}

std::optional<AXOpaqueValueRef> adjacentTextMarker(GrammarPolishTargetServices& services,
                                                   const AXOpaqueValueRef& marker, const Deadline& deadline,
                                                   bool backward, const AXElementRef& element)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    const QString attribute = backward ? QStringLiteral("AXPreviousTextMarkerForTextMarker")
                                       : QStringLiteral("AXNextTextMarkerForTextMarker");
    std::optional<AXOpaqueValueRef> answer = services.access->parameterizedOpaque(attribute, AXParameterValue(marker),
                                                                                  element);
    if (!answer || !answer->isTextMarker())
        return std::nullopt;
    return answer;
}

std::optional<qsizetype> visibleUTF16Distance(GrammarPolishTargetServices& services, const AXOpaqueValueRef& candidate,
                                              const Deadline& deadline, bool backward, const AXOpaqueValueRef& anchor,
                                              const AXElementRef& element)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<QString> text = backward ? textMarkerString(services, candidate, anchor, element, deadline)
                                                 : textMarkerString(services, anchor, candidate, element, deadline);
    if (!text)
        return std::nullopt;
    return text->size();
}

std::optional<AXOpaqueValueRef> settledBoundary(GrammarPolishTargetServices& services, const AXOpaqueValueRef& boundary,
                                                const AXOpaqueValueRef& limit, bool forward, qsizetype budgetLength,
                                                const AXElementRef& element, const Deadline& deadline)
{
    AXOpaqueValueRef current = boundary;
    for (qsizetype step = 0; step < stepBudget(budgetLength); ++step) {
        if (textMarkersMatch(current, limit))
            return std::nullopt;
        const std::optional<AXOpaqueValueRef> next = adjacentTextMarker(services, current, deadline, !forward, element);
        if (!next || textMarkersMatch(*next, current))
            return std::nullopt;
        const std::optional<qsizetype> distance = visibleUTF16Distance(services, *next, deadline, !forward, boundary,
                                                                       element);
        if (!distance || *distance < 0)
            return std::nullopt;
        if (*distance > 0)
            return current;
        current = *next;
    }
    return std::nullopt;
}

std::optional<AXOpaqueValueRef> textMarkerAtVisibleOffset(GrammarPolishTargetServices& services, qsizetype offset,
                                                          const AXOpaqueValueRef& start, const AXOpaqueValueRef& end,
                                                          qsizetype total, const AXElementRef& element,
                                                          const Deadline& deadline)
{
    if (offset <= 0 || offset >= total)
        return std::nullopt;
    // Direct stepping with one measuring read first; the step-by-step walk is the fallback.
    AXOpaqueValueRef reached = start;
    bool stepped = true;
    for (qsizetype i = 0; i < offset; ++i) {
        const std::optional<AXOpaqueValueRef> next = adjacentTextMarker(services, reached, deadline, false, element);
        if (!next) {
            stepped = false;
            break;
        }
        reached = *next;
    }
    if (stepped) {
        if (const std::optional<QString> text = textMarkerString(services, start, reached, element, deadline)) {
            const qsizetype direct = text->size();
            if (direct == offset)
                return reached;
            services.logger.debug(QStringLiteral("TextMarker visible-offset adjustment requested=")
                                  + QString::number(offset) + QStringLiteral(" directLength=")
                                  + QString::number(direct));
            if (direct < offset)
                return measuredWalk(services, reached, start, end, offset, total, element, deadline);
        }
    }
    return measuredWalk(services, start, start, end, offset, total, element, deadline);
}

std::optional<MarkerPair> textMarkerPair(GrammarPolishTargetServices& services,
                                         const GrammarPolishTextMarkerSegment& segment, qsizetype localOffset,
                                         qsizetype length, const AXElementRef& element, const Deadline& deadline)
{
    const std::optional<MarkerPair> bounds = segment.markerRange.markerRangeBounds();
    if (!bounds)
        return std::nullopt;
    const qsizetype total = segment.paragraphRange.length;
    if (localOffset < 0 || length < 0 || localOffset + length > total)
        return std::nullopt;
    std::optional<AXOpaqueValueRef> startAnchor = bounds->first;
    if (localOffset == 0)
        startAnchor = settledBoundary(services, bounds->first, bounds->second, true, total, element, deadline);
    std::optional<AXOpaqueValueRef> endAnchor = bounds->second;
    if (localOffset + length == total)
        endAnchor = settledBoundary(services, bounds->second, bounds->first, false, total, element, deadline);
    if (!startAnchor || !endAnchor)
        return std::nullopt;
    std::optional<AXOpaqueValueRef> start;
    if (localOffset == 0)
        start = startAnchor;
    else if (localOffset == total)
        start = endAnchor;
    else
        start = textMarkerAtVisibleOffset(services, localOffset, *startAnchor, *endAnchor, total, element, deadline);
    if (!start)
        return std::nullopt;
    std::optional<AXOpaqueValueRef> finish;
    if (length == 0)
        finish = start;
    else if (localOffset + length == total)
        finish = endAnchor;
    else
        finish = textMarkerAtVisibleOffset(services, length, *start, *endAnchor, total - localOffset, element,
                                           deadline);
    if (!finish)
        return std::nullopt;
    return MarkerPair{*start, *finish};
}

std::optional<AXOpaqueValueRef> textMarkerSubrange(GrammarPolishTargetServices& services,
                                                   const QList<GrammarPolishTextMarkerSegment>& segments,
                                                   qsizetype prefix, qsizetype length, qsizetype total,
                                                   bool allowsCrossLeafRange, const QString& paragraphText,
                                                   const QString& expectedText, const AXElementRef& element,
                                                   SubrangeMiss* miss)
{
    // Refused until the change and its segments allow a range; past that, what is missing is the
    // host's answer.
    SubrangeMiss unused = SubrangeMiss::refused;
    SubrangeMiss& why = miss ? *miss : unused;
    why = SubrangeMiss::refused;
    QList<GrammarPolishUTF16Range> ranges;
    for (const GrammarPolishTextMarkerSegment& segment : segments)
        ranges.append(segment.paragraphRange);
    const std::optional<GrammarPolishKit::GrammarPolishLeafMapping::MarkerSegmentSpan> found =
        GrammarPolishKit::GrammarPolishLeafMapping::markerSegmentSpan(GrammarPolishUTF16Range{prefix, length}, ranges,
                                                                      total);
    if (!found || found->start.segmentIndex < 0 || found->end.segmentIndex >= segments.size()
        || found->end.segmentIndex < found->start.segmentIndex)
        return std::nullopt;
    const qsizetype first = found->start.segmentIndex;
    const qsizetype last = found->end.segmentIndex;
    const QString segmentsText = QStringLiteral("TextMarker derivation segments=") + span(first, last);
    if (first != last && !allowsCrossLeafRange) {
        services.logger.debug(segmentsText + QStringLiteral(" result=cross_leaf_disabled"));
        return std::nullopt;
    }
    const auto invalidSegment = [&](qsizetype i) {
        services.logger.debug(QStringLiteral("TextMarker derivation segment=") + QString::number(i)
                              + QStringLiteral(" range=") + rangeDescription(segments[i].paragraphRange)
                              + QStringLiteral(" result=stale_or_invalid_segment"));
        return std::nullopt;
    };
    QStringList expected;
    for (qsizetype i = first; i <= last; ++i) {
        const std::optional<QString> text = GrammarPolishKit::GrammarPolishRangeMath::substring(
            paragraphText, segments[i].paragraphRange.location, segments[i].paragraphRange.length);
        if (!segments[i].markerRange.isTextMarkerRange() || !text)
            return invalidSegment(i);
        expected.append(*text);
    }
    why = SubrangeMiss::unread;
    const Deadline deadline = services.now() + subrangeBudget;
    for (qsizetype i = first; i <= last; ++i) {
        if (hasPassed(services, deadline))
            return invalidSegment(i);
        const std::optional<QString> read = rangeString(services, segments[i].markerRange, element);
        if (!read || !textsEqual(*read, expected[i - first]))
            return invalidSegment(i);
    }
    const QString change = QStringLiteral(" change=") + QString::number(prefix) + QLatin1Char(':')
        + QString::number(length);
    const QString unavailable = segmentsText + change + QStringLiteral(" result=marker_unavailable");
    std::optional<AXOpaqueValueRef> start;
    std::optional<AXOpaqueValueRef> finish;
    if (first == last) {
        const std::optional<MarkerPair> pair = textMarkerPair(
            services, segments[first], found->start.localUTF16Offset,
            found->end.localUTF16Offset - found->start.localUTF16Offset, element, deadline);
        if (!pair) {
            services.logger.debug(unavailable);
            return std::nullopt;
        }
        start = pair->first;
        finish = pair->second;
    } else {
        auto endpoint = [&](const GrammarPolishTextMarkerSegment& segment, qsizetype offset,
                            bool atStart) -> std::optional<AXOpaqueValueRef> {
            const std::optional<MarkerPair> bounds = segment.markerRange.markerRangeBounds();
            const qsizetype size = segment.paragraphRange.length;
            if (!bounds || offset < 0 || offset > size)
                return std::nullopt;
            if (offset == 0)
                return atStart ? settledBoundary(services, bounds->first, bounds->second, true, size, element, deadline)
                               : bounds->first;
            if (offset == size)
                return atStart
                    ? bounds->second
                    : settledBoundary(services, bounds->second, bounds->first, false, size, element, deadline);
            return textMarkerAtVisibleOffset(services, offset, bounds->first, bounds->second, size, element, deadline);
        };
        start = endpoint(segments[first], found->start.localUTF16Offset, true);
        finish = endpoint(segments[last], found->end.localUTF16Offset, false);
        if (!start || !finish) {
            services.logger.debug(segmentsText + QStringLiteral(" result=endpoint_unavailable"));
            return std::nullopt;
        }
    }
    std::optional<QString> derived;
    if (textMarkersMatch(*start, *finish))
        derived = QString();
    else
        derived = textMarkerString(services, *start, *finish, element, deadline);
    if (!derived || !textsEqual(*derived, expectedText) || hasPassed(services, deadline)) {
        services.logger.debug(unavailable);
        return std::nullopt;
    }
    const std::optional<AXOpaqueValueRef> range = textMarkerRange(services, *start, *finish, element, deadline);
    if (!range) {
        services.logger.debug(unavailable);
        return std::nullopt;
    }
    services.logger.debug(segmentsText + change + QStringLiteral(" crossLeaf=")
                          + (first != last ? QStringLiteral("true") : QStringLiteral("false"))
                          + QStringLiteral(" result=success"));
    return range;
}

std::optional<MarkerPair> leafTextMarkerBounds(GrammarPolishTargetServices& services, const AXElementRef& leaf,
                                               const AXElementRef& element, const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<AXOpaqueValueRef> range = services.access->parameterizedOpaque(
        AXAttribute::textMarkerRangeForUIElement, AXParameterValue(leaf), element);
    if (!range)
        return std::nullopt;
    return range->markerRangeBounds();
}

void collectStaticTextLeaves(GrammarPolishTargetServices& services, const AXElementRef& element, int depth,
                             QList<StaticTextLeaf>& leaves, const Deadline& deadline, bool withFrames,
                             const GrammarPolishEditorDocument* document)
{
    if (depth > leafCollectionMaximumDepth || leaves.size() >= leafCollectionMaximumCount
        || hasPassed(services, deadline))
        return;
    // A document read for this work already holds them.
    if (depth == 0 && !withFrames && document && document->editor.isSameElement(element)) {
        for (const GrammarPolishTextTree::WordsRun& run : document->leafRuns()) {
            if (leaves.size() >= leafCollectionMaximumCount)
                break;
            const GrammarPolishTextTreeNode& node = document->nodes[run.node];
            leaves.append(StaticTextLeaf{node.element, node.text.mid(run.start, run.length), false, {}, run.start});
        }
        return;
    }
    // The bus reads the whole tree at once, a level at a time: one read for what is otherwise two
    // an element.
    if (depth == 0) {
        if (const std::optional<QList<GrammarPolishTextTreeNode>> tree = GrammarPolishTextTree::read(
                *services.access, element,
                withFrames ? GrammarPolishTextTree::leafFrameAttribute : GrammarPolishTextTree::leafAttribute)) {
            QList<qsizetype> stack;
            for (qsizetype i = tree->constFirst().children.size() - 1; i >= 0; --i)
                stack.append(tree->constFirst().children[i]);
            while (!stack.isEmpty() && leaves.size() < leafCollectionMaximumCount) {
                const GrammarPolishTextTreeNode& node = (*tree)[stack.takeLast()];
                if (node.role == QLatin1String("AXStaticText")) {
                    leaves.append(StaticTextLeaf{node.element, node.text, withFrames, node.frame});
                    continue;
                }
                for (qsizetype i = node.children.size() - 1; i >= 0; --i)
                    stack.append(node.children[i]);
            }
            return;
        }
    }
    const std::optional<QString> role = services.access->stringValue(AXAttribute::role, element);
    if (hasPassed(services, deadline))
        return;
    if (role == QLatin1String("AXStaticText")) {
        leaves.append(StaticTextLeaf{
            element, services.access->stringValue(AXAttribute::value, element).value_or(QString()), false, {}});
        return;
    }
    if (hasPassed(services, deadline))
        return;
    for (const AXElementRef& child : services.access->children(element)) {
        if (hasPassed(services, deadline) || leaves.size() >= leafCollectionMaximumCount)
            return;
        collectStaticTextLeaves(services, child, depth + 1, leaves, deadline, withFrames);
    }
}

CoveredLeaves coveredLeaves(GrammarPolishTargetServices& services, const AXElementRef& element, const QString& fullText,
                            GrammarPolishUTF16Range valueRange, AccessibilityKit::AXAppFamily family,
                            const Deadline& deadline)
{
    CoveredLeaves found;
    collectStaticTextLeaves(services, element, 0, found.leaves, deadline, false,
                            services.access->documentOf(element).get());
    // A line of no words (an empty paragraph's `<br>`) reads as a line break of its own, which
    // lines up with every line's end: it holds nothing a selection writes.
    found.leaves.removeIf([](const StaticTextLeaf& leaf) {
        return !leaf.text.isEmpty()
            && std::all_of(leaf.text.begin(), leaf.text.end(), [](QChar unit) { return unit == u'\n'; });
    });
    for (const StaticTextLeaf& leaf : found.leaves)
        found.texts.append(leaf.text);
    using GrammarPolishKit::GrammarPolishLeafMapping::leafSelections;
    found.covered = leafSelections(fullText, found.texts, valueRange, false, false);
    if (found.covered.isEmpty() && family == AccessibilityKit::AXAppFamily::electron) {
        found.covered = leafSelections(fullText, found.texts, valueRange, true, false);
        if (found.covered.isEmpty())
            found.covered = leafSelections(fullText, found.texts, valueRange, true, true);
    }
    return found;
}

} // namespace vorela::grammar_polish::GrammarPolishTextMarkers
