#pragma once
// What a rewrite over several lines of a web editor writes, decided from the editor's document
// alone: the one paste (its range, its text, its markup) that keeps every block it touches, the
// items typed in its place where Firefox would keep emptied ones, or why neither is possible.
// The paste runs from inside the first block it touches to inside the last, so the editor keeps
// both and writes the changed words into them; only the blocks wholly inside it are written anew,
// with their tags and classes, links and emphasis (a list's items whole: the editor keeps no item
// a paste runs into). `grammar_polish_block_write.h` makes the selection and writes it.

#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_target.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include <variant>

namespace vorela::grammar_polish::GrammarPolishBlockPlan {

// The one paste: the range it replaces (value offsets) and its text there afterwards, as markup.
struct Plan
{
    GrammarPolishUTF16Range range;
    QString text;
    QString html;
    // Its ends lie in two blocks: no selection of the bus runs between them.
    bool acrossBlocks = false;
    // A selection over whole blocks: the browser takes one that reads the same in its own offsets
    // as made, so it goes from a caret.
    bool overWholeBlocks = false;
    // The blocks (indices of the document's) the paste writes anew.
    QList<qsizetype> rebuilt;
    // The links and emphasis it writes around new words, in document order.
    QList<GrammarPolishKit::GrammarPolishInlineMarkup::Renamed> renamed = {};
    // Typed over the range, a Return a line, in place of the paste (no `html`): Firefox's items
    // alike and of plain words, which it keeps emptied after a paste and not after typing.
    bool typed = false;
    // Its ends lie at two items' starts, each of which Firefox reads as the end of the line before.
    bool betweenItemStarts = false;
    // Over the editor's whole content, selected with Ctrl+A: Firefox keeps the blocks pasted whole
    // over it where it starts with two lists, which a paste from its first words merges into one.
    bool wholeEditor = false;
    // From an item's start to the editor's end (Ctrl+Shift+End), the start of the empty line after
    // the list.
    bool toTheEditorsEnd = false;
};

struct Refusal
{
    GrammarPolishWriteFailure failure = GrammarPolishWriteFailure::other;
    // The words of a link or an emphasis the rewrite would change; refused as a change of
    // formatting, those of the block whose formatting no write keeps.
    QString lostWords;
    bool losesElements = false;
    // For the log: why, in words of the product's own.
    QString reason;
};

// How the editor takes a paste that runs into a block: Chromium keeps that block and writes the
// paste's last line into it; Firefox splits it and keeps the paste's last block as its own, so
// there a paste over several blocks runs to the end of the last one, which it writes anew.
enum class LastBlock { keptByTheEditor, writtenAnew };

// The paste that writes `text` over `change` of `document` keeping every block (the document
// read with its markup), or why there is none.
std::variant<Plan, Refusal> plan(const GrammarPolishEditorDocument& document, GrammarPolishUTF16Range change,
                                 const QString& text, LastBlock lastBlock = LastBlock::keptByTheEditor);

} // namespace vorela::grammar_polish::GrammarPolishBlockPlan
