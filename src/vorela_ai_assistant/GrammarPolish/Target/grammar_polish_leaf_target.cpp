#include "GrammarPolish/Target/grammar_polish_leaf_target.h"

#include "GrammarPolish/Target/grammar_polish_anchor_resolver.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_text_markers.h"
#include "GrammarPolishKit/grammar_polish_ambient_rail.h"
#include "GrammarPolishKit/grammar_polish_geometry.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <algorithm>
#include <cmath>

namespace vorela::grammar_polish::GrammarPolishLeafTarget {

using namespace AccessibilityKit;
using namespace GrammarPolishKit;
using GrammarPolishFieldReads::hasPassed;
using GrammarPolishLeafMapping::MarkerParagraphMapping;
namespace Markers = GrammarPolishTextMarkers;
namespace Bus = Platform::Accessibility;

namespace {

bool isBlank(const QString& text)
{
    return GrammarPolishWhitespace::trimmed(text).isEmpty();
}

std::optional<QRectF> frameOf(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    const std::optional<AXRect> rect = services.access->frame(element);
    if (!rect)
        return std::nullopt;
    return QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
}

bool grownContains(const QRectF& frame, QPointF point)
{
    return frame.adjusted(-leafHitSlop, -leafHitSlop, leafHitSlop, leafHitSlop).contains(point);
}

bool containsLineBreak(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar unit) { return GrammarPolishWhitespace::isLineBreak(unit); });
}

double area(const QRectF& rect)
{
    return std::max(0.0, rect.width()) * std::max(0.0, rect.height());
}

// Leaves are (leaf, offset) positions on this desktop: the text between positions in two leaves is
// the texts of the ordered leaves between them, as collected for this walk.
class LeafPositions
{
public:
    LeafPositions(const QList<AXElementRef>& elements, const QStringList& texts) : m_elements(elements), m_texts(texts)
    {
    }

    std::optional<std::pair<qsizetype, qint64>> locate(const AXOpaqueValueRef& marker) const
    {
        const auto* position = std::get_if<Bus::TextPosition>(&marker.value);
        if (!position)
            return std::nullopt;
        for (qsizetype i = 0; i < m_elements.size(); ++i) {
            if (m_elements[i].element == position->element && position->offset >= 0
                && position->offset <= m_texts[i].size())
                return std::pair{i, position->offset};
        }
        return std::nullopt;
    }

    std::optional<QString> text(GrammarPolishTargetServices& services, const AXOpaqueValueRef& from,
                                const AXOpaqueValueRef& to, const AXElementRef& element, const Deadline& deadline) const
    {
        const auto a = locate(from);
        const auto b = locate(to);
        if (!a || !b || a->first > b->first || (a->first == b->first && a->second > b->second))
            return std::nullopt;
        if (a->first == b->first) {
            if (a->second == b->second)
                return QString();
            return Markers::textMarkerString(services, from, to, element, deadline);
        }
        QString joined = m_texts[a->first].mid(a->second);
        for (qsizetype i = a->first + 1; i < b->first; ++i)
            joined += m_texts[i];
        joined += m_texts[b->first].left(b->second);
        return joined;
    }

    std::optional<AXOpaqueValueRef> range(GrammarPolishTargetServices& services, const AXOpaqueValueRef& from,
                                          const AXOpaqueValueRef& to, const AXElementRef& element,
                                          const Deadline& deadline) const
    {
        const auto a = locate(from);
        const auto b = locate(to);
        if (!a || !b || a->first > b->first)
            return std::nullopt;
        if (a->first == b->first)
            return Markers::textMarkerRange(services, from, to, element, deadline);
        const auto* start = std::get_if<Bus::TextPosition>(&from.value);
        const auto* end = std::get_if<Bus::TextPosition>(&to.value);
        return AXOpaqueValueRef{Bus::TextPositionRange{*start, *end}, from.pid, from.generation};
    }

private:
    const QList<AXElementRef>& m_elements;
    const QStringList& m_texts;
};

