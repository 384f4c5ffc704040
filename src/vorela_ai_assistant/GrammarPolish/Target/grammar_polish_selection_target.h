#pragma once
// The user's selection in the focused text field of the frontmost application as a rewrite
// target, or nothing when grammar polish may not rewrite it. Reads only; main thread.

#include "GrammarPolish/Target/grammar_polish_target_access.h"

namespace vorela::grammar_polish::GrammarPolishSelectionTarget {

inline constexpr qsizetype maximumLength = 8000;
inline constexpr qsizetype contextLength = 600;
inline constexpr auto anchorBudget = std::chrono::milliseconds(250);

std::optional<GrammarPolishTarget> currentTarget(GrammarPolishTargetServices& services, bool allowDeepGeometry);

// The read outcome of a target's anchor: missing for a field anchor, good when the text covers
// most of the field, punt when its rectangle is only the field's own frame.
SelectionReadOutcome readOutcome(const GrammarPolishAnchor& anchor, bool coversMostOfField, const QRectF& elementFrame);

} // namespace vorela::grammar_polish::GrammarPolishSelectionTarget
