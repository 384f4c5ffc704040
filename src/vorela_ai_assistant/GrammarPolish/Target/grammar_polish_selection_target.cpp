#include "GrammarPolish/Target/grammar_polish_selection_target.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_values.h"
#include "GrammarPolish/Target/grammar_polish_anchor_resolver.h"
#include "GrammarPolish/Target/grammar_polish_field_reads.h"
#include "GrammarPolish/Target/grammar_polish_text_markers.h"
#include "GrammarPolishKit/grammar_polish_attachment.h"
#include "GrammarPolishKit/grammar_polish_context.h"
#include "GrammarPolishKit/grammar_polish_field_heuristics.h"
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"
#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

namespace vorela::grammar_polish::GrammarPolishSelectionTarget {

using namespace AccessibilityKit;
using namespace GrammarPolishKit;

namespace {

QString sanitized(const QString& text, AXAppFamily family)
{
    return GrammarPolishAttachment::rewriteProjection(text, family).text;
}

} // namespace

SelectionReadOutcome readOutcome(const GrammarPolishAnchor& anchor, bool coversMostOfField, const QRectF& elementFrame)
{
    // A field one line high is where its every selection is: the band measured across it is the
    // field's frame, which tells nothing only of a field with lines to choose from.
    if (anchor.isSelection() && elementFrame.height() < 2 * GrammarPolishGeometry::lineHeight)
        return SelectionReadOutcome::good;
    const std::optional<bool> matchesField = anchor.matchesFieldFrame(coversMostOfField, elementFrame,
                                                                      GrammarPolishGeometry::rectTolerance);
    if (!matchesField)
        return SelectionReadOutcome::missing;
    return *matchesField ? SelectionReadOutcome::punt : SelectionReadOutcome::good;
}

namespace {

using BatchRead = GrammarPolishElementAccess::BatchRead;

// What tells a kept field from another and a selection from the last one, without its text.
const QList<AXAttributeRequest>& stateRequests()
{
    static const QList<AXAttributeRequest> requests{{AXAttribute::focused, AXAttributeKind::boolean},
                                                    {AXAttribute::isEditable, AXAttributeKind::boolean},
                                                    {AXAttribute::role, AXAttributeKind::string},
                                                    {AXAttribute::subrole, AXAttributeKind::string},
                                                    {AXAttribute::toolkitSelectedRange, AXAttributeKind::range},
                                                    {AXAttribute::toolkitCharacterCount, AXAttributeKind::integer}};
    return requests;
}

// The value, the selected range and the selected text in one batch: a host whose offsets are
// converted through the whole text (GTK counts code points) has it read once instead of three
// times. The field's descriptor, its frame and the two states that tell whether a field kept from
// the last resolution still holds the focus go out with them: round trips fewer on the main thread.
const QList<AXAttributeRequest>& fieldRequests()
{
    static const QList<AXAttributeRequest> requests = [] {
        QList<AXAttributeRequest> all{{AXAttribute::value, AXAttributeKind::string},
                                      {AXAttribute::selectedTextRange, AXAttributeKind::range},
                                      {AXAttribute::selectedText, AXAttributeKind::string}};
        for (const AXAttributeRequest& request : stateRequests())
            all.append(request);
        for (const QString& attribute : GrammarPolishFieldReads::fieldDescriptorAttributes()) {
            if (!all.contains(AXAttributeRequest{attribute, AXAttributeKind::string}))
                all.append({attribute, AXAttributeKind::string});
        }
        all.append(GrammarPolishFieldReads::frameRequests());
        return all;
    }();
    return requests;
}

// With the bounds of the range measured last time, when the anchor will ask for that range's first
// (no deep geometry): a selection left as it was needs no read after the batch.
BatchRead readField(GrammarPolishTargetServices& services, const AXElementRef& element, const Memo& memo,
                    bool allowDeepGeometry)
{
    std::vector<GrammarPolishElementAccess::ParameterizedRequest> parameterized;
    if (!allowDeepGeometry && memo.measuredRange && memo.field && memo.field->element.isSameElement(element))
        parameterized.push_back({AXAttribute::boundsForRange,
                                 AXParameterValue(AXRange{memo.measuredRange->location, memo.measuredRange->length}),
                                 AXAttributeKind::rect});
    return services.access->values(fieldRequests(), parameterized, element);
}

// The kept field, when its own states in this read say that the search would find it again. GTK
// and Qt give one element of the desktop the focused state, inside the active window: an element
// of the application in front that reports it, editable and a plain text field, is the search's
// first answer. Browsers leave the focused state on pages of their other windows: their fields are
// searched for every time.
bool mayKeep(GrammarPolishTargetServices& services, const Memo& memo,
             const std::optional<GrammarPolishFrontmostApplicationSnapshot>& frontmost)
{
    return memo.field && frontmost && frontmost->processIdentifier > 0
        && memo.field->element.pid == frontmost->processIdentifier
        && !isWebBased(services.familyOf(memo.field->element.pid));
}

std::optional<GrammarPolishFocusedField> stillFocused(const GrammarPolishFocusedField& kept,
                                                      const AXAttributeValues& values)
{
    if (values.boolean(AXAttribute::focused) != true || values.boolean(AXAttribute::isEditable) != true)
        return std::nullopt;
    const QString role = values.string(AXAttribute::role).value_or(QString());
    const QString subrole = values.string(AXAttribute::subrole).value_or(QString());
    if (!GrammarPolishFieldReads::isPlainTextEditingRole(role, subrole))
        return std::nullopt;
    return GrammarPolishFocusedField{kept.element, role, subrole};
}

// The over-limit target kept from the last resolution, when the kept field still has the focus and
// the same selection and length. The text is not read again for it: a selection over the limit is
// never rewritten, and reading (and measuring) thousands of characters every time is what a
// resolution of it cost, in both programs.
std::optional<GrammarPolishTarget> keptOverLimit(GrammarPolishTargetServices& services, Memo& memo)
{
    if (!memo.overLimit || !memo.field)
        return std::nullopt;
    const AXAttributeValues reads = services.access->values(stateRequests(), memo.field->element);
    const std::optional<AXRange> selection = reads.range(AXAttribute::toolkitSelectedRange);
    const std::optional<qint64> count = reads.integer(AXAttribute::toolkitCharacterCount);
    if (!stillFocused(*memo.field, reads) || selection != memo.overLimit->selection
        || count != memo.overLimit->characterCount) {
        memo.overLimit.reset();
        return std::nullopt;
    }
    return memo.overLimit->target;
}

// A web editor's words lie in text leaves below it: its selection is written there, as the
// paragraph under the pointer is (a link or an emphasis it crosses kept), from one segment per
// leaf it covers and the positions of their ends.
void addLeafMarkers(GrammarPolishTargetServices& services, GrammarPolishTarget& target, AXAppFamily family)
{
    if (!target.valueRange || target.valueRange->length <= 0 || !isWebBased(family))
        return;
    const GrammarPolishTextMarkers::CoveredLeaves found = GrammarPolishTextMarkers::coveredLeaves(
        services, target.element, target.fullText, *target.valueRange, family, services.now() + anchorBudget);
    const QList<GrammarPolishTextMarkers::StaticTextLeaf>& leaves = found.leaves;
    const QStringList& texts = found.texts;
    namespace Leaves = GrammarPolishLeafMapping;
    const QList<Leaves::LeafSelection>& covered = found.covered;
    QStringList runs;
    for (const Leaves::LeafSelection& part : covered) {
        if (part.leafIndex < 0 || part.leafIndex >= leaves.size())
            return;
        runs.append(texts[part.leafIndex].mid(part.localRange.location, part.localRange.length));
    }
    const std::optional<QList<std::optional<GrammarPolishUTF16Range>>> placed = Leaves::orderedRunRanges(target.text,
                                                                                                         runs);
    if (covered.isEmpty() || !placed)
        return;
    QList<GrammarPolishTextMarkerSegment> segments;
    for (qsizetype i = 0; i < covered.size(); ++i) {
        if (!(*placed)[i])
            return;
        const Platform::Accessibility::ElementHandle& leaf = leaves[covered[i].leafIndex].element.element;
        const qsizetype base = leaves[covered[i].leafIndex].offset;
        const GrammarPolishUTF16Range& local = covered[i].localRange;
        segments.append(GrammarPolishTextMarkerSegment{
            AXOpaqueValueRef{Platform::Accessibility::TextPositionRange{{leaf, base + local.location},
                                                                        {leaf, base + local.location + local.length}},
                             target.element.pid, target.element.generation},
            *(*placed)[i]});
    }
    const auto& first = std::get<Platform::Accessibility::TextPositionRange>(segments.constFirst().markerRange.value);
    const auto& last = std::get<Platform::Accessibility::TextPositionRange>(segments.constLast().markerRange.value);
    target.selectedTextMarkerRange = AXOpaqueValueRef{Platform::Accessibility::TextPositionRange{first.start, last.end},
                                                      target.element.pid, target.element.generation};
    target.selectedTextMarkerSegments = segments;
}

void rememberOverLimit(Memo& memo, const GrammarPolishTarget& target, const AXAttributeValues& reads)
{
    memo.overLimit.reset();
    const std::optional<AXRange> selection = reads.range(AXAttribute::toolkitSelectedRange);
    const std::optional<qint64> count = reads.integer(AXAttribute::toolkitCharacterCount);
    if (target.exceedsLimit && selection && count)
        memo.overLimit = Memo::OverLimit{target, *selection, *count};
}

// The target of `field` from its batch of reads; a web editor's document, read with the batch,
// answers every read of it here.
std::optional<GrammarPolishTarget> targetOf(GrammarPolishTargetServices& services,
                                            const GrammarPolishFocusedField& field, const BatchRead& batch, Memo& memo,
                                            bool allowDeepGeometry)
{
    if (!memo.field || !memo.field->element.isSameElement(field.element)) {
        memo.measuredRange.reset();
        memo.overLimit.reset();
    }
    memo.field = field;
    const AXAttributeValues& reads = batch.values;
    const AXElementRef& element = field.element;
    const std::optional<QString> value = reads.string(AXAttribute::value);
    if (!value || GrammarPolishWhitespace::trimmed(*value).isEmpty())
        return std::nullopt;
    const QString& fullText = *value;
    if (!GrammarPolishFieldReads::isContentWritingElement(services, element, fullText, field.role, field.subrole,
                                                          GrammarPolishFieldReads::fieldDescriptorText(reads),
                                                          std::nullopt))
        return std::nullopt;
    const std::optional<QRectF> elementFrame = GrammarPolishFieldReads::visibleFrame(
        services, element, GrammarPolishFieldReads::frameFrom(reads), std::nullopt);
    if (!elementFrame)
        return std::nullopt;
    std::optional<GrammarPolishUTF16Range> selected;
    if (const std::optional<AXRange> range = reads.range(AXAttribute::selectedTextRange))
        selected = GrammarPolishUTF16Range{range->location, range->length};
    const std::optional<GrammarPolishResolvedSelection> resolved = GrammarPolishFieldReads::resolvedSelection(
        services, element, fullText, selected, reads.string(AXAttribute::selectedText));
    if (!resolved)
        return std::nullopt;

    const std::optional<QString> lookAhead = GrammarPolishFieldReads::textAfter(fullText, resolved->valueRange);
    const std::optional<qsizetype> valueLength = resolved->valueRange
        ? std::optional<qsizetype>(resolved->valueRange->length)
        : std::nullopt;
    const GrammarPolishSelectionBoundary::Trimmed trimmed = GrammarPolishSelectionBoundary::trimmed(
        resolved->text, resolved->selectedRange.length, valueLength, lookAhead);
    if (trimmed.valueTrailingTrim > 0)
        services.logger.debug(QStringLiteral("Selection trailing boundary trimmed selTrim=")
                              + QString::number(trimmed.selectionTrailingTrim) + QStringLiteral(" valTrim=")
                              + QString::number(trimmed.valueTrailingTrim));
    GrammarPolishTarget target;
    target.element = element;
    target.text = trimmed.text;
    target.fullText = fullText;
    target.selectedRange = GrammarPolishUTF16Range{resolved->selectedRange.location,
                                                   resolved->selectedRange.length - trimmed.selectionTrailingTrim};
    if (resolved->valueRange)
        target.valueRange = GrammarPolishUTF16Range{resolved->valueRange->location,
                                                    resolved->valueRange->length - trimmed.valueTrailingTrim};
    target.capturedSelectionLengthUTF16 = resolved->selectedRange.length;
    target.elementFrame = *elementFrame;

    target.exceedsLimit = target.text.size() > maximumLength;
    if (target.exceedsLimit)
        services.logger.info(QStringLiteral("Grammar polish selection exceeds limit selectionLength=")
                             + QString::number(target.text.size()) + QStringLiteral(" maximumLength=")
                             + QString::number(maximumLength));
    target.containsNonTextContent = GrammarPolishAttachment::containsObjectReplacement(target.text);
    if (target.containsNonTextContent)
        services.logger.info(
            "Grammar polish selection contains non-text content (inline attachment); refusing to rewrite");

    const AXAppFamily family = services.familyOf(element.pid);
    target.usesElectronTextSanitization = family == AXAppFamily::electron;
    const QString normalized = sanitized(target.text, family);
    if (normalized != target.text) {
        services.logger.info("Grammar polish removed Electron list-boundary metadata from rewrite text");
        target.normalizedTextForPolish = normalized;
    }
    if (target.valueRange) {
        const GrammarPolishSurroundingContext context = GrammarPolishContextExtractor::extract(
            fullText, target.valueRange->location, target.valueRange->length, contextLength);
        target.contextBefore = family == AXAppFamily::electron ? sanitized(context.before, family) : context.before;
        target.contextAfter = family == AXAppFamily::electron ? sanitized(context.after, family) : context.after;
    }
    if (!target.exceedsLimit && !target.containsNonTextContent)
        addLeafMarkers(services, target, family);

    const Deadline deadline = services.now() + anchorBudget;
    std::optional<GrammarPolishRangeBounds> readBefore;
    if (memo.measuredRange && !batch.parameterized.empty()) {
        const std::optional<AXAttributeValue>& answer = batch.parameterized.front();
        const AXRect* rect = answer ? std::get_if<AXRect>(&*answer) : nullptr;
        readBefore = GrammarPolishRangeBounds{*memo.measuredRange, std::nullopt};
        if (rect)
            readBefore->bounds = QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
    }
    memo.measuredRange = GrammarPolishAnchorResolver::measuredRange(*target.selectedRange, fullText);
    target.anchor = GrammarPolishAnchorResolver::resolveAnchor(
        services, *target.selectedRange, target.valueRange, fullText, element, *elementFrame,
        GrammarPolishAnchorSource::selection, allowDeepGeometry, deadline, readBefore);
    const bool covers = !fullText.isEmpty()
        && GrammarPolishGeometry::coversMostOfField(resolved->text.size(), fullText.size());
    target.readOutcome = readOutcome(target.anchor, covers, *elementFrame);
    // A selection from a field's first line into its last (a drag from one paragraph of a web
    // editor into the next) has its band the field's frame too, though each end was measured.
    if (target.readOutcome == SelectionReadOutcome::punt && target.anchor.isSelection() && allowDeepGeometry
        && GrammarPolishAnchorResolver::endsOnLinesApart(services, *target.selectedRange, fullText, element,
                                                         *elementFrame, deadline))
        target.readOutcome = SelectionReadOutcome::good;
    target.ambientContentProbeResult = GrammarPolishAmbientContentProbeResult::notRequired();
    target.document = batch.document;
    rememberOverLimit(memo, target, reads);
    return target;
}

} // namespace

std::optional<GrammarPolishTarget> currentTarget(GrammarPolishTargetServices& services, bool allowDeepGeometry)
{
    Memo none;
    return currentTarget(services, allowDeepGeometry, none);
}

std::optional<GrammarPolishTarget> currentTarget(GrammarPolishTargetServices& services, bool allowDeepGeometry,
                                                 Memo& memo)
{
    return resolve(services, allowDeepGeometry, memo).target;
}

Resolution resolve(GrammarPolishTargetServices& services, bool allowDeepGeometry, Memo& memo)
{
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> frontmost = services.desktop.frontmostApplication
        ? services.desktop.frontmostApplication()
        : std::nullopt;
    const std::optional<QString> frontmostBundle = frontmost ? frontmost->bundleIdentifier : std::nullopt;
    if (frontmostBundle == services.desktop.ownBundleIdentifier
        || (frontmost && frontmost->processIdentifier == ownProcessIdentifier()))
        return {};
    if (GrammarPolishHostExclusions::isExcluded(frontmostBundle))
        return {};

    std::optional<GrammarPolishFocusedField> field;
    std::optional<BatchRead> batch;
    if (mayKeep(services, memo, frontmost)) {
        if (std::optional<GrammarPolishTarget> kept = keptOverLimit(services, memo))
            return {std::move(kept), std::nullopt};
        batch = readField(services, memo.field->element, memo, allowDeepGeometry);
        field = stillFocused(*memo.field, batch->values);
    } else {
        memo.overLimit.reset();
    }
    bool unanswered = false;
    if (!field) {
        GrammarPolishFocusSearch search = GrammarPolishFieldReads::searchFocusedEditableField(services);
        field = std::move(search.field);
        unanswered = search.unanswered;
        batch.reset();
    }
    if (!field) {
        memo = {};
        if (!unanswered)
            return {};
        return {std::nullopt, frontmost ? frontmost->processIdentifier : 0};
    }
    if (!batch)
        batch = readField(services, field->element, memo, allowDeepGeometry);
    GrammarPolishTargetServices reading = services.reading(batch->document);
    return {targetOf(reading, *field, *batch, memo, allowDeepGeometry), std::nullopt};
}

} // namespace vorela::grammar_polish::GrammarPolishSelectionTarget