struct LeafMatch
{
    QList<GrammarPolishLeafMapping::LeafSelection> selections;
    bool trimTrailing = false;
    bool trimLeading = false;
};

// Whether the selected leaves hold the whole paragraph: every unit of it but spaces, tabs and
// embedded objects (an image) lies in one of them.
bool coversParagraph(const LeafMatch& match, const QStringList& leaves, const QString& fullText,
                     GrammarPolishUTF16Range valueRange)
{
    auto visible = [](QStringView text) {
        return std::count_if(text.begin(), text.end(),
                             [](QChar unit) { return unit != u' ' && unit != u'\t' && unit != QChar(0xFFFC); });
    };
    qsizetype covered = 0;
    for (const GrammarPolishLeafMapping::LeafSelection& selection : match.selections)
        covered += visible(
            QStringView(leaves[selection.leafIndex]).mid(selection.localRange.location, selection.localRange.length));
    return covered == visible(QStringView(fullText).mid(valueRange.location, valueRange.length));
}

// A level can place some leaves and miss one ending in a tab the value lacks, leaving it out of
// the paragraph: the next level is tried then too. When none holds the whole paragraph, the first
// that selected anything is kept.
LeafMatch selectLeaves(const QString& fullText, const QStringList& leaves, GrammarPolishUTF16Range valueRange,
                       bool tolerant)
{
    const LeafMatch exact{GrammarPolishLeafMapping::leafSelections(fullText, leaves, valueRange, false, false), false,
                          false};
    if (!tolerant || (!exact.selections.isEmpty() && coversParagraph(exact, leaves, fullText, valueRange)))
        return exact;
    const LeafMatch trailing{GrammarPolishLeafMapping::leafSelections(fullText, leaves, valueRange, true, false), true,
                             false};
    if (!trailing.selections.isEmpty() && coversParagraph(trailing, leaves, fullText, valueRange))
        return trailing;
    const LeafMatch leading{GrammarPolishLeafMapping::leafSelections(fullText, leaves, valueRange, true, true), true,
                            true};
    if (!leading.selections.isEmpty() && coversParagraph(leading, leaves, fullText, valueRange))
        return leading;
    for (const LeafMatch* match : {&exact, &trailing})
        if (!match->selections.isEmpty())
            return *match;
    return leading;
}

std::optional<GrammarPolishUTF16Range> leafRangeIn(const QString& text, const QStringList& leaves, qsizetype index,
                                                   bool relaxed)
{
    if (auto exact = GrammarPolishLeafMapping::leafValueRange(text, leaves, index, false, false))
        return exact;
    if (!relaxed)
        return std::nullopt;
    if (auto trailing = GrammarPolishLeafMapping::leafValueRange(text, leaves, index, true, false))
        return trailing;
    return GrammarPolishLeafMapping::leafValueRange(text, leaves, index, true, true);
}

} // namespace

QString rawValue(SelectedRangeStrategy strategy)
{
    switch (strategy) {
    case SelectedRangeStrategy::textMarkerStrings:
        return QStringLiteral("text_marker_strings");
    case SelectedRangeStrategy::orderedLeafReconcile:
        return QStringLiteral("ordered_leaf_reconcile");
    case SelectedRangeStrategy::leafLocalRange:
        return QStringLiteral("leaf_local_range");
    case SelectedRangeStrategy::rangeStringReconcile:
        return QStringLiteral("range_string_reconcile");
    case SelectedRangeStrategy::deferredValueRange:
        return QStringLiteral("deferred_value_range");
    }
    return {};
}

bool coversNinetyPercent(qsizetype length, qsizetype total)
{
    return total > 0 && length >= qsizetype(0.9 * double(total));
}

