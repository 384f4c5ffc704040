// The whole write: its refusals, the narrowed range, the widening over a web editor's markup and
// the order of the ways of writing; the ways themselves are in `grammar_polish_write_tiers.cpp`,
// a write over several lines in `grammar_polish_block_plan.cpp` (what it writes) and
// `grammar_polish_block_write.cpp` (how), the read-back of a web editor in
// `grammar_polish_write_verification.cpp`.
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_values.h"
#include "AccessibilityKit/ax_write_fallback.h"
#include "Foundation/user_perceived_characters.h"
#include "GrammarPolish/Target/grammar_polish_block_write.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_text_markers.h"
#include "GrammarPolish/Target/grammar_polish_write_steps.h"
#include "GrammarPolish/Target/grammar_polish_write_tiers.h"
#include "GrammarPolish/Target/grammar_polish_write_verification.h"
#include "GrammarPolishKit/grammar_polish_analytics_event.h"
#include "GrammarPolishKit/grammar_polish_caret_placement.h"
#include "GrammarPolishKit/grammar_polish_effective_write.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <QTextBoundaryFinder>

namespace vorela::grammar_polish::GrammarPolishWriteBack {

using namespace AccessibilityKit;
using namespace GrammarPolishKit;

using GrammarPolishWriteSteps::flag;

namespace {

bool containsLineTerminator(const QString& text)
{
    for (const QChar unit : text) {
        if (GrammarPolishWhitespace::isLineBreak(unit))
            return true;
    }
    return false;
}

bool acceptedByWriter(const AXWriteOutcome& outcome)
{
    if (outcome.isVerified())
        return true;
    const std::optional<AXWriteUnverifiedReason> reason = outcome.unverifiedReason();
    return outcome.kind() == AXWriteOutcome::Kind::unverified && reason
        && (*reason == AXWriteUnverifiedReason::verificationWindowElapsed
            || *reason == AXWriteUnverifiedReason::extendedVerificationWindowElapsed
            || *reason == AXWriteUnverifiedReason::verificationUnavailable
            || *reason == AXWriteUnverifiedReason::targetElementDestroyed);
}

QString writerSummary(const AXWriteReceipt& receipt)
{
    const AXWriteOutcome& outcome = receipt.outcome;
    const std::optional<AXWriteVerificationTier> tier = outcome.verificationTier();
    return QStringLiteral("outcome=") + outcome.label() + QStringLiteral(" tier=")
        + (outcome.isVerified() && tier ? tier->label() : QStringLiteral("none")) + QStringLiteral(" reason=")
        + outcome.reasonName().value_or(QStringLiteral("none")) + QStringLiteral(" fallbackEffect=")
        + rawValue(receipt.fallbackEffect) + QStringLiteral(" bundleId=")
        + receipt.telemetry.targetBundleId.value_or(QStringLiteral("unknown"));
}

qsizetype graphemeCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

QString droppingGraphemes(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count; ++i) {
        position = finder.toNextBoundary();
        if (position == -1)
            return QString();
    }
    return text.mid(position);
}

// Whether a range runs across an element of the editor: its ends in two elements, or in one
// that holds its words in its own text with an embedded one between them (Firefox's block).
bool spansElements(const AXOpaqueValueRef& range, const GrammarPolishEditorDocument* document)
{
    const auto* positions = std::get_if<Platform::Accessibility::TextPositionRange>(&range.value);
    if (!positions)
        return false;
    if (positions->start.element != positions->end.element)
        return true;
    if (!document)
        return false;
    const auto holder = std::find_if(document->nodes.begin(), document->nodes.end(),
                                     [&](const GrammarPolishTextTreeNode& node) {
        return node.element.element == positions->start.element;
    });
    return holder != document->nodes.end()
        && QStringView(holder->text)
               .mid(positions->start.offset, positions->end.offset - positions->start.offset)
               .contains(AXEmbeddedTextAssembly::objectReplacement);
}

// Firefox writes the white space next to a paste of markup as a no-break space, and a paste over
// part of an emphasis's words outside it: a change across an element of a block is written over
// the block's whole words, which keeps every part of it as it was.
GrammarPolishEffectiveWrite overTheWholeBlock(const GrammarPolishEditorDocument& document,
                                              const GrammarPolishEffectiveWrite& write, bool acrossElementsOnly = true)
{
    if (!write.valueRange || !write.selectedRange || !write.selectedTextMarkerRange
        || (acrossElementsOnly && !spansElements(*write.selectedTextMarkerRange, &document)))
        return write;
    const GrammarPolishUTF16Range& range = *write.valueRange;
    const std::optional<qsizetype> first = document.blockAt(range.location, false);
    const std::optional<qsizetype> last = document.blockAt(range.location + range.length, true);
    if (!first || first != last || !document.blocks[*first].holdsWords)
        return write;
    const GrammarPolishEditorDocument::Block& block = document.blocks[*first];
    const std::optional<Platform::Accessibility::TextPosition> start = document.wordsPosition(block.start, false);
    const std::optional<Platform::Accessibility::TextPosition> end = document.wordsPosition(block.end, true);
    if (!start || !end)
        return write;
    const QString& value = document.text();
    GrammarPolishEffectiveWrite whole;
    whole.text = value.mid(block.start, range.location - block.start) + write.text
        + value.mid(range.location + range.length, block.end - range.location - range.length);
    whole.valueRange = GrammarPolishUTF16Range{block.start, block.end - block.start};
    whole.selectedRange = GrammarPolishUTF16Range{write.selectedRange->location - (range.location - block.start),
                                                  block.end - block.start};
    whole.selectedTextMarkerRange = AXOpaqueValueRef{Platform::Accessibility::TextPositionRange{*start, *end},
                                                     write.selectedTextMarkerRange->pid,
                                                     write.selectedTextMarkerRange->generation};
    return whole;
}

// What the markup of a change across leaves decides: written plainly, as markup, or not at all
// (`losesElements` where writing it would lose an element it crosses).
struct CrossingMarkup
{
    bool refused = false;
    bool losesElements = false;
    std::optional<QString> html;
    // With `losesElements`: the words of the element the rewrite changes.
    QString lostWords = {};
    // The elements written around new words.
    QList<GrammarPolishInlineMarkup::Renamed> renamed = {};
};

// The runs of the write's range from the editor's document, where its ends lie in it.
std::optional<QList<GrammarPolishInlineRun>> documentRuns(const GrammarPolishEditorDocument& document,
                                                          const GrammarPolishEffectiveWrite& write)
{
    const auto* ends = std::get_if<Platform::Accessibility::TextPositionRange>(&write.selectedTextMarkerRange->value);
    const std::optional<qsizetype> from = ends ? document.offsetOf(ends->start) : std::nullopt;
    const std::optional<qsizetype> to = ends ? document.offsetOf(ends->end) : std::nullopt;
    if (!from || !to || *from > *to)
        return std::nullopt;
    const std::optional<qsizetype> first = document.blockAt(*from, false);
    const std::optional<qsizetype> last = document.blockAt(*to, true);
    if (first != last)
        return std::nullopt;
    return document.runs(first ? document.blocks[*first].node : 0, *from, *to);
}

// A change across a web editor's leaves can hold a link or an emphasis between them: pasted
// plainly it keeps their words and loses the elements, so it goes as markup or not at all.
CrossingMarkup crossingMarkup(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                              const GrammarPolishEffectiveWrite& write, const GrammarPolishEditorDocument* document)
{
    if (!write.selectedTextMarkerRange || !spansElements(*write.selectedTextMarkerRange, document))
        return {};
    std::optional<QList<GrammarPolishInlineRun>> runs = document ? documentRuns(*document, write) : std::nullopt;
    if (!runs) {
        const std::optional<AXAttributeValue> read = services.access->parameterized(
            QStringLiteral("AXInlineRunsForTextMarkerRange"), AXParameterValue(*write.selectedTextMarkerRange),
            target.element, AXAttributeKind::stringArray);
        const QStringList* entries = read ? std::get_if<QStringList>(&*read) : nullptr;
        runs = entries ? GrammarPolishInlineMarkup::runsFrom(*entries) : std::nullopt;
    }
    const std::optional<QString> replaced = expectedTextOf(target, write);
    QString joined;
    for (const GrammarPolishInlineRun& run : runs.value_or(QList<GrammarPolishInlineRun>()))
        joined += run.text;
    if (!runs || !replaced || joined != *replaced) {
        services.logger.warning("Replace aborted because the elements the change crosses could not be read");
        return {true, false, std::nullopt};
    }
    if (!GrammarPolishInlineMarkup::holdsElements(*runs))
        return {};
    const GrammarPolishInlineMarkup::Markup markup = GrammarPolishInlineMarkup::markup(*runs, write.text, false);
    if (!markup.html || !services.desktop.insertMarkupThroughWriter) {
        services.logger.warning("Replace aborted because the rewrite would lose a link or emphasis it crosses");
        return {true, true, std::nullopt, markup.lostWords};
    }
    services.logger.debug(QStringLiteral("Replace keeps the elements it crosses runs=")
                          + QString::number(runs->size()));
    return {false, false, QStringLiteral("<meta charset=\"utf-8\">") + *markup.html, QString(), markup.renamed};
}

// Deriving marker ranges walks the host's text: on the hover queue, off the main thread. A host
// held up past the call budget leaves a read of the walk unanswered, or answers it as it was a
// moment before: the range is derived again, a round at a time, until the write's selection wait
// runs out, as the selection itself is set again. A change no range can be made for is refused
// at once.
QCoro::Task<GrammarPolishEffectiveWrite> markerWrite(GrammarPolishTargetServices& services,
                                                     GrammarPolishEffectiveWriteInput input)
{
    const fdn::UptimeInstant deadline = services.now() + writeSelectionConfirmationTimeout;
    for (int round = 1;; ++round) {
        std::function<std::pair<GrammarPolishEffectiveWrite, bool>()> derive = [&services, &input] {
            bool unread = false;
            GrammarPolishEffectiveWrite write = effectiveWrite(services, input, &unread);
            return std::pair{std::move(write), unread};
        };
        const auto [write, unread] = co_await services.hoverQueue->performAXOperation(std::move(derive));
        if (!unread || services.now() >= deadline) {
            if (round > 1)
                services.logger.info(QStringLiteral("TextMarker write range derived again rounds=")
                                     + QString::number(round) + QStringLiteral(" found=")
                                     + flag(write.selectedTextMarkerRange.has_value()));
            co_return write;
        }
        co_await GrammarPolishWriteSteps::pause(services, pollInterval);
    }
}

} // namespace

