#include "GrammarPolish/Target/grammar_polish_hover.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_values.h"
#include "GrammarPolish/Target/grammar_polish_anchor_resolver.h"
#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_leaf_target.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolishKit/grammar_polish_ambient_rail.h"
#include "GrammarPolishKit/grammar_polish_attachment.h"
#include "GrammarPolishKit/grammar_polish_context.h"
#include "GrammarPolishKit/grammar_polish_field_heuristics.h"
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"
#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include "Foundation/idle_thread_end.h"

#include <algorithm>
#include <cmath>

namespace vorela::grammar_polish {

using namespace AccessibilityKit;
using namespace GrammarPolishKit;
using GrammarPolishFieldReads::hasPassed;

namespace {

double area(const QRectF& rect)
{
    return std::max(0.0, rect.width()) * std::max(0.0, rect.height());
}

} // namespace

GrammarPolishAmbientEditorIdentity GrammarPolishAmbientEditorIdentityRegistry::identity(
    qint32 processIdentifier, const AXElementRef& element, const std::optional<AXElementRef>& window,
    const QRectF& frame)
{
    std::lock_guard lock(m_lock);
    const quint64 now = ++m_useCounter;
    for (Entry& entry : m_entries) {
        if (entry.identity.processIdentifier == processIdentifier && entry.element.isSameElement(element)) {
            entry.window = window;
            entry.frame = frame;
            entry.lastUse = now;
            return entry.identity;
        }
    }
    Entry* pick = nullptr;
    double pickArea = 0;
    for (Entry& entry : m_entries) {
        if (entry.identity.processIdentifier != processIdentifier || !window || !entry.window
            || !entry.window->isSameElement(*window) || entry.frame.isEmpty() || frame.isEmpty())
            continue;
        const double larger = std::max(area(entry.frame), area(frame));
        const QRectF overlap = entry.frame.intersected(frame);
        if (!(larger > 0) || overlap.isNull() || area(overlap) < 0.6 * larger)
            continue;
        if (!pick || area(overlap) > pickArea) {
            pick = &entry;
            pickArea = area(overlap);
        }
    }
    if (pick) {
        pick->element = element;
        pick->window = window;
        pick->frame = frame;
        pick->lastUse = now;
        return pick->identity;
    }
    const GrammarPolishAmbientEditorIdentity issued{processIdentifier, m_nextToken++};
    m_entries.append(Entry{element, window, frame, issued, now});
    if (m_entries.size() > maximumEntries) {
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < m_entries.size(); ++i) {
            if (m_entries[i].lastUse < m_entries[oldest].lastUse)
                oldest = i;
        }
        m_entries.removeAt(oldest);
    }
    return issued;
}

GrammarPolishHoverResolutionExecutor::GrammarPolishHoverResolutionExecutor(fdn::Executor& completions)
    : m_completions(completions)
{
    fdn::endThreadWhenIdle(m_thread.executor());
}

