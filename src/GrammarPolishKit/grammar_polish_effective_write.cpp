#include "grammar_polish_effective_write.h"

#include "grammar_polish_minimal_edit.h"

namespace GrammarPolishKit::GrammarPolishEffectiveWrite {

Plan plan(std::optional<qsizetype> selectedLength, std::optional<qsizetype> valueRangeLength,
          const QString& selectionText, const QString& replacement,
          const std::optional<GrammarPolishRewriteProjection>& projection, bool requiresNonEmptySelectionForInsertion)
{
    if (!selectedLength || !valueRangeLength || *selectedLength != *valueRangeLength)
        return Plan::fullSelection();
    const GrammarPolishMinimalEdit::Edit edit = GrammarPolishMinimalEdit::edit(
        projection ? projection->text : selectionText, replacement, requiresNonEmptySelectionForInsertion);

    qsizetype rawPrefix = edit.prefixUTF16Length;
    qsizetype rawRemoved = edit.removedUTF16Length;
    if (projection) {
        if (projection->rawUTF16Length != selectionText.size() || projection->rawUTF16Length != *selectedLength)
            return Plan::fullSelection();
        const QList<qsizetype>& offsets = projection->rawOffsetByProjectedBoundary;
        const auto start = GrammarPolishRewriteProjection::rawOffset(offsets, edit.prefixUTF16Length);
        const auto end = GrammarPolishRewriteProjection::rawOffset(offsets,
                                                                   edit.prefixUTF16Length + edit.removedUTF16Length);
        if (!start || !end || __builtin_sub_overflow(*end, *start, &rawRemoved) || rawRemoved < 0)
            return Plan::fullSelection();
        rawPrefix = *start;
    }
    if (edit.insertedText.isEmpty())
        return Plan::fullSelection();
    if (requiresNonEmptySelectionForInsertion && edit.removedUTF16Length <= 0)
        return Plan::fullSelection();
    qsizetype rawEnd = 0;
    if (rawPrefix < 0 || rawRemoved < 0 || __builtin_add_overflow(rawPrefix, rawRemoved, &rawEnd)
        || rawEnd > *selectedLength)
        return Plan::fullSelection();
    return Plan::narrowed(rawPrefix, rawRemoved, edit.insertedText);
}

} // namespace GrammarPolishKit::GrammarPolishEffectiveWrite