GrammarPolishEffectiveWrite effectiveWrite(GrammarPolishTargetServices& services,
                                           const GrammarPolishEffectiveWriteInput& input, bool* unread)
{
    GrammarPolishTextMarkers::SubrangeMiss miss = GrammarPolishTextMarkers::SubrangeMiss::refused;
    const auto tell = [&](const GrammarPolishEffectiveWrite& write) {
        if (unread)
            *unread = !write.selectedTextMarkerRange && miss == GrammarPolishTextMarkers::SubrangeMiss::unread;
    };
    const std::optional<qsizetype> selectedLength = input.selectedRange
        ? std::optional<qsizetype>(input.selectedRange->length)
        : std::nullopt;
    const std::optional<qsizetype> valueLength = input.valueRange ? std::optional<qsizetype>(input.valueRange->length)
                                                                  : std::nullopt;
    namespace Engine = GrammarPolishKit::GrammarPolishEffectiveWrite;
    const Engine::Plan plan = Engine::plan(selectedLength, valueLength, input.selectionText, input.replacement,
                                           input.rewriteProjection, input.requiresNonEmptySelectionForInsertion);
    if (plan.kind == Engine::Plan::Kind::narrowed && input.selectedRange && input.valueRange) {
        GrammarPolishEffectiveWrite write;
        write.text = plan.insertedText;
        write.selectedRange = GrammarPolishUTF16Range{input.selectedRange->location + plan.prefixUTF16Length,
                                                      plan.removedUTF16Length};
        write.valueRange = GrammarPolishUTF16Range{input.valueRange->location + plan.prefixUTF16Length,
                                                   plan.removedUTF16Length};
        const QString removed = input.selectionText.mid(plan.prefixUTF16Length, plan.removedUTF16Length);
        if (!input.selectedTextMarkerSegments.isEmpty())
            write.selectedTextMarkerRange = GrammarPolishTextMarkers::textMarkerSubrange(
                services, input.selectedTextMarkerSegments, plan.prefixUTF16Length, plan.removedUTF16Length,
                input.selectionText.size(), input.allowsCrossLeafMarkerWrite, input.selectionText, removed,
                input.element, &miss);
        services.logger.debug(QStringLiteral("Minimal edit narrowed prefix=") + QString::number(plan.prefixUTF16Length)
                              + QStringLiteral(" removed=") + QString::number(plan.removedUTF16Length)
                              + QStringLiteral(" insertedLen=") + QString::number(plan.insertedText.size())
                              + QStringLiteral(" coreRange=") + rangeDescription(write.valueRange));
        tell(write);
        return write;
    }
    GrammarPolishEffectiveWrite write;
    write.text = input.replacement;
    write.selectedRange = input.selectedRange;
    write.valueRange = input.valueRange;
    if (input.selectedTextMarkerRange && !input.selectedTextMarkerSegments.isEmpty())
        write.selectedTextMarkerRange = GrammarPolishTextMarkers::textMarkerSubrange(
            services, input.selectedTextMarkerSegments, 0, input.selectionText.size(), input.selectionText.size(),
            input.allowsCrossLeafMarkerWrite, input.selectionText, input.selectionText, input.element, &miss);
    services.logger.debug(
        "Minimal edit skipped (no value range or selection/value length drift); full-selection replace");
    tell(write);
    return write;
}