void GrammarPolishHoverResolutionExecutor::submit(std::function<GrammarPolishHoverResolution()> resolve,
                                                  std::function<void(GrammarPolishHoverResolution)> completion)
{
    quint64 number = 0;
    {
        std::lock_guard lock(m_state->lock);
        number = ++m_state->latestRequest;
    }
    std::weak_ptr<State> weak = m_state;
    fdn::Executor* completions = &m_completions;
    m_thread.executor().post(
        [weak, number, resolve = std::move(resolve), completion = std::move(completion), completions]() mutable {
        bool newest = false;
        if (const std::shared_ptr<State> state = weak.lock()) {
            std::lock_guard lock(state->lock);
            newest = state->latestRequest == number;
        }
        GrammarPolishHoverResolution result = newest ? resolve() : GrammarPolishHoverResolution::definitiveMiss();
        completions->post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

namespace GrammarPolishHover {

namespace {

bool isTrimmedEmpty(const QString& text)
{
    return GrammarPolishWhitespace::trimmed(text).isEmpty();
}

std::optional<AXElementRef> parentOf(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    const AXResult<std::optional<AXElementRef>> parent = services.access->element(AXAttribute::parent, element);
    if (const AXFailure* failure = failureOf(parent)) {
        if (failure->kind() == AXFailure::Kind::attributeUnsupported || failure->kind() == AXFailure::Kind::noValue)
            return std::nullopt;
        throw *failure;
    }
    return std::get<std::optional<AXElementRef>>(parent);
}

bool isEditable(GrammarPolishTargetServices& services, const AXElementRef& element, const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        throw AXFailure(AXFailure::Kind::timedOut);
    auto read = [&](const QString& attribute) -> std::optional<QString> {
        const AXResult<std::optional<QString>> value = services.access->string(attribute, element);
        if (const AXFailure* failure = failureOf(value)) {
            if (failure->kind() == AXFailure::Kind::attributeUnsupported || failure->kind() == AXFailure::Kind::noValue)
                return std::nullopt;
            throw *failure;
        }
        return std::get<std::optional<QString>>(value);
    };
    const std::optional<QString> role = read(AXAttribute::role);
    if (!role)
        return false;
    if (hasPassed(services, deadline))
        throw AXFailure(AXFailure::Kind::timedOut);
    const QString subrole = read(AXAttribute::subrole).value_or(QString());
    if (hasPassed(services, deadline))
        throw AXFailure(AXFailure::Kind::timedOut);
    if (!GrammarPolishFieldReads::isPlainTextEditingRole(*role, subrole))
        return false;
    const AXResult<bool> settable = GrammarPolishFieldReads::isSelectedTextSettable(services, element, deadline);
    if (const AXFailure* failure = failureOf(settable))
        throw *failure;
    return std::get<bool>(settable);
}

QString sanitized(const QString& text, AXAppFamily family)
{
    return GrammarPolishAttachment::rewriteProjection(text, family).text;
}

struct Screening
{
    SelectionReadOutcome outcome = SelectionReadOutcome::missing;
    bool bandHoldsPoint = false;
};

Screening screen(const GrammarPolishAnchor& anchor, const QString& paragraph, const QString& value, const QRectF& frame,
                 QPointF point)
{
    const bool covers = !value.isEmpty() && GrammarPolishGeometry::coversMostOfField(paragraph.size(), value.size());
    Screening result;
    result.outcome = GrammarPolishSelectionTarget::readOutcome(anchor, covers, frame);
    result.bandHoldsPoint = hoverBand(anchor.rect(), frame).contains(point);
    return result;
}

GrammarPolishTarget nativeParagraphTarget(GrammarPolishTargetServices& services, const AXElementRef& element,
                                          const QString& paragraph, const QString& value,
                                          GrammarPolishUTF16Range pointerRange, GrammarPolishUTF16Range rangeInValue,
                                          const GrammarPolishAnchor& anchor, const QRectF& frame, qint32 host)
{
    return paragraphTarget(element, paragraph, value, pointerRange, rangeInValue, anchor, frame,
                           services.familyOf(host));
}

// A web editor's blocks of its document as read at once, and what the paragraph under the pointer
// is there: the block holding the element the pointer hit, the chevron beside that block.
struct DocumentBlock
{
    // The document reads, lines up with the value and has blocks: it decides, nothing else does.
    bool decides = false;
    std::optional<GrammarPolishTarget> target;
    // Its words lie in static-text leaves (Chromium's), not in the block's own text (Firefox's).
    bool inLeaves = false;
};

GrammarPolishAmbientContentProbeResult childrenProbe(const GrammarPolishEditorDocument& document, qsizetype node)
{
    using GrammarPolishAttachment::AmbientContentRun;
    QList<AmbientContentRun> runs;
    for (const qsizetype child : document.nodes[node].children) {
        const GrammarPolishTextTreeNode& read = document.nodes[child];
        if (read.role == QLatin1String("AXImage"))
            runs.append(AmbientContentRun::image);
        else if (read.role == QLatin1String("AXStaticText") && !isTrimmedEmpty(read.text))
            runs.append(AmbientContentRun::text);
        else
            runs.append(AmbientContentRun::other);
    }
    return GrammarPolishAttachment::hasImageBeforeLastText(runs)
        ? GrammarPolishAmbientContentProbeResult::blockingContent()
        : GrammarPolishAmbientContentProbeResult::clear();
}

DocumentBlock documentBlockTarget(GrammarPolishTargetServices& services,
                                  const GrammarPolishHoveredEditableDiscovery& discovery, const QString& value,
                                  const QRectF& frame, QPointF point, qint32 host, const Deadline& deadline)
{
    const AXElementRef& element = discovery.editableElement;
    DocumentBlock result;
    if (!discovery.hitElement || hasPassed(services, deadline))
        return result;
    const std::optional<GrammarPolishEditorDocument> document = GrammarPolishEditorDocument::read(*services.access,
                                                                                                  element, false);
    if (!document || document->text() != value || document->blocks.isEmpty())
        return result;
    result.decides = true;
    if (hasPassed(services, deadline))
        return result;
    qsizetype node = -1;
    for (qsizetype i = 0; i < document->nodes.size() && node < 0; ++i) {
        if (document->nodes[i].element.isSameElement(*discovery.hitElement))
            node = i;
    }
    const GrammarPolishEditorDocument::Block* block = nullptr;
    for (qsizetype at = node; at >= 0 && !block; at = document->nodes[at].parent) {
        for (const GrammarPolishEditorDocument::Block& candidate : document->blocks) {
            if (candidate.node == at && candidate.holdsWords)
                block = &candidate;
        }
    }
    if (!block)
        return result;
    const GrammarPolishUTF16Range range{block->start, block->end - block->start};
    const QString paragraph = value.mid(range.location, range.length);
    if (isTrimmedEmpty(paragraph))
        return result;
    const std::optional<QRectF> blockFrame = GrammarPolishFieldReads::visibleFrame(
        services, document->nodes[block->node].element, deadline);
    if (!blockFrame || hasPassed(services, deadline))
        return result;
    const GrammarPolishAnchor anchor = GrammarPolishAnchor::selection(*blockFrame);
    const Screening screening = screen(anchor, paragraph, value, frame, point);
    if (screening.outcome != SelectionReadOutcome::good || !screening.bandHoldsPoint)
        return result;
    // Its words' exact positions, so that Insert writes it as a selection there is written,
    // keeping its links and emphasis.
    const std::optional<Platform::Accessibility::TextPosition> start = document->wordsPosition(block->start, false);
    const std::optional<Platform::Accessibility::TextPosition> end = document->wordsPosition(block->end, true);
    if (!start || !end)
        return result;
    GrammarPolishTarget target = nativeParagraphTarget(services, element, paragraph, value, range, range, anchor, frame,
                                                       host);
    target.selectedTextMarkerRange = AXOpaqueValueRef{Platform::Accessibility::TextPositionRange{*start, *end},
                                                      element.pid, element.generation};
    for (const GrammarPolishTextTree::WordsRun& run : document->leafRuns()) {
        if (run.value < block->start || run.value + run.length > block->end || run.length == 0)
            continue;
        const Platform::Accessibility::ElementHandle& holder = document->nodes[run.node].element.element;
        target.selectedTextMarkerSegments.append(
            GrammarPolishTextMarkerSegment{AXOpaqueValueRef{Platform::Accessibility::TextPositionRange{
                                                                {holder, run.start}, {holder, run.start + run.length}},
                                                            element.pid, element.generation},
                                           GrammarPolishUTF16Range{run.value - block->start, run.length}});
    }
    // Leaves are the structure the write goes by; the block's children, read with them, are what
    // the probe of its content would have read.
    result.inLeaves = !document->written.ownWords.value(block->node);
    if (result.inLeaves) {
        target.ambientContentProbeResult = childrenProbe(*document, block->node);
        target.containsNonTextContent = target.containsNonTextContent
            || target.ambientContentProbeResult == GrammarPolishAmbientContentProbeResult::blockingContent();
    }
    result.target = std::move(target);
    return result;
}

std::optional<GrammarPolishTarget> finalised(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                             qint32 host, QPointF point,
                                             const GrammarPolishHoveredEditableDiscovery& discovery, bool structural)
{
    if (target.element.pid != host)
        return std::nullopt;
    const std::optional<AXElementRef> window = GrammarPolishFieldReads::window(services, target.element);
    GrammarPolishAmbientTargetContext context;
    context.accessibilityPoint = point;
    context.hostProcessIdentifier = host;
    context.editorIdentity = services.editorIdentities->identity(host, target.element, window, target.elementFrame);
    context.discoverySource = discovery.source;
    context.ancestorHopCount = discovery.ancestorHopCount;
    context.usedStructuralLeafMapping = structural;
    // A leaf-mapped paragraph without exact markers is resolved again, with them, before a write.
    context.writeProof = target.selectedTextMarkerRange ? GrammarPolishAmbientWriteProof::exactMarker
        : structural                                    ? GrammarPolishAmbientWriteProof::requiresRematerialization
                                                        : GrammarPolishAmbientWriteProof::authoritativeSelectionRange;
    target.ambientContext = context;
    target.ambientParagraphIdentity = paragraphIdentity(target);
    if (structural && !target.ambientParagraphIdentity && !target.selectedTextMarkerRange)
        return std::nullopt;
    return target;
}

void logAnchor(GrammarPolishTargetServices& services, bool precise)
{
    if (precise)
        services.logger.debug("Polish anchor: precise AX selection bounds source=range target_source=ambient");
    else
        services.logger.debug(
            "Polish anchor: field fallback (no usable AX selection bounds for this app) target_source=ambient");
}

std::optional<GrammarPolishTarget> scanParagraphsByBounds(GrammarPolishTargetServices& services,
                                                          GrammarPolishUTF16Range tried, const QString& text,
                                                          const QString& value, const AXElementRef& element,
                                                          const QRectF& frame, QPointF point, qint32 host,
                                                          const Deadline& deadline)
{
    qsizetype examined = 0;
    for (const GrammarPolishUTF16Range& paragraphRange : GrammarPolishAmbientRail::paragraphRanges(text)) {
        if (paragraphRange == tried)
            continue;
        if (++examined > maximumScannedParagraphs)
            break;
        if (hasPassed(services, deadline))
            return std::nullopt;
        const QString paragraph = text.mid(paragraphRange.location, paragraphRange.length);
        const std::optional<GrammarPolishUTF16Range> inValue = GrammarPolishSelectionReconciler::reconcile(
            value, paragraphRange.location, paragraph);
        if (!inValue || isTrimmedEmpty(value.mid(inValue->location, inValue->length)))
            continue;
        const GrammarPolishUTF16Range measured =
            GrammarPolishSelectionRange::trimmed(paragraphRange, text).value_or(paragraphRange);
        std::optional<QRectF> candidate;
        if (!hasPassed(services, deadline)) {
            const std::optional<QRectF> reported = services.access->parameterizedBounds(
                AXAttribute::boundsForRange, AXParameterValue(AXRange{measured.location, measured.length}), element);
            if (reported && !reported->isEmpty())
                candidate = GrammarPolishAnchorResolver::normalizedBounds(
                    *reported, frame,
                    services.desktop.primaryScreenHeight ? services.desktop.primaryScreenHeight() : 0);
        }
        const std::optional<QRectF> anchorRect = GrammarPolishGeometry::selectionAnchorRect(
            candidate, paragraph.contains(QLatin1Char('\n')), paragraph.size(), frame);
        logAnchor(services, anchorRect.has_value());
        const GrammarPolishAnchor anchor = anchorRect ? GrammarPolishAnchor::selection(*anchorRect)
                                                      : GrammarPolishAnchor::field(frame);
        const QString paragraphText = value.mid(inValue->location, inValue->length);
        const Screening screening = screen(anchor, paragraphText, value, frame, point);
        if (screening.outcome == SelectionReadOutcome::good && screening.bandHoldsPoint)
            return nativeParagraphTarget(services, element, paragraphText, value, paragraphRange, *inValue, anchor,
                                         frame, host);
    }
    return std::nullopt;
}

// An empty editor's class ("ql-blank", "is-editor-empty"...); with `orPlaceholder`, also an
// element that is itself the placeholder.
bool showsPlaceholderClass(GrammarPolishTargetServices& services, const AXElementRef& element, bool orPlaceholder)
{
    const std::optional<QStringList> classes = services.access->stringList(QStringLiteral("AXDOMClassList"), element);
    const QStringList names = classes.value_or(QStringList());
    return std::any_of(names.begin(), names.end(), [orPlaceholder](const QString& name) {
        return GrammarPolishFieldHeuristics::isEmptyEditorClass(name)
            || (orPlaceholder && GrammarPolishFieldHeuristics::isPlaceholderClass(name));
    });
}

// Whether an empty rich editor shows its placeholder through its markup. Without a hit path the
// walk climbs from the element under the pointer; one that stops early decides nothing.
bool showsPlaceholderMarkup(GrammarPolishTargetServices& services,
                            const GrammarPolishHoveredEditableDiscovery& discovery, const AXElementRef& element,
                            QPointF point, const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return false;
    if (discovery.hitPath) {
        const QList<AXElementRef>& path = *discovery.hitPath;
        if (path.isEmpty() || path.size() > maximumAncestorHops + 1 || !path.constLast().isSameElement(element))
            return false;
        for (const AXElementRef& step : path) {
            if (hasPassed(services, deadline) || step.pid != element.pid)
                break;
            if (showsPlaceholderClass(services, step, false))
                return true;
        }
        return false;
    }
    std::optional<AXElementRef> current = discovery.hitElement;
    if (!current) {
        const std::optional<AXElementRef> application = services.access->application(element.pid);
        if (!application)
            return false;
        const AXHitTestOutcome outcome = services.access->hitTest(*application, point);
        const AXElementRef* hit = std::get_if<AXElementRef>(&outcome);
        if (!hit || hasPassed(services, deadline))
            return false;
        current = *hit;
    }
    bool shown = false;
    QList<AXElementRef> seen;
    for (int hops = 0; current && hops <= maximumAncestorHops; ++hops) {
        if (hasPassed(services, deadline) || current->pid != element.pid)
            return false;
        for (const AXElementRef& earlier : seen) {
            if (earlier.isSameElement(*current))
                return false;
        }
        seen.append(*current);
        shown = shown || showsPlaceholderClass(services, *current, true);
        if (current->isSameElement(element))
            return shown;
        const AXResult<std::optional<AXElementRef>> parent = services.access->element(AXAttribute::parent, *current);
        if (failureOf(parent))
            return false;
        current = std::get<std::optional<AXElementRef>>(parent);
    }
    return false;
}

std::optional<GrammarPolishTarget> ambientParagraphTarget(GrammarPolishTargetServices& services,
                                                          const GrammarPolishHoveredEditableDiscovery& discovery,
                                                          qint32 host, const std::optional<QString>& bundleIdentifier,
                                                          QPointF point, const Deadline& deadline,
                                                          const std::optional<GrammarPolishAmbientTraceContext>& trace,
                                                          bool& structural)
{
    structural = false;
    const AXElementRef& element = discovery.editableElement;
    if (hasPassed(services, deadline))
        return std::nullopt;
    const QString role = services.access->stringValue(AXAttribute::role, element).value_or(QStringLiteral("none"));
    if (hasPassed(services, deadline))
        return std::nullopt;
    const QString subrole =
        services.access->stringValue(AXAttribute::subrole, element).value_or(QStringLiteral("none"));
    if (hasPassed(services, deadline) || !GrammarPolishFieldReads::isPlainTextEditingRole(role, subrole))
        return std::nullopt;
    const std::optional<QRectF> frame = GrammarPolishFieldReads::visibleFrame(services, element, deadline);
    if (!frame || hasPassed(services, deadline) || !frame->contains(point))
        return std::nullopt;
    const std::optional<QString> read = services.access->stringValue(AXAttribute::value, element);
    if (!read || hasPassed(services, deadline) || isTrimmedEmpty(*read))
        return std::nullopt;
    const QString value = *read;
    const std::optional<QString> placeholder = services.access->stringValue(AXAttribute::placeholderValue, element);
    if (hasPassed(services, deadline) || GrammarPolishFieldHeuristics::valueEchoesPlaceholder(value, placeholder))
        return std::nullopt;
    if (!GrammarPolishFieldReads::isContentWritingElement(services, element, value, role, subrole, deadline))
        return std::nullopt;

    std::optional<AXRange> rangeAtPoint;
    if (!hasPassed(services, deadline) && std::isfinite(point.x()) && std::isfinite(point.y())) {
        const std::optional<AXAttributeValue> answer = services.access->parameterized(
            AXAttribute::rangeForPosition, AXParameterValue(AXPoint{point.x(), point.y()}), element,
            AXAttributeKind::range);
        if (!hasPassed(services, deadline) && answer)
            if (const AXRange* range = std::get_if<AXRange>(&*answer))
                rangeAtPoint = *range;
    }
    if (!rangeAtPoint || (rangeAtPoint->location == 0 && rangeAtPoint->length == 0)) {
        // Empty rich editors show a placeholder through their markup.
        if (showsPlaceholderMarkup(services, discovery, element, point, deadline))
            return std::nullopt;
    }

    qsizetype fullLength = value.size();
    std::optional<QString> fullTextForRange;
    if (!hasPassed(services, deadline)) {
        if (const std::optional<qint64> count = services.access->integer(AXAttribute::numberOfCharacters, element);
            count && *count >= 0)
            fullLength = std::max<qsizetype>(fullLength, *count);
    }
    if (!hasPassed(services, deadline)) {
        fullTextForRange = services.access->parameterizedString(AXAttribute::stringForRange,
                                                                AXParameterValue(AXRange{0, fullLength}), element);
        if (hasPassed(services, deadline) || (fullTextForRange && fullTextForRange->isEmpty()))
            fullTextForRange.reset();
    }
    const AXAppFamily family = AXAppFamilyRegistry::family(bundleIdentifier);

    // A web editor whose document reads: its paragraph, word positions and Insert come from that
    // one value. Firefox answers no text of the editor's for a range of its value.
    if (family == AXAppFamily::chromiumBrowser || (family == AXAppFamily::firefox && !fullTextForRange)) {
        DocumentBlock block = documentBlockTarget(services, discovery, value, *frame, point, host, deadline);
        if (block.decides || hasPassed(services, deadline)) {
            structural = block.inLeaves;
            return std::move(block.target);
        }
    }

    GrammarPolishLeafTarget::LeafTargetInput leafInput;
    leafInput.rangeAtPoint = rangeAtPoint;
    leafInput.fullTextForRange = fullTextForRange;
    leafInput.hitElement = discovery.hitElement;
    leafInput.point = point;
    leafInput.elementFrame = *frame;
    leafInput.element = element;
    leafInput.value = value;
    leafInput.family = family;
    leafInput.trace = trace;
    if (std::optional<GrammarPolishTarget> leafTarget = GrammarPolishLeafTarget::staticTextLeafTarget(
            services, leafInput, deadline)) {
        structural = true;
        return leafTarget;
    }

    if (!rangeAtPoint)
        return std::nullopt;
    QString text;
    if (fullTextForRange)
        text = *fullTextForRange;
    else if (family == AXAppFamily::nativeAppKit || family == AXAppFamily::office)
        text = value;
    else
        return std::nullopt;
    const std::optional<GrammarPolishUTF16Range> pointerRange = GrammarPolishAmbientRail::paragraphRange(
        text, rangeAtPoint->location);
    if (!pointerRange)
        return std::nullopt;
    const QString pointerParagraph = text.mid(pointerRange->location, pointerRange->length);
    const std::optional<GrammarPolishUTF16Range> rangeInValue = GrammarPolishSelectionReconciler::reconcile(
        value, pointerRange->location, pointerParagraph);
    if (!rangeInValue)
        return std::nullopt;
    const QString paragraph = value.mid(rangeInValue->location, rangeInValue->length);
    if (isTrimmedEmpty(paragraph))
        return std::nullopt;
    const GrammarPolishAnchor anchor = GrammarPolishAnchorResolver::resolveAnchor(
        services, *pointerRange, rangeInValue, value, element, *frame, GrammarPolishAnchorSource::ambient, true,
        deadline);
    const Screening screening = screen(anchor, paragraph, value, *frame, point);
    if (screening.outcome != SelectionReadOutcome::good)
        return std::nullopt;
    if (!screening.bandHoldsPoint)
        return scanParagraphsByBounds(services, *pointerRange, text, value, element, *frame, point, host, deadline);
    return nativeParagraphTarget(services, element, paragraph, value, *pointerRange, *rangeInValue, anchor, *frame,
                                 host);
}

// The number of literal occurrences of `needle` in `text` before `location`; none when the
// search passes the location without a match starting there.
std::optional<int> occurrencesBefore(const QString& text, const QString& needle, qsizetype location)
{
    int count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0 || at > location)
            return std::nullopt;
        if (at == location)
            return count;
        ++count;
        from = at + needle.size();
    }
}

} // namespace

GrammarPolishTarget paragraphTarget(const AXElementRef& element, const QString& paragraph, const QString& value,
                                    GrammarPolishUTF16Range selectedRange, GrammarPolishUTF16Range rangeInValue,
                                    const GrammarPolishAnchor& anchor, const QRectF& frame, AXAppFamily family,
                                    const QList<GrammarPolishUTF16Range>& runs)
{
    GrammarPolishTarget target;
    target.element = element;
    target.text = paragraph;
    target.fullText = value;
    target.selectedRange = selectedRange;
    target.valueRange = rangeInValue;
    target.capturedSelectionLengthUTF16 = selectedRange.length;
    target.anchor = anchor;
    target.elementFrame = frame;
    target.readOutcome = SelectionReadOutcome::good;
    const GrammarPolishSurroundingContext context = GrammarPolishContextExtractor::extract(
        value, rangeInValue.location, rangeInValue.length, GrammarPolishSelectionTarget::contextLength);
    target.contextBefore = sanitized(context.before, family);
    target.contextAfter = sanitized(context.after, family);
    target.exceedsLimit = paragraph.size() > GrammarPolishSelectionTarget::maximumLength;
    target.containsNonTextContent = GrammarPolishAttachment::containsObjectReplacement(paragraph);
    target.usesElectronTextSanitization = family == AXAppFamily::electron;
    const QString normalized = GrammarPolishAttachment::rewriteProjection(paragraph, family, runs).text;
    if (normalized != paragraph)
        target.normalizedTextForPolish = normalized;
    target.ambientContentProbeResult = GrammarPolishAmbientContentProbeResult::notRequired();
    return target;
}

QRectF hoverBand(const QRectF& anchor, const QRectF& elementFrame)
{
    return QRectF(elementFrame.left() - bandGutter, anchor.top() - bandMargin, elementFrame.width() + bandGutter,
                  anchor.height() + 2 * bandMargin);
}

std::optional<GrammarPolishHoveredEditableDiscovery> discoverHoveredEditable(GrammarPolishTargetServices& services,
                                                                             qint32 host, const Deadline& deadline,
                                                                             QPointF point)
{
    if (hasPassed(services, deadline))
        throw AXFailure(AXFailure::Kind::timedOut);
    const std::optional<AXElementRef> application = services.access->application(host);
    if (!application)
        return std::nullopt;
    const AXHitTestOutcome outcome = services.access->hitTest(*application, point);
    if (const AXElementRef* hit = std::get_if<AXElementRef>(&outcome)) {
        if (hit->pid != host)
            return std::nullopt;
        QList<AXElementRef> path;
        std::optional<AXElementRef> current = *hit;
        for (int hops = 0;; ++hops) {
            if (hasPassed(services, deadline))
                throw AXFailure(AXFailure::Kind::timedOut);
            if (!current)
                return std::nullopt;
            for (const AXElementRef& seen : path) {
                if (seen.isSameElement(*current))
                    return std::nullopt;
            }
            path.append(*current);
            if (current->pid != host)
                return std::nullopt;
            if (isEditable(services, *current, deadline))
                return GrammarPolishHoveredEditableDiscovery{*hit, path, *current,
                                                             GrammarPolishDiscoverySource::pointer, hops};
            if (hasPassed(services, deadline))
                throw AXFailure(AXFailure::Kind::timedOut);
            const std::optional<AXElementRef> parent = parentOf(services, *current);
            if (hops == maximumAncestorHops)
                return std::nullopt;
            current = parent;
        }
    }
    if (const AXFailure* failure = std::get_if<AXFailure>(&outcome)) {
        if (failure->kind() != AXFailure::Kind::cannotComplete && failure->kind() != AXFailure::Kind::timedOut)
            return std::nullopt;
        if (hasPassed(services, deadline))
            throw AXFailure(AXFailure::Kind::timedOut);
        const AXResult<std::optional<AXElementRef>> focused = services.access->element(AXAttribute::focusedUIElement,
                                                                                       *application);
        std::optional<AXElementRef> element;
        if (const AXFailure* focusFailure = failureOf(focused)) {
            if (focusFailure->kind() != AXFailure::Kind::attributeUnsupported
                && focusFailure->kind() != AXFailure::Kind::noValue)
                throw *focusFailure;
        } else {
            element = std::get<std::optional<AXElementRef>>(focused);
        }
        if (element && element->pid == host && isEditable(services, *element, deadline))
            return GrammarPolishHoveredEditableDiscovery{std::nullopt, std::nullopt, *element,
                                                         GrammarPolishDiscoverySource::focusedFallback, 0};
        // The point itself went unanswered: a focus on no field tells nothing of what is there.
        throw *failure;
    }
    return std::nullopt;
}

GrammarPolishHoverResolution resolveHover(GrammarPolishTargetServices& services, qint32 host,
                                          const std::optional<QString>& bundleIdentifier,
                                          const OwnWindowTest& isPointOverOwnWindow, QPointF point,
                                          const std::optional<GrammarPolishAmbientTraceContext>& trace)
{
    if (host == ownProcessIdentifier() || bundleIdentifier == services.desktop.ownBundleIdentifier
        || GrammarPolishHostExclusions::isExcluded(bundleIdentifier))
        return GrammarPolishHoverResolution::definitiveMiss();
    const Deadline deadline = services.now() + resolutionBudget;
    if (isPointOverOwnWindow && isPointOverOwnWindow(point))
        return GrammarPolishHoverResolution::definitiveMiss();
    std::optional<GrammarPolishHoveredEditableDiscovery> discovery;
    try {
        discovery = discoverHoveredEditable(services, host, deadline, point);
    } catch (const AXFailure& failure) {
        if (failure.kind() == AXFailure::Kind::cannotComplete || failure.kind() == AXFailure::Kind::timedOut)
            return GrammarPolishHoverResolution::inconclusive();
        return GrammarPolishHoverResolution::definitiveMiss();
    }
    if (!discovery)
        return GrammarPolishHoverResolution::definitiveMiss();
    bool structural = false;
    std::optional<GrammarPolishTarget> target = ambientParagraphTarget(services, *discovery, host, bundleIdentifier,
                                                                       point, deadline, trace, structural);
    if (target)
        target = finalised(services, std::move(*target), host, point, *discovery, structural);
    // Out of time the paragraph is not known to be missing: asked again, it may well be found.
    if (!target)
        return hasPassed(services, deadline) ? GrammarPolishHoverResolution::inconclusive()
                                             : GrammarPolishHoverResolution::unresolved();
    return GrammarPolishHoverResolution::found(std::move(*target));
}

std::optional<GrammarPolishTarget> ambientTarget(GrammarPolishTargetServices& services, qint32 host,
                                                 const std::optional<QString>& bundleIdentifier,
                                                 const OwnWindowTest& isPointOverOwnWindow, QPointF point)
{
    GrammarPolishHoverResolution resolution = resolveHover(services, host, bundleIdentifier, isPointOverOwnWindow,
                                                           point, std::nullopt);
    return std::move(resolution.target);
}

std::optional<GrammarPolishAmbientParagraphIdentity> paragraphIdentity(const GrammarPolishTarget& target)
{
    const QString& text = target.text;
    const QString& full = target.fullText;
    if (full.size() > maximumIdentityTextLength || !target.valueRange || target.valueRange->location < 0
        || target.valueRange->length < 1 || target.valueRange->length != text.size()
        || !GrammarPolishRangeMath::fits(target.valueRange->location, target.valueRange->length, full.size())
        || full.mid(target.valueRange->location, target.valueRange->length) != text)
        return std::nullopt;
    const GrammarPolishUTF16Range range = *target.valueRange;
    const QList<GrammarPolishUTF16Range> paragraphs = GrammarPolishAmbientRail::paragraphRanges(full);
    GrammarPolishAmbientParagraphIdentity identity;
    const qsizetype exact = paragraphs.indexOf(range);
    if (exact >= 0) {
        int earlier = 0;
        for (qsizetype i = 0; i < exact; ++i)
            earlier += full.mid(paragraphs[i].location, paragraphs[i].length) == text ? 1 : 0;
        identity.matchingParagraphOrdinal = earlier;
    } else {
        identity.matchingParagraphOrdinal = occurrencesBefore(full, text, range.location);
    }
    if (const auto marker = GrammarPolishLeafMapping::splitListMarker(text); marker && !marker->second.isEmpty()) {
        const qsizetype restAt = range.location + marker->first.size();
        if (full.mid(restAt, marker->second.size()) == marker->second)
            if (const std::optional<int> ordinal = occurrencesBefore(full, marker->second, restAt))
                identity.selectableOccurrence = GrammarPolishParagraphDescriptor{marker->second, *ordinal};
    } else if (identity.matchingParagraphOrdinal) {
        identity.selectableOccurrence = GrammarPolishParagraphDescriptor{text, *identity.matchingParagraphOrdinal};
    }
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const GrammarPolishUTF16Range& paragraph = paragraphs[i];
        if (paragraph.location > range.location
            || paragraph.location + paragraph.length < range.location + range.length)
            continue;
        if (paragraphs.size() == 1 && !(paragraph == range))
            break;
        const QString paragraphText = full.mid(paragraph.location, paragraph.length);
        int earlier = 0;
        for (qsizetype j = 0; j < i; ++j)
            earlier += full.mid(paragraphs[j].location, paragraphs[j].length) == paragraphText ? 1 : 0;
        identity.enclosingParagraph = GrammarPolishParagraphDescriptor{paragraphText, earlier};
        break;
    }
    if (!identity.enclosingParagraph && !identity.matchingParagraphOrdinal && !identity.selectableOccurrence)
        return std::nullopt;
    return identity;
}

} // namespace GrammarPolishHover

} // namespace vorela::grammar_polish
