#include "GrammarPolish/Target/grammar_polish_write_tiers.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_values.h"
#include "GrammarPolish/Target/grammar_polish_write_steps.h"
#include "GrammarPolish/Target/grammar_polish_write_verification.h"
#include "GrammarPolishKit/grammar_polish_caret_placement.h"
#include "GrammarPolishKit/grammar_polish_copied_markup.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <algorithm>

namespace vorela::grammar_polish::GrammarPolishWriteBack {

using namespace AccessibilityKit;
using namespace GrammarPolishKit;
using GrammarPolishWriteSteps::flag;
using GrammarPolishWriteSteps::pause;

namespace {

bool matchesIgnoringLineBreaks(const QString& a, const QString& b)
{
    return GrammarPolishWhitespace::removingLineBreaks(a) == GrammarPolishWhitespace::removingLineBreaks(b);
}

// Whether the selection reads back as `range` within `timeout`; `lastRead` gets the last answer.
QCoro::Task<bool> awaitSelectionAt(GrammarPolishTargetServices& services, GrammarPolishUTF16Range range,
                                   AXElementRef element, std::chrono::milliseconds timeout,
                                   std::optional<AXRange>* lastRead = nullptr)
{
    const fdn::UptimeInstant deadline = services.now() + timeout;
    while (true) {
        const std::optional<AXRange> live = services.access->range(AXAttribute::selectedTextRange, element);
        if (lastRead && live)
            *lastRead = live;
        if (live && live->location == range.location && live->length == range.length)
            co_return true;
        if (services.now() >= deadline)
            co_return false;
        co_await pause(services, selectionPollInterval);
    }
}

QCoro::Task<bool> awaitCollapsedCaret(GrammarPolishTargetServices& services, qsizetype location,
                                      const AXElementRef& element)
{
    co_return co_await awaitSelectionAt(services, GrammarPolishUTF16Range{location, 0}, element,
                                        selectionConfirmationTimeout);
}

} // namespace

QString verdictName(GrammarPolishApplyVerdict verdict)
{
    switch (verdict) {
    case GrammarPolishApplyVerdict::applied:
        return QStringLiteral("applied");
    case GrammarPolishApplyVerdict::notApplied:
        return QStringLiteral("notApplied");
    case GrammarPolishApplyVerdict::indeterminate:
        return QStringLiteral("indeterminate");
    }
    return {};
}

std::optional<GrammarPolishFrontmostApplicationSnapshot> frontmostOf(const GrammarPolishTargetServices& services)
{
    return services.desktop.frontmostApplication ? services.desktop.frontmostApplication() : std::nullopt;
}

bool isFrontmost(const GrammarPolishTargetServices& services, qint32 pid)
{
    const auto frontmost = frontmostOf(services);
    return frontmost && frontmost->processIdentifier == pid;
}

std::optional<QString> expectedTextOf(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write)
{
    if (!write.valueRange)
        return std::nullopt;
    return GrammarPolishRangeMath::substring(target.fullText, write.valueRange->location, write.valueRange->length);
}

GrammarPolishReplaceOutcome failed(std::optional<GrammarPolishApplyVerdict> verdict, bool axSetFirst)
{
    return GrammarPolishReplaceOutcome{GrammarPolishReplacePath::failed, verdict, axSetFirst};
}

GrammarPolishReplaceOutcome failedBecause(GrammarPolishWriteFailure failure,
                                          std::optional<GrammarPolishApplyVerdict> verdict, bool axSetFirst)
{
    GrammarPolishReplaceOutcome outcome = failed(verdict, axSetFirst);
    outcome.failure = failure;
    return outcome;
}

bool restoreSelection(GrammarPolishTargetServices& services, const std::optional<GrammarPolishUTF16Range>& range,
                      const AXElementRef& element)
{
    if (!range) {
        services.logger.debug("Restore selection skipped range=none");
        return false;
    }
    const bool set = !failureOf(services.access->set(AXAttributeValue(AXRange{range->location, range->length}),
                                                     AXAttribute::selectedTextRange, element));
    services.logger.debug(QStringLiteral("Restore selection range=") + rangeDescription(range)
                          + QStringLiteral(" succeeded=") + flag(set));
    return set;
}

namespace {

bool restoreMarkerSelection(GrammarPolishTargetServices& services, const GrammarPolishEffectiveWrite& write,
                            const AXElementRef& element)
{
    if (!write.selectedTextMarkerRange)
        return false;
    const AXResult<bool> settable = services.access->isSettable(AXAttribute::selectedTextMarkerRange, element);
    if (failureOf(settable) || !std::get<bool>(settable))
        return false;
    const bool set = !failureOf(services.access->set(AXAttributeValue(*write.selectedTextMarkerRange),
                                                     AXAttribute::selectedTextMarkerRange, element));
    services.logger.debug(QStringLiteral("Restore TextMarker selection succeeded=") + flag(set));
    return set;
}

} // namespace

bool restoreWriteSelection(GrammarPolishTargetServices& services, const GrammarPolishEffectiveWrite& write,
                           const AXElementRef& element)
{
    return restoreMarkerSelection(services, write, element) || restoreSelection(services, write.selectedRange, element);
}

QCoro::Task<bool> restoreWriteSelectionAwaited(GrammarPolishTargetServices& services,
                                               const GrammarPolishEffectiveWrite& write, const AXElementRef& element)
{
    if (restoreMarkerSelection(services, write, element))
        co_return true;
    const std::optional<GrammarPolishUTF16Range>& range = write.selectedRange;
    if (!range) {
        services.logger.debug("Restore selection skipped range=none");
        co_return false;
    }
    // A host held up past the call budget (a stalled compositor) may set the selection late, or
    // never get a set that found its way blocked: until the write's selection wait runs out the
    // selection is read back and set again, and only the write's range read back lets it go on.
    const fdn::UptimeInstant deadline = services.now() + writeSelectionConfirmationTimeout;
    bool restored = false;
    int unanswered = 0;
    std::optional<AXRange> lastRead;
    while (true) {
        const AXResult<AXSuccess> set = services.access->set(AXAttributeValue(AXRange{range->location, range->length}),
                                                             AXAttribute::selectedTextRange, element);
        const AXFailure* failure = failureOf(set);
        if (!failure
            || (failure->kind() != AXFailure::Kind::timedOut && failure->kind() != AXFailure::Kind::cannotComplete)) {
            restored = !failure;
            break;
        }
        ++unanswered;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - services.now());
        restored = co_await awaitSelectionAt(
            services, *range, element, std::clamp(left, std::chrono::milliseconds(0), selectionConfirmationTimeout),
            &lastRead);
        if (restored || services.now() >= deadline)
            break;
    }
    if (unanswered > 0)
        services.logger.debug(
            QStringLiteral("Restore selection unanswered range=") + rangeDescription(range) + QStringLiteral(" sets=")
            + QString::number(unanswered) + QStringLiteral(" readBackAsSet=") + flag(restored)
            + QStringLiteral(" lastRead=")
            + (lastRead ? QString::number(lastRead->location) + QLatin1Char(':') + QString::number(lastRead->length)
                        : QStringLiteral("none")));
    services.logger.debug(QStringLiteral("Restore selection range=") + rangeDescription(range)
                          + QStringLiteral(" succeeded=") + flag(restored));
    co_return restored;
}