bool isSameAmbientParagraph(const GrammarPolishTarget& first, const GrammarPolishTarget& candidate)
{
    if (!first.ambientContext || !candidate.ambientContext
        || first.ambientContext->hostProcessIdentifier != candidate.ambientContext->hostProcessIdentifier
        || !(first.ambientContext->editorIdentity == candidate.ambientContext->editorIdentity))
        return false;
    if (!GrammarPolishLeafMapping::equalButListMarker(first.text, candidate.text))
        return false;
    if (!first.ambientParagraphIdentity || !candidate.ambientParagraphIdentity)
        return false;
    const GrammarPolishAmbientParagraphIdentity& a = *first.ambientParagraphIdentity;
    const GrammarPolishAmbientParagraphIdentity& b = *candidate.ambientParagraphIdentity;
    if (a.enclosingParagraph && b.enclosingParagraph)
        return *a.enclosingParagraph == *b.enclosingParagraph;
    return a.selectableOccurrence && b.selectableOccurrence && *a.selectableOccurrence == *b.selectableOccurrence;
}

std::optional<QString> rebasedReplacement(const QString& capturedText, const QString& rematerializedText,
                                          const QString& replacement)
{
    if (capturedText == rematerializedText)
        return replacement;
    if (rematerializedText.isEmpty() || !capturedText.endsWith(rematerializedText))
        return std::nullopt;
    const QString prefix = capturedText.left(capturedText.size() - rematerializedText.size());
    if (prefix.isEmpty() || !GrammarPolishLeafMapping::isOmittableMarkerPrefix(prefix))
        return std::nullopt;
    if (!replacement.startsWith(prefix))
        return replacement;
    return droppingGraphemes(replacement, graphemeCount(prefix));
}

