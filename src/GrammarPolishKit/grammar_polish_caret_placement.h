#pragma once
// Where the host application's caret goes after a suggestion was written into it. Some editors
// ignore a caret set directly; for them the caret is put before the last written character and
// stepped right. Pure, any thread, never fails.

#include "AccessibilityKit/ax_app_family.h"
#include "GrammarPolishKit/grammar_polish_range_math.h"
#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"

#include <QString>

#include <limits>
#include <optional>

namespace GrammarPolishKit {

enum class GrammarPolishCaretPlacement { leaveHostCaret, collapseAtEnd, stepRightAcrossLastCharacter };

namespace GrammarPolishCaretPlacements {

// The location an accessibility range carries when it found nothing.
inline constexpr qsizetype notFoundLocation = std::numeric_limits<qsizetype>::max();

struct Action
{
    enum class Kind { collapse, stepRight, leaveHostCaret };
    Kind kind = Kind::leaveHostCaret;
    // collapse: the caret's offset; stepRight: where the caret is put before the step.
    qsizetype location = 0;
    // stepRight only: where the step is expected to land (`location` + 1).
    qsizetype expectedFinalLocation = 0;

    static Action collapse(qsizetype atUTF16Location) { return {Kind::collapse, atUTF16Location, 0}; }
    static Action stepRight(qsizetype fromUTF16Location, qsizetype expectedFinalUTF16Location)
    {
        return {Kind::stepRight, fromUTF16Location, expectedFinalUTF16Location};
    }
    static Action leaveHostCaret() { return {}; }

    bool operator==(const Action&) const = default;
};

GrammarPolishCaretPlacement placement(qsizetype writtenLength, AccessibilityKit::AXAppFamily family,
                                      bool forbidsCaretMoves);

// After a narrowed write inside `selectedRange`; a write that reached the selection's end, a
// multi-line replacement or any range that does not add up leaves the host's caret alone.
Action action(GrammarPolishUTF16Range selectedRange, GrammarPolishUTF16Range writtenRange, const QString& replacement,
              const std::optional<GrammarPolishRewriteProjection>& projection, AccessibilityKit::AXAppFamily family);

} // namespace GrammarPolishCaretPlacements

} // namespace GrammarPolishKit
