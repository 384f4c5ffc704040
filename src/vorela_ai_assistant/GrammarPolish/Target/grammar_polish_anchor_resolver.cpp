#include "GrammarPolish/Target/grammar_polish_anchor_resolver.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_values.h"
#include "GrammarPolish/Target/grammar_polish_text_markers.h"
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"

#include <QHash>

#include <algorithm>
#include <set>

namespace vorela::grammar_polish::GrammarPolishAnchorResolver {

using namespace AccessibilityKit;
using GrammarPolishFieldReads::hasPassed;
using GrammarPolishKit::GrammarPolishGeometry::lineHeight;

namespace {

double screenHeightOf(const GrammarPolishTargetServices& services)
{
    return services.desktop.primaryScreenHeight ? services.desktop.primaryScreenHeight() : 0;
}

std::optional<QRectF> bounds(GrammarPolishTargetServices& services, const AXElementRef& element,
                             GrammarPolishUTF16Range range)
{
    return services.access->parameterizedBounds(AXAttribute::boundsForRange,
                                                AXParameterValue(AXRange{range.location, range.length}), element);
}

// A checked, non-empty rectangle of one character: 4 to `maximumHeight` tall, no wider than the field.
std::optional<QRectF> usableCharacterRect(const std::optional<QRectF>& reported, const QRectF& elementFrame,
                                          double screenHeight, double maximumHeight)
{
    if (!reported || reported->isEmpty())
        return std::nullopt;
    const std::optional<QRectF> checked = normalizedBounds(*reported, elementFrame, screenHeight);
    if (!checked || checked->height() < minimumCharacterHeight || checked->height() > maximumHeight
        || !(checked->width() > 0) || checked->width() > elementFrame.width())
        return std::nullopt;
    return checked;
}

std::optional<QRectF> checkedNonEmpty(const std::optional<QRectF>& reported, const QRectF& elementFrame,
                                      double screenHeight)
{
    if (!reported || reported->isEmpty())
        return std::nullopt;
    return normalizedBounds(*reported, elementFrame, screenHeight);
}

// [start, end) of the range clamped to the text, at least one position long.
std::optional<std::pair<qsizetype, qsizetype>> clampedSpan(GrammarPolishUTF16Range range, qsizetype textLength)
{
    if (range.location < 0 || range.location > textLength)
        return std::nullopt;
    const qsizetype end = std::min(range.location + std::max<qsizetype>(range.length, 0), textLength);
    if (end - range.location < 1)
        return std::nullopt;
    return std::make_pair(range.location, end);
}

// The first and the last measurable character of the range, each looked for within `probeWindow`
// of its end.
std::optional<std::pair<QRectF, QRectF>> endpointCharacters(GrammarPolishTargetServices& services,
                                                            GrammarPolishUTF16Range range, const QString& fullText,
                                                            const AXElementRef& element, const QRectF& frame,
                                                            const Deadline& deadline)
{
    const auto span = clampedSpan(range, fullText.size());
    if (!span)
        return std::nullopt;
    const double screen = screenHeightOf(services);
    std::optional<QRectF> first;
    for (qsizetype p = span->first; p < std::min(span->second, span->first + probeWindow) && !first; ++p) {
        if (hasPassed(services, deadline))
            return std::nullopt;
        first = usableCharacterRect(bounds(services, element, {p, 1}), frame, screen, maximumCharacterHeight);
    }
    if (!first)
        return std::nullopt;
    std::optional<QRectF> last;
    const qsizetype floor = std::max(span->first, span->second - probeWindow);
    for (qsizetype p = span->second - 1; p >= floor && !last; --p) {
        if (hasPassed(services, deadline))
            return std::nullopt;
        last = usableCharacterRect(bounds(services, element, {p, 1}), frame, screen, maximumCharacterHeight);
    }
    if (!last)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

std::optional<QRectF> endpointBounds(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range,
                                     const QString& fullText, const AXElementRef& element, const QRectF& frame,
                                     const Deadline& deadline)
{
    const auto ends = endpointCharacters(services, range, fullText, element, frame, deadline);
    if (!ends)
        return std::nullopt;
    const auto& [first, last] = *ends;
    const double top = std::min(first.top(), last.top());
    const double bottom = std::max(first.bottom(), last.bottom());
    return QRectF(frame.left(), top, frame.width(),
                  std::max(bottom - top, GrammarPolishKit::GrammarPolishGeometry::minimumAnchorHeight));
}

std::optional<QRectF> sampledBounds(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range,
                                    const QString& fullText, const AXElementRef& element, const QRectF& frame,
                                    const Deadline& deadline)
{
    const auto span = clampedSpan(range, fullText.size());
    if (!span)
        return std::nullopt;
    const qsizetype length = span->second - span->first;
    const qsizetype step = std::max<qsizetype>(1, length / sampleDivisions);
    std::set<qsizetype> positions{span->first, span->second - 1};
    for (qsizetype p = span->first; p < span->second; p += step)
        positions.insert(p);
    for (qsizetype p = span->first; p < span->second; ++p) {
        if (fullText[p] != QLatin1Char('\n'))
            continue;
        if (p - 1 >= span->first)
            positions.insert(p - 1);
        if (p + 1 < span->second)
            positions.insert(p + 1);
    }
    const double screen = screenHeightOf(services);
    const double maximumHeight = std::max(maximumCharacterHeight, 1.8 * lineHeight);
    std::optional<QRectF> united;
    for (const qsizetype p : positions) {
        if (hasPassed(services, deadline))
            break;
        if (const auto rect = usableCharacterRect(bounds(services, element, {p, 1}), frame, screen, maximumHeight))
            united = united ? united->united(*rect) : *rect;
    }
    return united;
}

std::optional<QRectF> selectedMarkerBounds(GrammarPolishTargetServices& services, const AXElementRef& element,
                                           const QRectF& frame)
{
    const std::optional<AXOpaqueValueRef> markers = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                            element);
    if (!markers)
        return std::nullopt;
    return checkedNonEmpty(services.access->parameterizedBounds(AXAttribute::boundsForTextMarkerRange,
                                                                AXParameterValue(*markers), element),
                           frame, screenHeightOf(services));
}

std::optional<QRectF> staticTextLeafUnionBounds(GrammarPolishTargetServices& services,
                                                GrammarPolishUTF16Range valueRange, const QString& fullText,
                                                const AXElementRef& element, const QRectF& frame,
                                                const Deadline& deadline)
{
    const GrammarPolishTextMarkers::CoveredLeaves found = GrammarPolishTextMarkers::coveredLeaves(
        services, element, fullText, valueRange, services.familyOf(element.pid), deadline);
    const QList<GrammarPolishTextMarkers::StaticTextLeaf>& leaves = found.leaves;
    const QList<GrammarPolishKit::GrammarPolishLeafMapping::LeafSelection>& segments = found.covered;
    QHash<qsizetype, std::optional<QRectF>> leafFrames;
    std::optional<QRectF> united;
    for (const auto& segment : segments) {
        if (hasPassed(services, deadline))
            break;
        if (segment.leafIndex < 0 || segment.leafIndex >= leaves.size())
            return std::nullopt;
        const AXElementRef& leaf = leaves[segment.leafIndex].element;
        std::optional<QRectF> rect = bounds(services, leaf, segment.localRange);
        if (!rect || rect->isEmpty()) {
            if (!leafFrames.contains(segment.leafIndex))
                leafFrames.insert(segment.leafIndex, GrammarPolishFieldReads::frame(services, leaf, std::nullopt));
            rect = leafFrames.value(segment.leafIndex);
        }
        if (!rect || rect->isEmpty())
            continue;
        united = united ? united->united(*rect) : *rect;
    }
    if (!united)
        return std::nullopt;
    return normalizedBounds(*united, frame, screenHeightOf(services));
}

std::optional<QRectF> lineUnionBounds(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range,
                                      const AXElementRef& element, const QRectF& frame, const Deadline& deadline)
{
    if (range.length <= 0)
        return std::nullopt;
    auto lineOf = [&](qsizetype index) -> std::optional<qint64> {
        const std::optional<AXAttributeValue> line = services.access->parameterized(
            AXAttribute::lineForIndex, AXParameterValue(qint64(index)), element, AXAttributeKind::integer);
        const qint64* number = line ? std::get_if<qint64>(&*line) : nullptr;
        if (!number || *number < 0)
            return std::nullopt;
        return *number;
    };
    const std::optional<qint64> first = lineOf(range.location);
    if (!first || hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<qint64> last = lineOf(range.location + range.length - 1);
    if (!last)
        return std::nullopt;
    QList<qint64> lines{*first};
    if (*last != *first)
        lines.append(*last);
    const double screen = screenHeightOf(services);
    std::optional<QRectF> united;
    for (const qint64 line : lines) {
        if (hasPassed(services, deadline))
            break;
        const std::optional<AXOpaqueValueRef> markers = services.access->parameterizedOpaque(
            AXAttribute::textMarkerRangeForLine, AXParameterValue(line), element);
        if (!markers)
            continue;
        const auto rect = checkedNonEmpty(services.access->parameterizedBounds(AXAttribute::boundsForTextMarkerRange,
                                                                               AXParameterValue(*markers), element),
                                          frame, screen);
        if (rect)
            united = united ? united->united(*rect) : *rect;
    }
    return united;
}

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLowSurrogate())
            ++count;
    }
    return count;
}

} // namespace