QCoro::Task<std::optional<GrammarPolishTarget>> rematerializeAmbientTarget(GrammarPolishTarget target,
                                                                           GrammarPolishRematerializationClient client)
{
    if (!target.ambientContext
        || target.ambientContext->writeProof != GrammarPolishAmbientWriteProof::requiresRematerialization)
        co_return target;
    if (!target.ambientParagraphIdentity)
        co_return std::nullopt;
    client.focusTarget(target.element);
    const bool frontmost = co_await client.waitUntilFrontmost(target.element, frontmostTimeout);
    if (!frontmost)
        co_return std::nullopt;
    const qint32 host = target.ambientContext->hostProcessIdentifier;
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> before = client.frontmostApplication();
    if (!before || before->processIdentifier != host)
        co_return std::nullopt;
    const std::optional<GrammarPolishTarget> resolved = co_await client.resolveAmbientTarget(
        host, before->bundleIdentifier, target.ambientContext->accessibilityPoint);
    if (!resolved)
        co_return std::nullopt;
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> after = client.frontmostApplication();
    if (!after || after->processIdentifier != host || !resolved->ambientContext
        || resolved->ambientContext->writeProof != GrammarPolishAmbientWriteProof::exactMarker
        || !resolved->selectedTextMarkerRange || !isSameAmbientParagraph(target, *resolved))
        co_return std::nullopt;
    co_return resolved;
}

GrammarPolishPreflightClient livePreflightClient(GrammarPolishTargetServices& services)
{
    GrammarPolishPreflightClient client;
    client.targetTextMatches = [&services](const GrammarPolishTarget& target) {
        if (!target.valueRange)
            return false;
        const std::optional<QString> value =
            services.reading(target.document).access->stringValue(AXAttribute::value, target.element);
        return value
            && GrammarPolishReplacement::valueMatches(*value, target.valueRange->location, target.valueRange->length,
                                                      target.text);
    };
    client.focusTarget = [&services](const AXElementRef& element) { return focus(services, element); };
    return client;
}

GrammarPolishRematerializationClient liveRematerializationClient(GrammarPolishTargetServices& services)
{
    GrammarPolishRematerializationClient client;
    client.focusTarget = [&services](const AXElementRef& element) { return focus(services, element); };
    client.waitUntilFrontmost = [&services](AXElementRef element, std::chrono::milliseconds timeout) {
        return waitUntilFrontmost(services, element.pid, timeout);
    };
    client.frontmostApplication = [&services] { return frontmostOf(services); };
    client.resolveAmbientTarget = [&services](qint32 pid, std::optional<QString> bundleId,
                                              QPointF point) -> QCoro::Task<std::optional<GrammarPolishTarget>> {
        std::function<std::optional<GrammarPolishTarget>()> resolve = [&services, pid, bundleId, point] {
            return GrammarPolishHover::ambientTarget(services, pid, bundleId, services.desktop.isPointOverOwnWindow,
                                                     point);
        };
        co_return co_await services.hoverQueue->performAXOperation(std::move(resolve));
    };
    return client;
}