QCoro::Task<GrammarPolishSetResult> setSelectedText(GrammarPolishTargetServices& services, QString text,
                                                    AXElementRef element)
{
    const AXResult<bool> settable = services.access->isSettable(AXAttribute::selectedText, element);
    const bool canSet = !failureOf(settable) && std::get<bool>(settable);
    services.logger.debug(QStringLiteral("AX selected-text settable=") + flag(canSet) + QStringLiteral(" textLength=")
                          + QString::number(text.size()));
    if (!canSet)
        co_return GrammarPolishSetResult::refused;
    // Blocked on, every second write into a long field went unanswered within the call budget,
    // though awaited it is answered in milliseconds: awaited, this thread stays free and a late
    // answer is still an answer.
    const AXResult<AXSuccess> set = co_await services.access->setAwaited(
        AXAttributeValue(text), AXAttribute::selectedText, element, writeStartBudget);
    services.logger.debug(QStringLiteral("AX selected-text set succeeded=") + flag(!failureOf(set)));
    const AXFailure* failure = failureOf(set);
    if (!failure)
        co_return GrammarPolishSetResult::written;
    // A call that was not answered, or failed half-way, may have written: only an answered
    // refusal lets another way write.
    if (failure->kind() == AXFailure::Kind::timedOut || failure->kind() == AXFailure::Kind::cannotComplete)
        co_return GrammarPolishSetResult::unanswered;
    co_return GrammarPolishSetResult::refused;
}

