#pragma once
// The one check after every write into a web editor: the whole editor read back with its markup
// (every block's kind, classes, style and lines; every inline element with its attributes; the
// text attributes of every character, a colour included) and compared with the editor as it was
// with the rewrite applied to its words alone. A write that changed anything else is undone with
// one Ctrl+Z and its outcome says why; nothing is called written that this check did not pass.
// Main thread.

#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_target_access.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

namespace vorela::grammar_polish::GrammarPolishWriteVerification {

using Renamed = GrammarPolishKit::GrammarPolishInlineMarkup::Renamed;

// What `after` shows that writing `text` over `change` of `before` did not mean, for the log; none
// where it shows exactly that. Each element of `renamed` (in document order) was written around
// its new words, and is expected holding them.
std::optional<QString> unmeantChange(const GrammarPolishEditorDocument& before, GrammarPolishUTF16Range change,
                                     const QString& text, const GrammarPolishEditorDocument& after,
                                     const QList<Renamed>& renamed = {});

// Whether the units of `range` not held by a link or an emphasis show more than one colour (a
// span's, a block's own style): no markup written from the tree keeps them, the tree giving no
// element for them.
bool showsColoursOfItsOwn(const GrammarPolishEditorDocument& document, GrammarPolishUTF16Range range);

// One Ctrl+Z into `target`'s application, and whether its value reads `before` again and keeps it.
QCoro::Task<bool> undo(GrammarPolishTargetServices& services, const GrammarPolishTarget& target, QString before);

// The editor's whole content as its own copy gives it (all of it selected, copied as HTML): what
// the tree does not show (a span's class, a block's or an element's own attributes) shows there.
// The user's clipboard and the editor's selection are given back as they were (the selection set
// until it reads so, for a while); neither a selection nor a copy is a step of the editor's undo
// history. None where the editor is not in front or copies no markup.
QCoro::Task<std::optional<QString>> copiedEditor(GrammarPolishTargetServices& services,
                                                 const GrammarPolishTarget& target);

// After a write of `text` over `change` of `before`'s editor (the elements `renamed` written
// around new words): none where the editor reads back as meant, and, given `copiedBefore` (its
// copy before the write), where it copies as that copy with the rewrite in its words; else the
// write is undone and the outcome says why (`changesFormatting`, or `unconfirmed` where the undo
// did not bring the text back).
QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> undoneIfUnmeant(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target, const GrammarPolishEditorDocument& before,
    GrammarPolishUTF16Range change, QString text, QList<Renamed> renamed = {},
    std::optional<QString> copiedBefore = std::nullopt);

} // namespace vorela::grammar_polish::GrammarPolishWriteVerification
