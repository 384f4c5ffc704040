#pragma once
// A rewrite whose change runs over several lines of a web editor: from one block into others, or
// over a block's `<br>` lines. It is written in one paste, the one edit the editor undoes in one
// step (Firefox's items alike typed instead, which it undoes in one step too), as
// `grammar_polish_block_plan.h` decides, each block keeping its own kind, classes and style. The
// bus selects no text positions between two blocks' words: the range is made from a caret with the
// keys, each run waited out until the selection settles. Afterwards the editor is read back whole
// and a write that changed anything but the rewrite's words is undone
// (`grammar_polish_write_verification.h`). Main thread.

#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

namespace vorela::grammar_polish::GrammarPolishBlockWrite {

// Whether `write` changes more than one line of `target`'s value: a line break of its value
// replaced, or one written.
bool crossesLines(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write);

// Plans, selects, pastes and verifies `write` (a change of `target`'s web editor over several
// lines) from `document` (read with its markup when there is none); a write read back otherwise
// is undone with one Ctrl+Z.
QCoro::Task<GrammarPolishReplaceOutcome> write(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                               GrammarPolishEffectiveWrite write,
                                               GrammarPolishPreflightClient preflightClient,
                                               std::shared_ptr<const GrammarPolishEditorDocument> document);

} // namespace vorela::grammar_polish::GrammarPolishBlockWrite
