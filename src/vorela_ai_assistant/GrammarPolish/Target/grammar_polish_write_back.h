#pragma once
// Writing an accepted suggestion into another application's field: refusals of targets that
// cannot be written safely, the exact range a write replaces (the changed middle when it can be
// proven), focus and selection restore, then up to three ways of writing in the order the
// application's family asks for (the accessibility write, the guarded paste, typed keys; a
// replaced range is pasted first in every family, the one edit an application undoes in one
// step), each read back and judged applied, not applied or indeterminate. A way is tried only after the one
// before wrote nothing or provably missed; a field whose state cannot be told is never written
// twice. A confirmed write leaves the caret after the new text. Main thread; logs carry lengths,
// ranges and outcome words, never the text.

#include "GrammarPolish/Target/grammar_polish_target_access.h"
#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"

namespace vorela::grammar_polish {

// What one write replaces.
struct GrammarPolishEffectiveWrite
{
    std::optional<GrammarPolishUTF16Range> selectedRange;
    std::optional<GrammarPolishUTF16Range> valueRange;
    std::optional<AXOpaqueValueRef> selectedTextMarkerRange;
    QString text;
};

struct GrammarPolishEffectiveWriteInput
{
    std::optional<GrammarPolishUTF16Range> selectedRange;
    std::optional<GrammarPolishUTF16Range> valueRange;
    std::optional<AXOpaqueValueRef> selectedTextMarkerRange;
    QList<GrammarPolishTextMarkerSegment> selectedTextMarkerSegments;
    bool allowsCrossLeafMarkerWrite = false;
    QString selectionText;
    std::optional<GrammarPolishKit::GrammarPolishRewriteProjection> rewriteProjection;
    bool requiresNonEmptySelectionForInsertion = false;
    QString replacement;
    AXElementRef element;
};

// Checks made just before a write.
struct GrammarPolishPreflightClient
{
    // The element still shows the target's text at its value range.
    std::function<bool(const GrammarPolishTarget&)> targetTextMatches;
    std::function<bool(const AXElementRef&)> focusTarget;
};

// How a hovered paragraph is resolved again, with exact proof, before it is written.
struct GrammarPolishRematerializationClient
{
    std::function<bool(const AXElementRef&)> focusTarget;
    std::function<QCoro::Task<bool>(AXElementRef element, std::chrono::milliseconds timeout)> waitUntilFrontmost;
    std::function<std::optional<GrammarPolishFrontmostApplicationSnapshot>()> frontmostApplication;
    std::function<QCoro::Task<std::optional<GrammarPolishTarget>>(qint32 pid, std::optional<QString> bundleId,
                                                                  QPointF point)>
        resolveAmbientTarget;
};

namespace GrammarPolishWriteBack {

inline constexpr auto pollInterval = std::chrono::milliseconds(30);
// A browser shows a selection it was given some milliseconds later: asked again soon, the write
// and the caret step wait for it no longer than the host takes.
inline constexpr auto selectionPollInterval = std::chrono::milliseconds(10);
inline constexpr auto verificationPollInterval = std::chrono::milliseconds(20);
inline constexpr auto selectionConfirmationTimeout = std::chrono::milliseconds(300);
// A busy browser shows the selection a write was given a second or more later (Firefox at a load of
// 30): the write waits for it that long, going on as soon as it shows.
inline constexpr auto writeSelectionConfirmationTimeout = std::chrono::milliseconds(2000);
inline constexpr auto frontmostTimeout = std::chrono::milliseconds(600);
inline constexpr auto verificationTimeout = std::chrono::milliseconds(400);
inline constexpr auto failedPasteVerificationTimeout = std::chrono::milliseconds(800);
// How long the accessibility write may wait for its turn with the host; once started it runs to
// its answer.
inline constexpr auto writeStartBudget = std::chrono::milliseconds(500);

// Without the marker range it needs, `unread` (when given) says whether the host's reads gave
// none, which asked again later they may.
GrammarPolishEffectiveWrite effectiveWrite(GrammarPolishTargetServices& services,
                                           const GrammarPolishEffectiveWriteInput& input, bool* unread = nullptr);

// Selection restore and write preparation.
bool restoreSelection(GrammarPolishTargetServices& services, const std::optional<GrammarPolishUTF16Range>& range,
                      const AXElementRef& element);
bool restoreWriteSelection(GrammarPolishTargetServices& services, const GrammarPolishEffectiveWrite& write,
                           const AXElementRef& element);

// The accessibility write of the selected text: written, refused (nothing written) or unanswered
// (it may still land).
enum class GrammarPolishSetResult { written, refused, unanswered };
QCoro::Task<GrammarPolishSetResult> setSelectedText(GrammarPolishTargetServices& services, QString text,
                                                    AXElementRef element);
bool focus(GrammarPolishTargetServices& services, const AXElementRef& element);
QCoro::Task<bool> waitUntilFrontmost(GrammarPolishTargetServices& services, qint32 pid,
                                     std::chrono::milliseconds timeout);
QCoro::Task<bool> awaitWriteSelectionConfirmed(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                               const GrammarPolishEffectiveWrite& write, QString tier);
// Focus and the write's selection (unless `selectionJustRestored`: the caller did both just
// before), then the application in front and the selection confirmed.
QCoro::Task<bool> prepareTierWrite(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                   const GrammarPolishEffectiveWrite& write, QString tier,
                                   bool selectionJustRestored = false);

// Reads the field back until the text is seen or the time-out passes.
QCoro::Task<GrammarPolishApplyVerdict> awaitApplyVerdict(GrammarPolishTargetServices& services,
                                                         const GrammarPolishTarget& target,
                                                         const GrammarPolishEffectiveWrite& write,
                                                         std::chrono::milliseconds timeout);

// Caret placement after a confirmed write.
QCoro::Task<void> placeCaretAtReplacementEnd(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write,
    const QString& replacement, const std::optional<GrammarPolishKit::GrammarPolishRewriteProjection>& projection,
    AccessibilityKit::AXAppFamily family);

// Rematerialization of a hovered paragraph.
QCoro::Task<std::optional<GrammarPolishTarget>> rematerializeAmbientTarget(GrammarPolishTarget target,
                                                                           GrammarPolishRematerializationClient client);
bool isSameAmbientParagraph(const GrammarPolishTarget& first, const GrammarPolishTarget& candidate);
std::optional<QString> rebasedReplacement(const QString& capturedText, const QString& rematerializedText,
                                          const QString& replacement);

// The whole write. The caller prevents overlapping writes.
QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                                 QString replacement, GrammarPolishReplacementSource source,
                                                 GrammarPolishWriteTraceContext trace,
                                                 GrammarPolishRematerializationClient rematerializationClient,
                                                 GrammarPolishPreflightClient preflightClient);

// The preflight of the accept flow: the value at the target's range is its text; focus is
// `focus` above.
GrammarPolishPreflightClient livePreflightClient(GrammarPolishTargetServices& services);

// The rematerialization of the accept flow: focus and the frontmost wait above, the desktop's
// frontmost application, and the hovered paragraph resolved again at its point on the hover
// queue with the desktop's own-window test.
GrammarPolishRematerializationClient liveRematerializationClient(GrammarPolishTargetServices& services);

} // namespace GrammarPolishWriteBack

} // namespace vorela::grammar_polish
