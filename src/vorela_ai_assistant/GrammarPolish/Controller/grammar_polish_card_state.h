#pragma once
// What the card shows now, read by every part of the controller and written by the controller
// and the ambient rail only. Main thread only.

#include "GrammarPolish/Target/grammar_polish_target.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include <optional>

namespace vorela::grammarpolish {

enum class GrammarPolishTargetSource { selection, ambientParagraph };

struct GrammarPolishCardState
{
    // Set through the controller, which drops the value checks of the one before.
    std::optional<grammar_polish::GrammarPolishTarget> target;
    std::optional<GrammarPolishTargetSource> source;
    bool isPopoverOpen = false;
    bool isApplyingReplacement = false;
    // Why the card is about to close, reported as it does.
    std::optional<GrammarPolishKit::GrammarPolishDismissReason> pendingDismissReason;

    bool showsParagraph() const { return source == GrammarPolishTargetSource::ambientParagraph; }
    bool showsSelection() const { return source == GrammarPolishTargetSource::selection; }
    bool showsNothing() const { return !target && !source; }
    GrammarPolishKit::GrammarPolishTrigger trigger() const
    {
        return showsParagraph() ? GrammarPolishKit::GrammarPolishTrigger::ambientRail
                                : GrammarPolishKit::GrammarPolishTrigger::selection;
    }
};

} // namespace vorela::grammarpolish
