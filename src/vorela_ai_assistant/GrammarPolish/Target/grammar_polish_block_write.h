#pragma once
// A rewrite whose change runs from one of a web editor's blocks into another: the bus selects no
// text positions between two blocks' words, so the write takes the blocks it touches whole (their
// ends are positions the editor selects) and pastes them as markup, each block with its tag and
// its links and emphasis around their own words: one paste, which the editor undoes in one step.
// Main thread; reads the editor's tree once.

#include "GrammarPolish/Target/grammar_polish_write_back.h"

namespace vorela::grammar_polish::GrammarPolishBlockWrite {

struct Plan
{
    // Over the whole blocks, in the value's offsets; none where they cannot be written.
    std::optional<GrammarPolishEffectiveWrite> write;
    QString html;
    // Why not, where the write is none.
    GrammarPolishWriteFailure failure = GrammarPolishWriteFailure::other;
    bool losesElements = false;
};

// Whether `write` changes more than one block of `target`'s editor: a line break of its value
// replaced, or one written.
bool crossesBlocks(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write);

Plan plan(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
          const GrammarPolishEffectiveWrite& write);

} // namespace vorela::grammar_polish::GrammarPolishBlockWrite
