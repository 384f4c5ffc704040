#pragma once
// The smallest single replacement that turns a field's current text into the suggestion: the
// common start and end stay, only the middle is written, so the caret, formatting and the
// editor's undo step stay as small as the change. Pure, any thread, never fails.

#include <QString>

namespace GrammarPolishKit::GrammarPolishMinimalEdit {

// kept start + removed middle + kept end = the current text's UTF-16 length; the kept start,
// `insertedText` and the kept end read the suggestion.
struct Edit
{
    qsizetype prefixUTF16Length = 0;
    qsizetype removedUTF16Length = 0;
    qsizetype suffixUTF16Length = 0;
    QString insertedText;

    bool operator==(const Edit&) const = default;
};

// Compares whole user-perceived characters by canonical equivalence. A pure deletion always
// takes one neighbouring character along, written back, so the written text is never empty;
// with `widenInsertion`, a pure insertion does the same so the replaced range is never empty.
// Either widening happens only where such a neighbour exists.
Edit edit(const QString& current, const QString& suggestion, bool widenInsertion);

} // namespace GrammarPolishKit::GrammarPolishMinimalEdit