bool focus(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    bool raised = false;
    if (const std::optional<AXElementRef> application = services.access->application(element.pid))
        raised = services.access->perform(AXAction::raise, *application);
    const std::optional<GrammarPolishRunningApplication> running = services.desktop.runningApplication
        ? services.desktop.runningApplication(element.pid)
        : std::nullopt;
    const bool activated = running && services.desktop.activate && services.desktop.activate(element.pid);
    const QString bundle = running && running->bundleIdentifier ? *running->bundleIdentifier
                                                                : QStringLiteral("unknown");
    const bool focused = !failureOf(services.access->set(AXAttributeValue(true), AXAttribute::focused, element));
    services.logger.debug(QStringLiteral("Focus target pid=") + QString::number(element.pid)
                          + QStringLiteral(" bundleIdentifier=") + bundle + QStringLiteral(" raiseSucceeded=")
                          + flag(raised) + QStringLiteral(" activateSucceeded=") + flag(activated)
                          + QStringLiteral(" focusSucceeded=") + flag(focused));
    return focused;
}

QCoro::Task<bool> waitUntilFrontmost(GrammarPolishTargetServices& services, qint32 pid,
                                     std::chrono::milliseconds timeout)
{
    if (!services.desktop.runningApplication || !services.desktop.runningApplication(pid))
        co_return false;
    const fdn::UptimeInstant deadline = services.now() + timeout;
    while (services.now() < deadline) {
        if (isFrontmost(services, pid))
            co_return true;
        co_await pause(services, pollInterval);
    }
    co_return isFrontmost(services, pid);
}

QCoro::Task<bool> awaitWriteSelectionConfirmed(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                               const GrammarPolishEffectiveWrite& write, QString tier)
{
    Q_UNUSED(tier);
    const std::optional<QString> expected = expectedTextOf(target, write);
    const fdn::UptimeInstant deadline = services.now() + writeSelectionConfirmationTimeout;
    const AXElementRef& element = target.element;
    auto timedOut = [&] { return services.now() >= deadline; };
    while (true) {
        bool confirmed = false;
        bool expired = false;
        if (write.selectedTextMarkerRange) {
            const std::optional<AXOpaqueValueRef> live = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                                 element);
            if (live && expected && AXOpaqueValueRef::textMarkerRangesEqual(*write.selectedTextMarkerRange, *live)) {
                if (timedOut()) {
                    expired = true;
                } else if (const auto text = services.access->parameterizedString(AXAttribute::stringForTextMarkerRange,
                                                                                  AXParameterValue(*live), element)) {
                    confirmed = matchesIgnoringLineBreaks(*text, *expected);
                }
            }
        } else {
            const std::optional<AXRange> live = services.access->range(AXAttribute::selectedTextRange, element);
            const bool sameRange = live && write.selectedRange && live->location == write.selectedRange->location
                && live->length == write.selectedRange->length;
            if (sameRange && !expected) {
                confirmed = true;
            } else if (sameRange) {
                std::optional<QString> liveText;
                if (timedOut()) {
                    expired = true;
                } else {
                    liveText = services.access->stringValue(AXAttribute::selectedText, element);
                    if (liveText && liveText->isEmpty())
                        liveText.reset();
                    if (!liveText) {
                        if (timedOut()) {
                            expired = true;
                        } else if (const auto markers = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                                element)) {
                            if (timedOut())
                                expired = true;
                            else
                                liveText = services.access->parameterizedString(AXAttribute::stringForTextMarkerRange,
                                                                                AXParameterValue(*markers), element);
                            if (liveText && liveText->isEmpty())
                                liveText.reset();
                        }
                    }
                }
                if (!expired)
                    confirmed = !liveText || matchesIgnoringLineBreaks(*liveText, *expected);
            }
        }
        if (confirmed)
            co_return true;
        if (expired || timedOut())
            break;
        co_await pause(services, selectionPollInterval);
    }
    const std::optional<AXRange> live = services.access->range(AXAttribute::selectedTextRange, element);
    services.logger.debug(QStringLiteral("Selection confirmation timed out expectedLen=")
                          + QString::number(expected ? expected->size() : -1) + QStringLiteral(" liveRange=")
                          + (live ? QString::number(live->location) + QLatin1Char(':') + QString::number(live->length)
                                  : QStringLiteral("none")));
    co_return false;
}