std::optional<QRectF> normalizedBounds(const QRectF& reported, const QRectF& elementFrame, double screenHeight)
{
    const QRectF flipped = screenHeight > 0 ? GrammarPolishKit::GrammarPolishGeometry::flipped(reported, screenHeight)
                                            : reported;
    std::optional<QRectF> best;
    for (const QRectF& candidate : {reported, flipped}) {
        const QRectF clipped = candidate.normalized().intersected(elementFrame);
        if (clipped.isNull() || clipped.isEmpty())
            continue;
        if (!best || clipped.width() * clipped.height() > best->width() * best->height())
            best = clipped;
    }
    return best;
}

bool endsOnLinesApart(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range, const QString& fullText,
                      const AXElementRef& element, const QRectF& elementFrame, const Deadline& deadline)
{
    const auto ends = endpointCharacters(services, measuredRange(range, fullText), fullText, element, elementFrame,
                                         deadline);
    // A host that answers one rectangle for every character (its line's, or the field's) gives the
    // same one for both ends.
    return ends && ends->second.top() > ends->first.center().y();
}

GrammarPolishUTF16Range measuredRange(GrammarPolishUTF16Range range, const QString& fullText)
{
    return GrammarPolishKit::GrammarPolishSelectionRange::trimmed(range, fullText).value_or(range);
}