namespace {

// A target no write goes over as it stands.
std::optional<GrammarPolishReplaceOutcome> refusedTarget(GrammarPolishTargetServices& services,
                                                         const GrammarPolishTarget& target)
{
    if (target.containsNonTextContent) {
        services.logger.warning("Replace aborted because the target contains non-text content");
        return failed();
    }
    if (target.ambientContentProbeResult == GrammarPolishAmbientContentProbeResult::unavailable(true)) {
        services.logger.warning("Replace aborted because the ambient paragraph structure could not be verified");
        return failed();
    }
    return std::nullopt;
}

using SharedDocument = std::shared_ptr<const GrammarPolishEditorDocument>;

// A web editor's document, with its markup, is read once here: the checks before the write and
// the write itself work from it. None outside a web editor or without a tree to read; a refusal
// where it does not line up with its text.
std::variant<SharedDocument, GrammarPolishReplaceOutcome> documentAtInsert(GrammarPolishTargetServices& services,
                                                                           const GrammarPolishTarget& target,
                                                                           bool inWebEditor)
{
    if (!inWebEditor)
        return SharedDocument();
    GrammarPolishEditorDocument::Unread why = GrammarPolishEditorDocument::Unread::noTree;
    if (std::optional<GrammarPolishEditorDocument> read = GrammarPolishEditorDocument::read(*services.access,
                                                                                            target.element, true, &why))
        return std::make_shared<const GrammarPolishEditorDocument>(std::move(*read));
    if (why == GrammarPolishEditorDocument::Unread::notLinedUp) {
        services.logger.warning("Replace aborted because the editor's document does not line up with its text");
        return failedBecause(GrammarPolishWriteFailure::textChanged);
    }
    return SharedDocument();
}

// The target's text and selection as they were when it was resolved, and one selection in a web
// editor; a refusal otherwise.
std::optional<GrammarPolishReplaceOutcome> refusedAsChanged(GrammarPolishTargetServices& services,
                                                            const GrammarPolishTarget& target, bool ambient,
                                                            bool inWebEditor,
                                                            GrammarPolishPreflightClient& preflightClient)
{
    if (!preflightClient.targetTextMatches(target)) {
        services.logger.warning("Replace aborted because target text changed before insertion");
        return failedBecause(GrammarPolishWriteFailure::textChanged);
    }
    if (!ambient && target.selectedRange) {
        const std::optional<AXRange> live =
            services.reading(target.document).access->range(AXAttribute::selectedTextRange, target.element);
        if (live && live->length != 0
            && (live->location != target.selectedRange->location
                || live->length != target.capturedSelectionLengthUTF16)) {
            services.logger.warning(QStringLiteral("Replace aborted because the live selection drifted capturedRange=")
                                    + rangeDescription(target.selectedRange) + QStringLiteral(" liveRange=")
                                    + QString::number(live->location) + QLatin1Char(':')
                                    + QString::number(live->length));
            return failedBecause(GrammarPolishWriteFailure::textChanged);
        }
    }
    // A browser selects the table cells a drag runs over one range each and tells the first alone:
    // a paste there would replace every cell, though the target is one.
    if (inWebEditor) {
        const std::optional<qint64> ranges = services.access->integer(AXAttribute::selectionCount, target.element);
        if (ranges && *ranges > 1) {
            services.logger.warning(QStringLiteral("Replace aborted because the editor holds several selections count=")
                                    + QString::number(*ranges));
            return failedBecause(GrammarPolishWriteFailure::joinsOrSplitsBlocks);
        }
    }
    return std::nullopt;
}

// A hovered paragraph that needs it is resolved again with exact write proof, the replacement
// rebased onto it; false where that cannot be done.
QCoro::Task<bool> rematerializedWhereNeeded(GrammarPolishTargetServices& services, GrammarPolishTarget& target,
                                            QString& replacement, bool ambient,
                                            GrammarPolishRematerializationClient& rematerializationClient)
{
    if (!ambient || !target.ambientContext
        || target.ambientContext->writeProof != GrammarPolishAmbientWriteProof::requiresRematerialization)
        co_return true;
    const std::optional<GrammarPolishTarget> resolved = co_await rematerializeAmbientTarget(target,
                                                                                            rematerializationClient);
    std::optional<QString> rebased;
    if (resolved)
        rebased = rebasedReplacement(target.text, resolved->text, replacement);
    if (!resolved || !rebased) {
        services.logger.warning("Replace aborted because the unfocused ambient target could not be rematerialized "
                                "with exact write proof");
        co_return false;
    }
    target = *resolved;
    replacement = *rebased;
    co_return true;
}

// The write is verified against the document: one of another element, or whose text no longer
// lines up with the target's, is read again; one that still does not is no editor to write.
std::optional<GrammarPolishReplaceOutcome> refusedUnlessLinedUp(GrammarPolishTargetServices& services,
                                                                GrammarPolishTarget& target, SharedDocument& document)
{
    if (!document || (document->editor.isSameElement(target.element) && document->text() == target.fullText))
        return std::nullopt;
    std::optional<GrammarPolishEditorDocument> again = GrammarPolishEditorDocument::read(*services.access,
                                                                                         target.element, true);
    if (!again || again->text() != target.fullText) {
        services.logger.warning("Replace aborted because the editor's document does not line up with its text");
        return failedBecause(GrammarPolishWriteFailure::textChanged);
    }
    document = std::make_shared<const GrammarPolishEditorDocument>(std::move(*again));
    target.document = document;
    return std::nullopt;
}

std::optional<GrammarPolishRewriteProjection> projectionOf(const GrammarPolishTarget& target)
{
    if (!target.usesElectronTextSanitization)
        return std::nullopt;
    QList<GrammarPolishUTF16Range> runs;
    for (const GrammarPolishTextMarkerSegment& segment : target.selectedTextMarkerSegments)
        runs.append(segment.paragraphRange);
    return GrammarPolishAttachment::rewriteProjection(target.text, AXAppFamily::electron, runs);
}

// What the write is narrowed from: the target's ranges and markers, the replacement, and whether a
// marker write may run across leaves.
GrammarPolishEffectiveWriteInput writeInput(const GrammarPolishTarget& target, const QString& replacement,
                                            AXAppFamily family, bool structural, bool markerFlag,
                                            const std::optional<GrammarPolishRewriteProjection>& projection)
{
    const bool probed = target.ambientContentProbeResult == GrammarPolishAmbientContentProbeResult::clear()
        || target.ambientContentProbeResult == GrammarPolishAmbientContentProbeResult::blockingContent();
    bool allowsCrossLeaf = false;
    if (family == AXAppFamily::electron)
        allowsCrossLeaf = probed && structural;
    else if (family == AXAppFamily::chromiumBrowser || family == AXAppFamily::firefox)
        allowsCrossLeaf = probed || !structural;
    GrammarPolishEffectiveWriteInput input;
    input.selectedRange = target.selectedRange;
    input.valueRange = target.valueRange;
    input.selectedTextMarkerRange = target.selectedTextMarkerRange;
    input.selectedTextMarkerSegments = target.selectedTextMarkerSegments;
    input.allowsCrossLeafMarkerWrite = allowsCrossLeaf;
    input.selectionText = target.text;
    input.rewriteProjection = projection;
    input.requiresNonEmptySelectionForInsertion = family == AXAppFamily::electron && markerFlag;
    input.replacement = replacement;
    input.element = target.element;
    return input;
}

QCoro::Task<bool> selectionRestored(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                    const GrammarPolishEffectiveWrite& write,
                                    GrammarPolishPreflightClient& preflightClient)
{
    const bool focused = preflightClient.focusTarget(target.element);
    const bool frontmost = co_await waitUntilFrontmost(services, target.element.pid, frontmostTimeout);
    services.logger.debug(QStringLiteral("Replace focusSucceeded=") + flag(focused) + QStringLiteral(" frontmost=")
                          + flag(frontmost));
    const bool restored = co_await restoreWriteSelectionAwaited(services, write, target.element);
    services.logger.debug(QStringLiteral("Selection replace restoredSelection=") + flag(restored));
    if (!restored)
        services.logger.warning("Replace aborted because original selection could not be restored");
    co_return restored;
}

// The write as the ways of writing take it in turn, and what the accessibility write tried first
// left.
struct TierWrite
{
    GrammarPolishTargetServices& services;
    const GrammarPolishTarget& target;
    const GrammarPolishEffectiveWrite& write;
    const QString& replacement;
    const std::optional<GrammarPolishRewriteProjection>& projection;
    AXAppFamily family;
    SharedDocument document;
    bool axSetFirst = false;
    std::optional<GrammarPolishApplyVerdict> axVerdict = std::nullopt;
    // The editor's own copy before the write, where it is a web editor's.
    std::optional<QString> copiedBefore = std::nullopt;
};

// A write read back as applied: undone where the editor reads otherwise than meant, else the
// caret put after it and `written` the outcome.
QCoro::Task<GrammarPolishReplaceOutcome> keptWithTheCaretAfterIt(TierWrite& tier, GrammarPolishReplaceOutcome written,
                                                                 QList<GrammarPolishInlineMarkup::Renamed> renamed = {},
                                                                 const char* verified = nullptr)
{
    if (const auto undone = co_await undoneUnlessMeant(tier.services, tier.target, tier.document, tier.write,
                                                       std::move(renamed), tier.copiedBefore))
        co_return *undone;
    if (verified)
        tier.services.logger.info(verified);
    co_await placeCaretAtReplacementEnd(tier.services, tier.target, tier.write, tier.replacement, tier.projection,
                                        tier.family);
    co_return written;
}

// The accessibility write first, where it is one edit: the outcome where it decides the write;
// none where the paste goes on.
QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> accessibilityFirst(TierWrite& tier)
{
    GrammarPolishTargetServices& services = tier.services;
    const bool confirmed = co_await awaitWriteSelectionConfirmed(services, tier.target, tier.write,
                                                                 QStringLiteral("accessibility"));
    if (!confirmed) {
        services.logger.warning("AX-set tier selection did not confirm; retrying through paste preparation");
        co_return std::nullopt;
    }
    const GrammarPolishSetResult set = co_await setSelectedText(services, tier.write.text, tier.target.element);
    if (set == GrammarPolishSetResult::refused) {
        services.logger.info("AX selected-text set failed; using the AccessibilityKit writer");
        co_return std::nullopt;
    }
    // An unanswered write is judged like any other: what the field shows decides.
    tier.axVerdict = co_await awaitApplyVerdict(services, tier.target, tier.write, verificationTimeout);
    if (*tier.axVerdict == GrammarPolishApplyVerdict::applied)
        co_return co_await keptWithTheCaretAfterIt(
            tier, GrammarPolishReplaceOutcome{GrammarPolishReplacePath::accessibility, tier.axVerdict, true}, {},
            "Selection replace verified after AX selected-text set");
    if (*tier.axVerdict == GrammarPolishApplyVerdict::notApplied && set == GrammarPolishSetResult::written) {
        services.logger.warning("AX selected-text set provably did not land; using the AccessibilityKit writer");
        co_return std::nullopt;
    }
    // Unanswered: it may land later, so no other way writes.
    tier.axVerdict = GrammarPolishApplyVerdict::indeterminate;
    services.logger.warning("AX selected-text set verification indeterminate; not re-writing");
    co_return GrammarPolishReplaceOutcome{GrammarPolishReplacePath::accessibility, tier.axVerdict, true};
}

// The application's paste over the restored selection, as markup where the change crosses an
// element or the application's own copy is kept: the outcome where it decides the write; none
// where it provably did not land.
QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> pasted(TierWrite& tier, const CrossingMarkup& markup,
                                                               bool copiesMarkup)
{
    GrammarPolishTargetServices& services = tier.services;
    const GrammarPolishEffectiveWrite& write = tier.write;
    // Pasting first, nothing came between the restore before and the paste's preparation.
    bool pastePrepared = co_await prepareTierWrite(services, tier.target, write, QStringLiteral("paste"),
                                                   !tier.axSetFirst);
    if (pastePrepared)
        pastePrepared = co_await awaitCaretAtWrite(services, tier.target, write, tier.family, QStringLiteral("paste"));
    if (!pastePrepared)
        co_return failed(tier.axVerdict, tier.axSetFirst);
    std::optional<QString> copied;
    if (copiesMarkup)
        if (const std::optional<QString> old = expectedTextOf(tier.target, write))
            copied = co_await copiedMarkup(services, *old, write.text);
    AXWriteReceipt receipt;
    if (copied)
        receipt = co_await services.desktop.insertMarkupThroughWriter(write.text, *copied);
    else if (markup.html)
        receipt = co_await services.desktop.insertMarkupThroughWriter(write.text, *markup.html);
    else if (services.desktop.insertThroughWriter)
        receipt = co_await services.desktop.insertThroughWriter(write.text);
    services.logger.info(QStringLiteral("Selection replace via the AccessibilityKit writer finished ")
                         + writerSummary(receipt));
    const GrammarPolishReplaceOutcome written{GrammarPolishReplacePath::paste, tier.axVerdict, tier.axSetFirst};
    if (acceptedByWriter(receipt.outcome)) {
        const GrammarPolishApplyVerdict verdict = co_await awaitApplyVerdict(services, tier.target, write,
                                                                             verificationTimeout);
        if (verdict == GrammarPolishApplyVerdict::applied)
            co_return co_await keptWithTheCaretAfterIt(tier, written, markup.renamed);
        if (receipt.outcome.isVerified())
            co_return written;
        // Sent, but seen neither by the writer nor here: it may still land, so nothing is written
        // over it, and it is not called written.
        services.logger.warning("Paste sent but never read back; not re-writing");
        co_return failedBecause(GrammarPolishWriteFailure::unconfirmed, tier.axVerdict, tier.axSetFirst);
    }
    const GrammarPolishApplyVerdict verdict = co_await awaitApplyVerdict(services, tier.target, write,
                                                                         failedPasteVerificationTimeout);
    if (verdict == GrammarPolishApplyVerdict::applied) {
        services.logger.info("Paste reported failure but verification shows it landed; not re-writing");
        co_return co_await keptWithTheCaretAfterIt(tier, written);
    }
    if (verdict == GrammarPolishApplyVerdict::indeterminate) {
        services.logger.warning("Paste reported failure and the field state is indeterminate; not re-writing");
        co_return failedBecause(GrammarPolishWriteFailure::unconfirmed, tier.axVerdict, tier.axSetFirst);
    }
    co_return std::nullopt;
}

// Synthesized typing after a paste that provably did not land, for a text of one line: the
// outcome where it decides the write; none where the typed keys did not land either.
QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> typed(TierWrite& tier)
{
    GrammarPolishTargetServices& services = tier.services;
    const GrammarPolishEffectiveWrite& write = tier.write;
    if (containsLineTerminator(write.text)) {
        services.logger.warning("Typing tier skipped: multi-line replacement cannot be typed safely");
        co_return std::nullopt;
    }
    services.logger.warning("Paste provably did not land; trying synthesized typing");
    bool typingPrepared = co_await prepareTierWrite(services, tier.target, write, QStringLiteral("typing"));
    if (typingPrepared)
        typingPrepared = co_await awaitCaretAtWrite(services, tier.target, write, tier.family,
                                                    QStringLiteral("typing"));
    if (!typingPrepared)
        co_return failed(tier.axVerdict, tier.axSetFirst);
    if (services.desktop.typeText)
        co_await services.desktop.typeText(write.text);
    const GrammarPolishApplyVerdict verdict = co_await awaitApplyVerdict(services, tier.target, write,
                                                                         verificationTimeout);
    services.logger.info(QStringLiteral("Typing tier verdict=") + verdictName(verdict));
    if (verdict == GrammarPolishApplyVerdict::applied && !typedInPlace(services, tier.target, write)) {
        services.logger.warning("Typed text stands elsewhere than the write's range; not re-writing");
        co_return failedBecause(GrammarPolishWriteFailure::unconfirmed, tier.axVerdict, tier.axSetFirst);
    }
    if (verdict == GrammarPolishApplyVerdict::applied)
        co_return co_await keptWithTheCaretAfterIt(
            tier, GrammarPolishReplaceOutcome{GrammarPolishReplacePath::typing, tier.axVerdict, tier.axSetFirst});
    if (verdict == GrammarPolishApplyVerdict::indeterminate)
        co_return failedBecause(GrammarPolishWriteFailure::unconfirmed, tier.axVerdict, tier.axSetFirst);
    co_return std::nullopt;
}

// The paste, then typed keys, then, where it did not go first, the accessibility write.
QCoro::Task<GrammarPolishReplaceOutcome> writtenWithKeysFirst(TierWrite& tier, const CrossingMarkup& markup,
                                                              bool copiesMarkup)
{
    GrammarPolishTargetServices& services = tier.services;
    const bool keysReach = co_await keysReachApplications(services);
    if (!keysReach) {
        services.logger.info("Paste and typing skipped: this session lets us type no keys");
        if (tier.axSetFirst)
            co_return GrammarPolishReplaceOutcome{GrammarPolishReplacePath::failed, tier.axVerdict, tier.axSetFirst,
                                                  true};
        co_return co_await writeOverTheBus(services, tier.target, tier.write, tier.replacement, tier.projection,
                                           tier.family, tier.document, tier.copiedBefore);
    }
    if (const std::optional<GrammarPolishReplaceOutcome> outcome = co_await pasted(tier, markup, copiesMarkup))
        co_return *outcome;
    const GrammarPolishReplaceOutcome unwritable{GrammarPolishReplacePath::failed, tier.axVerdict, tier.axSetFirst,
                                                 true};
    if (markup.html) {
        services.logger.warning("Typing tier skipped: typed keys would lose the elements the change crosses");
        co_return unwritable;
    }
    if (const std::optional<GrammarPolishReplaceOutcome> outcome = co_await typed(tier))
        co_return *outcome;
    if (tier.axSetFirst)
        co_return unwritable;
    // Neither the paste nor typed keys reached the field (a desktop that lends other programs no
    // keyboard or clipboard): the accessibility write is the way left.
    services.logger.warning("Paste and typing did not land; trying the AX selected-text set");
    co_return co_await writeOverTheBus(services, tier.target, tier.write, tier.replacement, tier.projection,
                                       tier.family, tier.document, tier.copiedBefore);
}

} // namespace

QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                                 QString replacement, GrammarPolishReplacementSource source,
                                                 GrammarPolishWriteTraceContext trace,
                                                 GrammarPolishRematerializationClient rematerializationClient,
                                                 GrammarPolishPreflightClient preflightClient)
{
    const bool ambient = source == GrammarPolishReplacementSource::ambientParagraph;
    services.logger.info(QStringLiteral("Replace begin scope=")
                         + (ambient ? QStringLiteral("ambient") : QStringLiteral("selection"))
                         + QStringLiteral(" targetLength=") + QString::number(target.text.size())
                         + QStringLiteral(" fullTextLength=") + QString::number(target.fullText.size())
                         + QStringLiteral(" replacementLength=") + QString::number(replacement.size())
                         + QStringLiteral(" selectedRange=") + rangeDescription(target.selectedRange)
                         + QStringLiteral(" valueRange=") + rangeDescription(target.valueRange));
    Q_UNUSED(trace);

    if (const std::optional<GrammarPolishReplaceOutcome> refused = refusedTarget(services, target))
        co_return *refused;
    const bool inWebEditor = target.selectedTextMarkerRange.has_value()
        || (ambient && target.ambientContext && target.ambientContext->usedStructuralLeafMapping);
    std::variant<SharedDocument, GrammarPolishReplaceOutcome> read = documentAtInsert(services, target, inWebEditor);
    if (const GrammarPolishReplaceOutcome* refused = std::get_if<GrammarPolishReplaceOutcome>(&read))
        co_return *refused;
    SharedDocument document = std::get<SharedDocument>(read);
    target.document = document;
    if (const std::optional<GrammarPolishReplaceOutcome> refused = refusedAsChanged(services, target, ambient,
                                                                                    inWebEditor, preflightClient))
        co_return *refused;
    if (!co_await rematerializedWhereNeeded(services, target, replacement, ambient, rematerializationClient))
        co_return failed();
    if (const std::optional<GrammarPolishReplaceOutcome> refused = refusedUnlessLinedUp(services, target, document))
        co_return *refused;

    const AXAppFamily family = services.familyOf(target.element.pid);
    const bool structural = ambient && target.ambientContext && target.ambientContext->usedStructuralLeafMapping;
    const bool markerFlag = target.selectedTextMarkerRange.has_value() || structural;
    const std::optional<GrammarPolishRewriteProjection> projection = projectionOf(target);
    const GrammarPolishEffectiveWriteInput input = writeInput(target, replacement, family, structural, markerFlag,
                                                              projection);
    GrammarPolishEffectiveWrite write;
    if (markerFlag)
        write = co_await markerWrite(services, input);
    else
        write = effectiveWrite(services, input);
    // A web editor's blocks and `<br>` lines stand on lines of their own in its value: a change
    // over a line's end is written keeping each block as it is.
    if (markerFlag && GrammarPolishBlockWrite::crossesLines(target, write)) {
        services.logger.debug("The change runs over several lines: one paste keeps each block");
        co_return co_await GrammarPolishBlockWrite::write(services, target, write, preflightClient, document);
    }
    if (markerFlag && !write.selectedTextMarkerRange) {
        services.logger.warning("Replace aborted because the exact TextMarker write range could not be derived");
        co_return failed();
    }
    // Colours the tree gives no element for (a span's) are kept by the editor's own markup alone,
    // copied over the block's whole words: a copy cut inside the span would paste a second one.
    const bool copiesMarkup = inWebEditor && document && write.valueRange && services.desktop.insertMarkupThroughWriter
        && services.desktop.copySelectionMarkup
        && GrammarPolishWriteVerification::showsColoursOfItsOwn(*document, *write.valueRange);
    if (copiesMarkup && target.selectedRange && target.valueRange && target.selectedTextMarkerRange)
        write = GrammarPolishEffectiveWrite{target.selectedRange, target.valueRange, target.selectedTextMarkerRange,
                                            replacement};
    else if (copiesMarkup)
        write = overTheWholeBlock(*document, write, false);
    else if (family == AXAppFamily::firefox && document)
        write = overTheWholeBlock(*document, write);
    const CrossingMarkup markup = crossingMarkup(services, target, write, document.get());
    if (markup.losesElements) {
        GrammarPolishReplaceOutcome outcome{GrammarPolishReplacePath::failed, std::nullopt, false, false, true};
        outcome.lostWords = markup.lostWords;
        co_return outcome;
    }
    if (markup.refused)
        co_return failed();
    if (!co_await selectionRestored(services, target, write, preflightClient))
        co_return failed();
    // The editor's own copy, to compare with its copy after the write; the write's selection is set
    // again after it.
    std::optional<QString> copiedBefore;
    if (inWebEditor && document && write.valueRange) {
        copiedBefore = co_await GrammarPolishWriteVerification::copiedEditor(services, target);
        if (!co_await selectionRestored(services, target, write, preflightClient))
            co_return failed();
    }

    // Over the bus a replaced range is two edits (the new text in, then the old out), which the
    // application undoes one at a time with both texts showing in between; its own paste over the
    // selection is one. The accessibility write goes first only where it is one edit.
    const bool oneEdit = !write.selectedRange || write.selectedRange->length == 0;
    TierWrite tier{services,
                   target,
                   write,
                   replacement,
                   projection,
                   family,
                   document,
                   GrammarPolishApplyStrategies::strategy(family) == GrammarPolishApplyStrategy::axSetFirst && oneEdit,
                   std::nullopt,
                   std::move(copiedBefore)};
    services.logger.debug(QStringLiteral("Replace strategy=")
                          + (tier.axSetFirst ? QStringLiteral("axSetFirst") : QStringLiteral("pasteFirst")));
    if (tier.axSetFirst)
        if (const std::optional<GrammarPolishReplaceOutcome> outcome = co_await accessibilityFirst(tier))
            co_return *outcome;
    co_return co_await writtenWithKeysFirst(tier, markup, copiesMarkup);
}

} // namespace vorela::grammar_polish::GrammarPolishWriteBack
