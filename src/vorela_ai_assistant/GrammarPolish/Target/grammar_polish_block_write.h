#pragma once
// A rewrite whose change runs over several lines of a web editor: from one block into others, or
// over a block's `<br>` lines. It is written in one paste, the one edit the editor undoes in one
// step (Firefox's items alike typed instead, which it undoes in one step too), and each block keeps its own kind,
// classes and style: the paste runs from inside the first block it touches to inside the last, so the editor keeps both
// and writes the changed words into them, and only the blocks wholly inside it are written anew, with their tags and
// classes, links and emphasis (a list's items are written whole: the editor keeps no item a
// paste runs into). The bus selects no text positions between two blocks' words: the range is
// made from a caret with the keys. Afterwards the editor is read back whole and a write that
// changed anything but the rewrite's words is undone (`grammar_polish_write_verification.h`).
// Main thread.

#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include <variant>

namespace vorela::grammar_polish::GrammarPolishBlockWrite {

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
};

struct Refusal
{
    GrammarPolishWriteFailure failure = GrammarPolishWriteFailure::other;
    // The words of a link or an emphasis the rewrite would change.
    QString lostWords;
    bool losesElements = false;
    // For the log: why, in words of the product's own.
    QString reason;
};

// Whether `write` changes more than one line of `target`'s value: a line break of its value
// replaced, or one written.
bool crossesLines(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write);

// How the editor takes a paste that runs into a block: Chromium keeps that block and writes the
// paste's last line into it; Firefox splits it and keeps the paste's last block as its own, so
// there a paste over several blocks runs to the end of the last one, which it writes anew.
enum class LastBlock { keptByTheEditor, writtenAnew };

// The paste that writes `text` over `change` of `document` keeping every block (the document
// read with its markup), or why there is none.
std::variant<Plan, Refusal> plan(const GrammarPolishEditorDocument& document, GrammarPolishUTF16Range change,
                                 const QString& text, LastBlock lastBlock = LastBlock::keptByTheEditor);

// Plans, selects, pastes and verifies `write` (a change of `target`'s web editor over several
// lines) from `document` (read with its markup when there is none); a write read back otherwise
// is undone with one Ctrl+Z.
QCoro::Task<GrammarPolishReplaceOutcome> write(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                               GrammarPolishEffectiveWrite write,
                                               GrammarPolishPreflightClient preflightClient,
                                               std::shared_ptr<const GrammarPolishEditorDocument> document);

} // namespace vorela::grammar_polish::GrammarPolishBlockWrite