QCoro::Task<bool> prepareTierWrite(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                   const GrammarPolishEffectiveWrite& write, QString tier, bool selectionJustRestored)
{
    if (!selectionJustRestored) {
        focus(services, target.element);
        co_await restoreWriteSelectionAwaited(services, write, target.element);
    }
    const bool frontmost = co_await waitUntilFrontmost(services, target.element.pid, frontmostTimeout);
    if (!frontmost) {
        services.logger.warning(tier + QStringLiteral(" tier aborted because the target app is not frontmost"));
        co_return false;
    }
    const bool confirmed = co_await awaitWriteSelectionConfirmed(services, target, write, tier);
    if (!confirmed) {
        services.logger.warning(
            tier + QStringLiteral(" tier aborted because the selection never confirmed before the write"));
        co_return false;
    }
    if (!isFrontmost(services, target.element.pid)) {
        services.logger.warning(
            tier + QStringLiteral(" tier aborted because the target app stopped being frontmost before the write"));
        co_return false;
    }
    co_return true;
}

QCoro::Task<GrammarPolishApplyVerdict> awaitApplyVerdict(GrammarPolishTargetServices& services,
                                                         const GrammarPolishTarget& target,
                                                         const GrammarPolishEffectiveWrite& write,
                                                         std::chrono::milliseconds timeout)
{
    const std::optional<QString> old = expectedTextOf(target, write);
    if (!old)
        co_return GrammarPolishApplyVerdict::indeterminate;
    const fdn::UptimeInstant deadline = services.now() + timeout;
    GrammarPolishApplyVerdict verdict = GrammarPolishApplyVerdict::indeterminate;
    while (true) {
        const std::optional<QString> value = services.access->stringValue(AXAttribute::value, target.element);
        verdict = value ? GrammarPolishApplyVerdicts::evaluate(*value, write.valueRange->location, *old, write.text,
                                                               target.fullText)
                        : GrammarPolishApplyVerdict::indeterminate;
        if (verdict == GrammarPolishApplyVerdict::applied || services.now() >= deadline)
            co_return verdict;
        co_await pause(services, verificationPollInterval);
    }
}

namespace {

QString describe(const GrammarPolishCaretPlacements::Action& action)
{
    using Kind = GrammarPolishCaretPlacements::Action::Kind;
    switch (action.kind) {
    case Kind::collapse:
        return QStringLiteral("collapse(atUTF16Location: %1)").arg(action.location);
    case Kind::stepRight:
        return QStringLiteral("stepRight(fromUTF16Location: %1, expectedFinal: %2)")
            .arg(action.location)
            .arg(action.expectedFinalLocation);
    case Kind::leaveHostCaret:
        return QStringLiteral("leaveHostCaret");
    }
    return {};
}

} // namespace

