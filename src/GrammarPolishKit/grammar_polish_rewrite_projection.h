#pragma once
// Some editors expose their text with invisible controls, replacement characters and odd line
// separators. The rewrite projection is the cleaned text sent for a rewrite, with the raw
// position of every cleaned boundary so that a result maps back onto the field. Pure, any
// thread, never fails.

#include "AccessibilityKit/ax_app_family.h"
#include "GrammarPolishKit/grammar_polish_range_math.h"

#include <QList>
#include <QString>

#include <optional>

namespace GrammarPolishKit {

struct GrammarPolishRewriteProjection
{
    QString text;
    qsizetype rawUTF16Length = 0;
    // One raw offset per boundary of `text`, its end included: text.size() + 1 elements.
    QList<qsizetype> rawOffsetByProjectedBoundary;

    bool operator==(const GrammarPolishRewriteProjection&) const = default;

    // The projection without its first `prefixLength` units; none unless 0 < prefixLength <
    // text.size() and the offsets fit the text.
    static std::optional<GrammarPolishRewriteProjection> droppingPrefix(const QString& text, qsizetype rawUTF16Length,
                                                                        const QList<qsizetype>& offsets,
                                                                        qsizetype prefixLength);
    // The replacement's length in the raw text: the units the projection removed from the
    // selection are added back.
    static std::optional<qsizetype> rawReplacementLength(const QString& replacement,
                                                         const GrammarPolishRewriteProjection& projection);
    static std::optional<qsizetype> rawOffset(const QList<qsizetype>& offsets, qsizetype index);
};

namespace GrammarPolishAttachment {

// The identity for every family but `electron`, whose text loses its invisible scalars, gets line
// feeds for its soft line breaks and, when the editor split an ordered list number over several
// of `runRanges`, loses that number.
GrammarPolishRewriteProjection rewriteProjection(const QString& raw, AccessibilityKit::AXAppFamily family,
                                                 const QList<GrammarPolishUTF16Range>& runRanges = {});

} // namespace GrammarPolishAttachment

} // namespace GrammarPolishKit