GrammarPolishAnchor resolveAnchor(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range,
                                  const std::optional<GrammarPolishUTF16Range>& valueRange, const QString& fullText,
                                  const AXElementRef& element, const QRectF& elementFrame,
                                  GrammarPolishAnchorSource source, bool allowDeepGeometry, const Deadline& deadline,
                                  const std::optional<GrammarPolishRangeBounds>& readBefore)
{
    using GrammarPolishKit::GrammarPolishSelectionRange::trimmed;
    const GrammarPolishUTF16Range measureRange = measuredRange(range, fullText);
    const GrammarPolishUTF16Range sampleRange = valueRange ? trimmed(*valueRange, fullText).value_or(*valueRange)
                                                           : measureRange;
    const QString sampleText = GrammarPolishKit::GrammarPolishRangeMath::substring(fullText, sampleRange.location,
                                                                                   sampleRange.length)
                                   .value_or(QString());
    const bool hasLineFeed = sampleText.contains(QLatin1Char('\n'));
    const qsizetype characters = characterCount(sampleText);
    const double screen = screenHeightOf(services);

    std::optional<QRectF> candidate;
    QString strategy;
    auto attempt = [&](const char* name, auto&& measure) {
        if (candidate || hasPassed(services, deadline))
            return;
        candidate = measure();
        if (candidate)
            strategy = QString::fromLatin1(name);
    };
    if (allowDeepGeometry) {
        attempt("endpoint",
                [&] { return endpointBounds(services, measureRange, fullText, element, elementFrame, deadline); });
        attempt("samples",
                [&] { return sampledBounds(services, measureRange, fullText, element, elementFrame, deadline); });
    }
    attempt("range", [&] {
        const bool answered = readBefore && readBefore->range == measureRange && readBefore->bounds;
        return checkedNonEmpty(answered ? readBefore->bounds : bounds(services, element, measureRange), elementFrame,
                               screen);
    });
    if (source == GrammarPolishAnchorSource::selection)
        attempt("textMarker", [&] { return selectedMarkerBounds(services, element, elementFrame); });
    if (allowDeepGeometry) {
        if (valueRange)
            attempt("staticTextLeafUnion", [&] {
                return staticTextLeafUnionBounds(services, *valueRange, fullText, element, elementFrame, deadline);
            });
        attempt("textMarkerLineUnion",
                [&] { return lineUnionBounds(services, measureRange, element, elementFrame, deadline); });
    }

    const std::optional<QRectF> anchorRect = GrammarPolishKit::GrammarPolishGeometry::selectionAnchorRect(
        candidate, hasLineFeed, characters, elementFrame, lineHeight);
    const QString sourceWord = source == GrammarPolishAnchorSource::ambient ? QStringLiteral("ambient")
                                                                            : QStringLiteral("selection");
    if (!anchorRect) {
        services.logger.debug(
            QStringLiteral("Polish anchor: field fallback (no usable AX selection bounds for this app) target_source=")
            + sourceWord);
        return GrammarPolishAnchor::field(elementFrame);
    }
    services.logger.debug(QStringLiteral("Polish anchor: precise AX selection bounds source=") + strategy
                          + QStringLiteral(" target_source=") + sourceWord);
    return GrammarPolishAnchor::selection(*anchorRect);
}

} // namespace vorela::grammar_polish::GrammarPolishAnchorResolver
