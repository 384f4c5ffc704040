#pragma once
// The user's selection in the focused text field of the frontmost application as a rewrite
// target, or nothing when grammar polish may not rewrite it. Reads only; main thread.

#include "GrammarPolish/Target/grammar_polish_field_reads.h"

namespace vorela::grammar_polish::GrammarPolishSelectionTarget {

inline constexpr qsizetype maximumLength = 8000;
inline constexpr qsizetype contextLength = 600;
inline constexpr auto anchorBudget = std::chrono::milliseconds(250);

std::optional<GrammarPolishTarget> currentTarget(GrammarPolishTargetServices& services, bool allowDeepGeometry);

// What one resolution keeps for the next of the same resolver: the field it found and the range
// whose bounds it measured. Main thread.
struct Memo
{
    std::optional<GrammarPolishFocusedField> field;
    std::optional<GrammarPolishUTF16Range> measuredRange;
    // The last target when it was over the limit, with the selection and the length the toolkit
    // gave for it: while both read the same, it is the answer again and no text is read.
    struct OverLimit
    {
        GrammarPolishTarget target;
        AccessibilityKit::AXRange selection;
        qint64 characterCount = 0;
    };
    std::optional<OverLimit> overLimit;
};

// The same, starting from the field the last resolution found while it still reports the focus
// (and the bounds of the range it measured read with the field's values), else searching for it.
std::optional<GrammarPolishTarget> currentTarget(GrammarPolishTargetServices& services, bool allowDeepGeometry,
                                                 Memo& memo);

// The same, and with no target the process in front when it left its focus unanswered (0 when the
// desktop tells none in front).
struct Resolution
{
    std::optional<GrammarPolishTarget> target;
    std::optional<qint32> unansweredBy;
};
Resolution resolve(GrammarPolishTargetServices& services, bool allowDeepGeometry, Memo& memo);

// The read outcome of a target's anchor: missing for a field anchor, good when the text covers
// most of the field or the field is one line high, punt when its rectangle is only the field's
// own frame.
SelectionReadOutcome readOutcome(const GrammarPolishAnchor& anchor, bool coversMostOfField, const QRectF& elementFrame);

} // namespace vorela::grammar_polish::GrammarPolishSelectionTarget