QCoro::Task<void> placeCaretAtReplacementEnd(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                             const GrammarPolishEffectiveWrite& write, const QString& replacement,
                                             const std::optional<GrammarPolishRewriteProjection>& projection,
                                             AXAppFamily family)
{
    if (!target.selectedRange || !write.selectedRange)
        co_return;
    const GrammarPolishCaretPlacements::Action action = GrammarPolishCaretPlacements::action(
        *target.selectedRange, *write.selectedRange, replacement, projection, family);
    services.logger.debug(QStringLiteral("Caret placement action=") + describe(action));
    using Kind = GrammarPolishCaretPlacements::Action::Kind;
    if (action.kind == Kind::collapse) {
        restoreSelection(services, GrammarPolishUTF16Range{action.location, 0}, target.element);
    } else if (action.kind == Kind::stepRight) {
        restoreSelection(services, GrammarPolishUTF16Range{action.location, 0}, target.element);
        const bool collapsed = co_await awaitCollapsedCaret(services, action.location, target.element);
        if (!collapsed) {
            services.logger.debug("Caret collapse never confirmed; skipping affinity arrow");
        } else if (isFrontmost(services, target.element.pid)) {
            if (services.desktop.pressKey)
                co_await services.desktop.pressKey(AXKeyCodes::rightArrow);
        } else {
            services.logger.debug("Caret affinity arrow skipped: target app no longer frontmost");
        }
    }
}

// A write into a web editor counts only where the whole editor reads back as meant: anything
// else it changed is undone at once, and the outcome says why.
QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> undoneUnlessMeant(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
    std::shared_ptr<const GrammarPolishEditorDocument> document, GrammarPolishEffectiveWrite write,
    QList<GrammarPolishInlineMarkup::Renamed> renamed, std::optional<QString> copiedBefore)
{
    if (!document || !write.valueRange)
        co_return std::nullopt;
    co_return co_await GrammarPolishWriteVerification::undoneIfUnmeant(
        services, target, *document, *write.valueRange, write.text, std::move(renamed), std::move(copiedBefore));
}

// The accessibility write as the last way: the application undoes a replaced range in two steps.
QCoro::Task<CopiedMarkup> copiedBlockMarkup(GrammarPolishTargetServices& services, QString old, QString text,
                                            bool mergesIntoFirst)
{
    CopiedMarkup markup;
    if (!services.desktop.copySelectionMarkup)
        co_return markup;
    const std::optional<QString> copied = co_await services.desktop.copySelectionMarkup();
    if (!copied) {
        services.logger.info("The selection copied no markup");
        co_return markup;
    }
    markup.copied = true;
    namespace Copied = GrammarPolishKit::GrammarPolishCopiedMarkup;
    const QString fragment = Copied::fragment(*copied);
    const QString pasted = mergesIntoFirst ? Copied::withoutFirstBlock(fragment) : fragment;
    markup.attributedBlocks = Copied::blocksCarryOwnAttributes(pasted);
    const Copied::Rewrite rewrite = Copied::rewritten(pasted, old, text);
    if (!rewrite.html) {
        services.logger.info(QStringLiteral("The copied markup is not rewritten because ") + rewrite.refusal
                             + QStringLiteral(" copiedLen=") + QString::number(copied->size()));
        co_return markup;
    }
    services.logger.debug(QStringLiteral("The rewrite goes in the copied markup htmlLen=")
                          + QString::number(rewrite.html->size()));
    markup.html = QStringLiteral("<meta charset=\"utf-8\">") + *rewrite.html;
    co_return markup;
}

QCoro::Task<std::optional<QString>> copiedMarkup(GrammarPolishTargetServices& services, QString old, QString text,
                                                 bool mergesIntoFirst)
{
    const CopiedMarkup markup = co_await copiedBlockMarkup(services, std::move(old), std::move(text), mergesIntoFirst);
    co_return markup.html;
}