std::optional<LeafAtPoint> staticTextLeafAtPoint(GrammarPolishTargetServices& services, const AXElementRef& element,
                                                 QPointF point, const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    if (services.access->stringValue(AXAttribute::role, element) != QLatin1String("AXStaticText"))
        return std::nullopt;
    if (hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<QString> text = services.access->stringValue(AXAttribute::value, element);
    if (!text || isBlank(*text) || hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<QRectF> frame = frameOf(services, element);
    if (!frame || !grownContains(*frame, point))
        return std::nullopt;
    return LeafAtPoint{element, *text, *frame};
}

std::optional<StaticTextLeafHit> staticTextLeafHit(GrammarPolishTargetServices& services, const AXElementRef& editable,
                                                   const std::optional<AXElementRef>& hitElement, QPointF point,
                                                   const Deadline& deadline)
{
    std::optional<LeafAtPoint> candidate;
    if (hitElement && !hasPassed(services, deadline) && hitElement->pid == editable.pid)
        candidate = staticTextLeafAtPoint(services, *hitElement, point, deadline);

    // Without a leaf under the pointer every frame is read in the walk below: the bus brings them
    // with the leaves, in the read that asks a whole level at once, not one leaf after the other.
    QList<Markers::StaticTextLeaf> leaves;
    Markers::collectStaticTextLeaves(services, editable, 0, leaves, deadline, !candidate);
    StaticTextLeafHit hit;
    QList<bool> frameRead;
    for (const Markers::StaticTextLeaf& leaf : leaves) {
        hit.orderedLeafElements.append(leaf.element);
        hit.orderedLeafTexts.append(leaf.text);
        hit.orderedLeafFrames.append(leaf.frame);
        frameRead.append(leaf.frameRead);
    }

    if (candidate) {
        for (qsizetype i = 0; i < hit.orderedLeafElements.size(); ++i) {
            if (!hit.orderedLeafElements[i].isSameElement(candidate->element))
                continue;
            hit.orderedLeafFrames[i] = candidate->frame;
            hit.element = candidate->element;
            hit.text = candidate->text;
            hit.frame = candidate->frame;
            hit.source = QStringLiteral("hit_test");
            hit.documentIndex = i;
            return hit;
        }
    }

    std::optional<qsizetype> winner;
    for (qsizetype i = 0; i < hit.orderedLeafElements.size(); ++i) {
        if (hasPassed(services, deadline))
            break;
        if (!frameRead[i] && !hit.orderedLeafFrames[i])
            hit.orderedLeafFrames[i] = frameOf(services, hit.orderedLeafElements[i]);
        const std::optional<QRectF>& frame = hit.orderedLeafFrames[i];
        if (!frame || !grownContains(*frame, point) || isBlank(hit.orderedLeafTexts[i]))
            continue;
        if (!winner || area(*frame) < area(*hit.orderedLeafFrames[*winner]))
            winner = i;
    }
    if (winner) {
        hit.element = hit.orderedLeafElements[*winner];
        hit.text = hit.orderedLeafTexts[*winner];
        hit.frame = *hit.orderedLeafFrames[*winner];
        hit.source = QStringLiteral("tree_walk");
        hit.documentIndex = *winner;
        return hit;
    }
    if (candidate) {
        hit.element = candidate->element;
        hit.text = candidate->text;
        hit.frame = candidate->frame;
        hit.source = QStringLiteral("hit_test_unordered");
        return hit;
    }
    return std::nullopt;
}

std::optional<QList<AmbientContentRun>> siblingContentRuns(GrammarPolishTargetServices& services,
                                                           const AXElementRef& leaf, const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    const AXResult<std::optional<AXElementRef>> parent = services.access->element(AXAttribute::parent, leaf);
    if (failureOf(parent) || !std::get<std::optional<AXElementRef>>(parent) || hasPassed(services, deadline))
        return std::nullopt;
    QList<AmbientContentRun> runs;
    for (const AXElementRef& child : services.access->children(*std::get<std::optional<AXElementRef>>(parent))) {
        if (hasPassed(services, deadline))
            return std::nullopt;
        const std::optional<QString> role = services.access->stringValue(AXAttribute::role, child);
        if (role == QLatin1String("AXImage")) {
            runs.append(AmbientContentRun::image);
        } else if (role == QLatin1String("AXStaticText")) {
            const std::optional<QString> text = services.access->stringValue(AXAttribute::value, child);
            runs.append(text && !isBlank(*text) ? AmbientContentRun::text : AmbientContentRun::other);
        } else {
            runs.append(AmbientContentRun::other);
        }
    }
    return runs;
}

std::optional<TextMarkerParagraphMapping> textMarkerParagraphMapping(
    GrammarPolishTargetServices& services, GrammarPolishUTF16Range valueRange, const QString& paragraphText,
    const QString& fullText, const QList<AXElementRef>& orderedLeafElements, const QStringList& orderedLeafTexts,
    std::optional<qsizetype> documentIndex, AXAppFamily family, const AXElementRef& element, const Deadline& deadline)
{
    const bool electron = family == AXAppFamily::electron;
    if (hasPassed(services, deadline) || orderedLeafElements.size() != orderedLeafTexts.size()
        || orderedLeafElements.isEmpty())
        return std::nullopt;
    const LeafMatch match = selectLeaves(fullText, orderedLeafTexts, valueRange, electron);
    if (match.selections.isEmpty())
        return std::nullopt;
    const qsizetype first = match.selections.constFirst().leafIndex;
    const qsizetype last = match.selections.constLast().leafIndex;
    if (first < 0 || last >= orderedLeafElements.size() || first > last
        || (documentIndex && (*documentIndex < first || *documentIndex > last)))
        return std::nullopt;
    const LeafPositions positions(orderedLeafElements, orderedLeafTexts);

    // Each leaf's bounds are read again: a leaf whose text changed since it was collected ends
    // the mapping.
    auto bounds = [&](qsizetype index) -> std::optional<Markers::MarkerPair> {
        if (hasPassed(services, deadline))
            return std::nullopt;
        std::optional<Markers::MarkerPair> pair = Markers::leafTextMarkerBounds(services, orderedLeafElements[index],
                                                                                element, deadline);
        if (!pair)
            return std::nullopt;
        const auto start = positions.locate(pair->first);
        const auto end = positions.locate(pair->second);
        if (!start || !end || start->first != index || end->first != index || start->second != 0
            || end->second != orderedLeafTexts[index].size())
            return std::nullopt;
        return pair;
    };
    const std::optional<Markers::MarkerPair> firstBounds = bounds(first);
    const std::optional<Markers::MarkerPair> lastBounds = first == last ? firstBounds : bounds(last);
    // The editor's own first and last positions are those of its first and last leaf.
    const std::optional<Markers::MarkerPair> editorStart = bounds(0);
    const std::optional<Markers::MarkerPair> editorEnd = bounds(orderedLeafElements.size() - 1);
    if (!firstBounds || !lastBounds || !editorStart || !editorEnd || hasPassed(services, deadline))
        return std::nullopt;
    AXOpaqueValueRef start = firstBounds->first;
    AXOpaqueValueRef end = lastBounds->second;
    std::optional<AXOpaqueValueRef> range = positions.range(services, start, end, element, deadline);
    if (!range)
        return std::nullopt;
    std::optional<QString> prefix = positions.text(services, editorStart->first, start, element, deadline);
    if (hasPassed(services, deadline))
        return std::nullopt;
    std::optional<QString> marker = positions.text(services, start, end, element, deadline);
    if (hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<QString> editor = positions.text(services, editorStart->first, editorEnd->second, element,
                                                         deadline);
    if (!prefix || !marker || !editor || hasPassed(services, deadline))
        return std::nullopt;

    std::optional<MarkerParagraphMapping> mapping = GrammarPolishLeafMapping::markerParagraphMapping(
        *prefix, *marker, *editor, paragraphText, fullText, electron);
    std::optional<AXOpaqueValueRef> replacedStart;
    std::optional<AXOpaqueValueRef> replacedEnd;
    if (!mapping && match.trimLeading) {
        const QString& leafText = orderedLeafTexts[first];
        const qsizetype indent = GrammarPolishLeafMapping::leadingIndentLength(leafText);
        if (indent <= 0 || GrammarPolishLeafMapping::leadingIndentLength(*marker) < indent
            || QStringView(*marker).left(indent) != QStringView(leafText).left(indent) || indent >= marker->size())
            return std::nullopt;
        const std::optional<AXOpaqueValueRef> moved = Markers::textMarkerAtVisibleOffset(
            services, indent, start, firstBounds->second, orderedLeafTexts[first].size(), element, deadline);
        if (!moved || hasPassed(services, deadline))
            return std::nullopt;
        range = positions.range(services, *moved, end, element, deadline);
        if (!range || hasPassed(services, deadline))
            return std::nullopt;
        prefix = positions.text(services, editorStart->first, *moved, element, deadline);
        if (hasPassed(services, deadline))
            return std::nullopt;
        marker = positions.text(services, *moved, end, element, deadline);
        if (!prefix || !marker)
            return std::nullopt;
        start = *moved;
        replacedStart = *moved;
        mapping = GrammarPolishLeafMapping::markerParagraphMapping(*prefix, *marker, *editor, paragraphText, fullText,
                                                                   electron);
    }
    if (!mapping) {
        if (!electron)
            return std::nullopt;
        const std::optional<MarkerParagraphMapping> trimmed =
            GrammarPolishLeafMapping::trailingWhitespaceMarkerParagraphMapping(*prefix, *marker, *editor, paragraphText,
                                                                               fullText, orderedLeafTexts[last],
                                                                               match.selections.constLast().localRange);
        if (!trimmed)
            return std::nullopt;
        const qsizetype distance = marker->size() - trimmed->text.size();
        if (distance < 1)
            return std::nullopt;
        // Back from the end until exactly `distance` units lie between.
        std::optional<AXOpaqueValueRef> candidate = end;
        std::optional<AXOpaqueValueRef> found;
        for (qsizetype steps = 0; steps < Markers::stepBudget(distance) && !found; ++steps) {
            if (Markers::textMarkersMatch(*candidate, start))
                return std::nullopt;
            const std::optional<AXOpaqueValueRef> stepped = Markers::adjacentTextMarker(services, *candidate, deadline,
                                                                                        true, element);
            if (!stepped || Markers::textMarkersMatch(*stepped, *candidate))
                return std::nullopt;
            const std::optional<qsizetype> between = Markers::visibleUTF16Distance(services, *stepped, deadline, true,
                                                                                   end, element);
            if (!between || *between > distance)
                return std::nullopt;
            if (*between == distance)
                found = stepped;
            candidate = stepped;
        }
        if (!found || hasPassed(services, deadline))
            return std::nullopt;
        range = positions.range(services, start, *found, element, deadline);
        if (!range || hasPassed(services, deadline))
            return std::nullopt;
        const std::optional<QString> shortened = positions.text(services, start, *found, element, deadline);
        if (!shortened || *shortened != trimmed->text)
            return std::nullopt;
        mapping = GrammarPolishLeafMapping::markerParagraphMapping(*prefix, *shortened, *editor, paragraphText,
                                                                   fullText, true);
        if (!mapping)
            return std::nullopt;
        replacedEnd = *found;
    }

    if (hasPassed(services, deadline))
        return std::nullopt;
    QList<AXOpaqueValueRef> keptRanges;
    QStringList keptTexts;
    for (qsizetype index = first; index <= last; ++index) {
        const std::optional<Markers::MarkerPair> leaf = bounds(index);
        if (leaf && !hasPassed(services, deadline)) {
            const AXOpaqueValueRef& from = index == first && replacedStart ? *replacedStart : leaf->first;
            const AXOpaqueValueRef& to = index == last && replacedEnd ? *replacedEnd : leaf->second;
            if (const std::optional<AXOpaqueValueRef> segment = Markers::textMarkerRange(services, from, to, element,
                                                                                         deadline);
                segment && !hasPassed(services, deadline)) {
                const std::optional<QString> text = Markers::textMarkerString(services, from, to, element, deadline);
                if (text && !text->isEmpty()) {
                    keptRanges.append(*segment);
                    keptTexts.append(*text);
                }
            }
        }
        if (index != last && hasPassed(services, deadline))
            break;
    }
    const QList<std::optional<GrammarPolishUTF16Range>> placed = GrammarPolishLeafMapping::orderedRunRangesOrUnplaced(
        mapping->text, keptTexts);
    QList<GrammarPolishTextMarkerSegment> segments;
    for (qsizetype i = 0; i < placed.size(); ++i) {
        if (placed[i])
            segments.append(GrammarPolishTextMarkerSegment{keptRanges[i], *placed[i]});
    }
    if (segments.isEmpty())
        return std::nullopt;
    return TextMarkerParagraphMapping{std::move(*mapping), *range, std::move(segments)};
}

std::optional<GrammarPolishTarget> staticTextLeafTarget(GrammarPolishTargetServices& services,
                                                        const LeafTargetInput& input, const Deadline& deadline)
{
    const QString& value = input.value;
    std::optional<StaticTextLeafHit> hit = staticTextLeafHit(services, input.element, input.hitElement, input.point,
                                                             deadline);
    if (!hit || hit->text.isEmpty())
        return std::nullopt;

    GrammarPolishAmbientContentProbeResult probe;
    if (const std::optional<QList<AmbientContentRun>> runs = siblingContentRuns(services, hit->element, deadline))
        probe = GrammarPolishAttachment::hasImageBeforeLastText(*runs)
            ? GrammarPolishAmbientContentProbeResult::blockingContent()
            : GrammarPolishAmbientContentProbeResult::clear();
    else
        probe = GrammarPolishAmbientContentProbeResult::unavailable(input.family == AXAppFamily::electron);

    const bool relaxed = input.family == AXAppFamily::electron;
    const QStringList& leaves = hit->orderedLeafTexts;
    std::optional<GrammarPolishUTF16Range> leafInValue;
    if (hit->documentIndex)
        leafInValue = leafRangeIn(value, leaves, *hit->documentIndex, relaxed);
    const bool hasPointLocation = input.rangeAtPoint.has_value();
    const qsizetype pointLocation = hasPointLocation ? input.rangeAtPoint->location : 0;
    if (!leafInValue && hasPointLocation)
        leafInValue = GrammarPolishSelectionReconciler::reconcile(value, pointLocation, hit->text);
    if (!leafInValue)
        return std::nullopt;

    std::optional<GrammarPolishUTF16Range> leafInRangeText;
    if (input.fullTextForRange && hit->documentIndex)
        leafInRangeText = leafRangeIn(*input.fullTextForRange, leaves, *hit->documentIndex, relaxed);

    std::optional<GrammarPolishUTF16Range> paragraph;
    if (leafInRangeText) {
        const QString& rangeText = *input.fullTextForRange;
        if (const auto inRange = GrammarPolishAmbientRail::paragraphRange(rangeText, leafInRangeText->location)) {
            const qsizetype offset = leafInRangeText->location - inRange->location;
            const auto located = GrammarPolishSelectionReconciler::reconcile(
                value, std::max<qsizetype>(0, leafInValue->location - offset),
                rangeText.mid(inRange->location, inRange->length));
            if (located && located->location <= leafInValue->location
                && located->location + located->length >= leafInValue->location + leafInValue->length)
                paragraph = located;
        }
    }
    if (!paragraph)
        paragraph = GrammarPolishAmbientRail::paragraphRange(value, leafInValue->location);
    if (!paragraph)
        return std::nullopt;
    if (!containsLineBreak(value) && paragraph->location == 0 && paragraph->length == value.size()
        && leaves.size() >= 2) {
        if (!hit->documentIndex)
            return std::nullopt;
        const std::optional<GrammarPolishUTF16Range> narrowed = GrammarPolishAmbientRail::ambientRange(
            *paragraph, value, leaves, *hit->documentIndex, false, hit->orderedLeafFrames, relaxed);
        if (!narrowed)
            return std::nullopt;
        paragraph = narrowed;
    }
    QString paragraphText = value.mid(paragraph->location, paragraph->length);
    if (isBlank(paragraphText))
        return std::nullopt;
    const qsizetype leafOffsetInParagraph = leafInValue->location - paragraph->location;

    const Deadline markerDeadline = services.now() + markerMappingBudget;
    const std::optional<TextMarkerParagraphMapping> mapping = textMarkerParagraphMapping(
        services, *paragraph, paragraphText, value, hit->orderedLeafElements, leaves, hit->documentIndex, input.family,
        input.element, markerDeadline);
    const Deadline later = deadline && *deadline > *markerDeadline ? deadline : markerDeadline;

    GrammarPolishUTF16Range paragraphInValue = *paragraph;
    std::optional<GrammarPolishUTF16Range> selected;
    SelectedRangeStrategy strategy = SelectedRangeStrategy::deferredValueRange;
    if (mapping) {
        paragraphText = mapping->mapping.text;
        paragraphInValue = {paragraph->location + mapping->mapping.valueSubrange.location,
                            mapping->mapping.valueSubrange.length};
        selected = mapping->mapping.selectedRange;
        strategy = SelectedRangeStrategy::textMarkerStrings;
    }
    if (!selected && leafInRangeText && leafInValue->location >= paragraph->location) {
        const qsizetype expected = std::max<qsizetype>(0, leafInRangeText->location - leafOffsetInParagraph);
        selected = GrammarPolishSelectionReconciler::reconcile(*input.fullTextForRange, expected, paragraphText);
        if (selected)
            strategy = SelectedRangeStrategy::orderedLeafReconcile;
    }
    if (!selected && !hasPointLocation) {
        selected = paragraphInValue;
        strategy = SelectedRangeStrategy::deferredValueRange;
    }
    if (!selected && !hasPassed(services, later) && std::isfinite(input.point.x()) && std::isfinite(input.point.y())) {
        const std::optional<AXAttributeValue> answer = services.access->parameterized(
            AXAttribute::rangeForPosition, AXParameterValue(AXPoint{input.point.x(), input.point.y()}), hit->element,
            AXAttributeKind::range);
        const AXRange* local = answer ? std::get_if<AXRange>(&*answer) : nullptr;
        if (!hasPassed(services, later) && local && local->location >= 0 && local->location <= hit->text.size()) {
            const qsizetype location = pointLocation - local->location - leafOffsetInParagraph;
            if (location >= 0) {
                selected = GrammarPolishUTF16Range{location, paragraphText.size()};
                strategy = SelectedRangeStrategy::leafLocalRange;
            }
        }
    }
    if (!selected) {
        if (input.fullTextForRange) {
            selected = GrammarPolishSelectionReconciler::reconcile(*input.fullTextForRange, pointLocation,
                                                                   paragraphText);
            if (!selected)
                return std::nullopt;
            strategy = SelectedRangeStrategy::rangeStringReconcile;
        } else {
            selected = paragraphInValue;
            strategy = SelectedRangeStrategy::deferredValueRange;
        }
    }
    const QString trace = input.trace ? QStringLiteral(" session=") + input.trace->sessionId
            + QStringLiteral(" attempt=") + QString::number(input.trace->attempt)
                                      : QString();
    services.logger.debug(QStringLiteral("Structural leaf mapping source=") + hit->source
                          + QStringLiteral(" selectedRange=") + rawValue(strategy) + QStringLiteral(" leaves=")
                          + QString::number(leaves.size()) + QStringLiteral(" marker=")
                          + (mapping ? QStringLiteral("true") : QStringLiteral("false")) + trace);

    std::optional<QRectF> rectangle;
    bool measured = false;
    if (paragraphInValue.length > 0 && hit->orderedLeafElements.size() == leaves.size()
        && hit->orderedLeafFrames.size() == leaves.size() && !hasPassed(services, later)) {
        QList<GrammarPolishLeafMapping::LeafSelection> covered =
            selectLeaves(value, leaves, paragraphInValue, relaxed).selections;
        std::optional<QRectF> united;
        measured = !covered.isEmpty();
        for (const GrammarPolishLeafMapping::LeafSelection& leaf : covered) {
            if (hasPassed(services, later)) {
                measured = false;
                break;
            }
            const AXElementRef& leafElement = hit->orderedLeafElements[leaf.leafIndex];
            std::optional<QRectF> bounds = services.access->parameterizedBounds(
                AXAttribute::boundsForRange,
                AXParameterValue(AXRange{leaf.localRange.location, leaf.localRange.length}), leafElement);
            if (!bounds || bounds->isEmpty()) {
                std::optional<QRectF>& stored = hit->orderedLeafFrames[leaf.leafIndex];
                if (!stored)
                    stored = frameOf(services, leafElement);
                bounds = stored;
            }
            if (!bounds || bounds->isEmpty())
                continue;
            united = united ? united->united(*bounds) : *bounds;
        }
        if (measured && united)
            rectangle = GrammarPolishAnchorResolver::normalizedBounds(
                *united, input.elementFrame,
                services.desktop.primaryScreenHeight ? services.desktop.primaryScreenHeight() : 0);
    }
    if (!rectangle) {
        if (paragraphText != hit->text)
            return std::nullopt;
        rectangle = hit->frame;
    }

    const std::optional<QRectF> anchorRect = GrammarPolishGeometry::selectionAnchorRect(
        rectangle, containsLineBreak(paragraphText), paragraphText.size(), input.elementFrame, singleLineHeight);
    const GrammarPolishAnchor anchor = anchorRect ? GrammarPolishAnchor::selection(*anchorRect)
                                                  : GrammarPolishAnchor::field(input.elementFrame);
    const bool covers = coversNinetyPercent(paragraphText.size(), value.size());
    const SelectionReadOutcome outcome = GrammarPolishSelectionTarget::readOutcome(anchor, covers, input.elementFrame);
    if (!anchor.isSelection() || outcome != SelectionReadOutcome::good
        || !GrammarPolishHover::hoverBand(anchor.rect(), input.elementFrame).contains(input.point))
        return std::nullopt;

    QList<GrammarPolishUTF16Range> runs;
    if (mapping) {
        for (const GrammarPolishTextMarkerSegment& segment : mapping->segments)
            runs.append(segment.paragraphRange);
    }
    GrammarPolishTarget target = GrammarPolishHover::paragraphTarget(input.element, paragraphText, value, *selected,
                                                                     paragraphInValue, anchor, input.elementFrame,
                                                                     services.familyOf(input.element.pid), runs);
    if (mapping) {
        target.selectedTextMarkerRange = mapping->markerRange;
        target.selectedTextMarkerSegments = mapping->segments;
    }
    target.containsNonTextContent = target.containsNonTextContent
        || probe == GrammarPolishAmbientContentProbeResult::blockingContent();
    target.ambientContentProbeResult = probe;
    return target;
}

} // namespace vorela::grammar_polish::GrammarPolishLeafTarget
