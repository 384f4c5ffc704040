#pragma once
// Whether an accepted suggestion replaces the whole selection or only its changed middle. The
// narrowed write keeps the caret, formatting and undo step of the untouched text; whatever
// cannot be proven falls back to the whole selection. Pure, any thread, never fails.

#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"

#include <QString>

#include <optional>
#include <utility>

namespace GrammarPolishKit::GrammarPolishEffectiveWrite {

struct Plan
{
    enum class Kind { narrowed, fullSelection };
    Kind kind = Kind::fullSelection;
    // For `narrowed` only: replace `removedUTF16Length` units that start `prefixUTF16Length`
    // units into the selection by `insertedText`.
    qsizetype prefixUTF16Length = 0;
    qsizetype removedUTF16Length = 0;
    QString insertedText;

    static Plan narrowed(qsizetype prefix, qsizetype removed, QString inserted)
    {
        return {Kind::narrowed, prefix, removed, std::move(inserted)};
    }
    static Plan fullSelection() { return {}; }

    bool operator==(const Plan&) const = default;
};

// `selectionText` is the selection as read from the field; `projection` the one the request was
// made from, if any.
Plan plan(std::optional<qsizetype> selectedLength, std::optional<qsizetype> valueRangeLength,
          const QString& selectionText, const QString& replacement,
          const std::optional<GrammarPolishRewriteProjection>& projection, bool requiresNonEmptySelectionForInsertion);

} // namespace GrammarPolishKit::GrammarPolishEffectiveWrite