QCoro::Task<GrammarPolishReplaceOutcome> writeOverTheBus(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write,
    const QString& replacement, const std::optional<GrammarPolishRewriteProjection>& projection, AXAppFamily family,
    std::shared_ptr<const GrammarPolishEditorDocument> document, std::optional<QString> copiedBefore)
{
    const bool prepared = co_await prepareTierWrite(services, target, write, QStringLiteral("accessibility"));
    if (!prepared)
        co_return failed();
    const GrammarPolishSetResult set = co_await setSelectedText(services, write.text, target.element);
    if (set == GrammarPolishSetResult::refused) {
        services.logger.warning("AX selected-text set refused; no way can write this field");
        co_return GrammarPolishReplaceOutcome{GrammarPolishReplacePath::failed, std::nullopt, false, true};
    }
    const GrammarPolishApplyVerdict written = co_await awaitApplyVerdict(services, target, write, verificationTimeout);
    services.logger.info(QStringLiteral("AX selected-text set after paste and typing verdict=") + verdictName(written));
    if (written == GrammarPolishApplyVerdict::applied) {
        if (const auto undone = co_await undoneUnlessMeant(services, target, document, write, {}, copiedBefore))
            co_return *undone;
        co_await placeCaretAtReplacementEnd(services, target, write, replacement, projection, family);
        co_return GrammarPolishReplaceOutcome{GrammarPolishReplacePath::accessibility, written, false};
    }
    co_return GrammarPolishReplaceOutcome{GrammarPolishReplacePath::failed, written, false,
                                          written == GrammarPolishApplyVerdict::notApplied
                                              && set == GrammarPolishSetResult::written};
}

// Keys land at the caret, which a toolkit can keep apart from its selection: a KDE editor leaves
// it where it was as a selection is set over the bus, and typed keys then take the selected text
// out and write at the caret (the paragraph's old words went, the new ones stood at the document's
// end). Before keys go over a range of a native field, the caret stands at one of its ends; where
// it does not, it is put at the range's end and the range selected again from there, and both are
// read back. A field that does not tell its caret is left to the selection's confirmation.
QCoro::Task<bool> awaitCaretAtWrite(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                    const GrammarPolishEffectiveWrite& write, AXAppFamily family, QString tier)
{
    if (write.selectedTextMarkerRange || !write.selectedRange || isWebBased(family))
        co_return true;
    const GrammarPolishUTF16Range range = *write.selectedRange;
    const qsizetype end = range.location + range.length;
    const auto atAnEnd = [&services, &target, &range, end] {
        const std::optional<qint64> caret = services.access->integer(AXAttribute::caretOffset, target.element);
        return !caret || *caret == range.location || *caret == end;
    };
    if (atAnEnd())
        co_return true;
    services.logger.debug(tier + QStringLiteral(" tier found the caret apart from the selection; placing it"));
    restoreSelection(services, GrammarPolishUTF16Range{end, 0}, target.element);
    restoreSelection(services, range, target.element);
    const bool confirmed = co_await awaitWriteSelectionConfirmed(services, target, write, tier);
    if (confirmed && atAnEnd())
        co_return true;
    services.logger.warning(tier + QStringLiteral(" tier aborted because the caret stands apart from the selection"));
    co_return false;
}

// Typed keys write at the caret, put at the write's range: text that reads back elsewhere went
// somewhere the write did not mean, whatever else the value shows.
bool typedInPlace(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                  const GrammarPolishEffectiveWrite& write)
{
    if (!write.valueRange)
        return false;
    const std::optional<QString> value = services.access->stringValue(AXAttribute::value, target.element);
    return value
        && GrammarPolishReplacement::valueMatches(*value, write.valueRange->location, write.text.size(), write.text);
}

// Whether keys we make reach anything in this session: without, a paste or typed text is
// never tried nor waited on. Unknown counts as yes.
QCoro::Task<bool> keysReachApplications(const GrammarPolishTargetServices& services)
{
    if (!services.desktop.canTypeKeys)
        co_return true;
    const bool can = co_await services.desktop.canTypeKeys();
    co_return can;
}

} // namespace vorela::grammar_polish::GrammarPolishWriteBack
