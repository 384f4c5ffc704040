#pragma once
// The word diff between the selected text and the rewrite, for the suggestion card's inline
// marks. Works on tokens (runs of word characters, of white space, of punctuation), so a changed
// word shows as one deleted word followed by one inserted word. Pure, any thread, never fails.

#include <QList>
#include <QString>

#include <optional>

namespace GrammarPolishKit {

enum class GrammarPolishDiffSegmentKind { unchanged, deleted, inserted };

struct GrammarPolishDiffSegment
{
    GrammarPolishDiffSegmentKind kind = GrammarPolishDiffSegmentKind::unchanged;
    QString text;

    // Texts compare by canonical equivalence.
    bool operator==(const GrammarPolishDiffSegment& other) const;
};

namespace GrammarPolishDiff {

// Beyond this many token pairs the table would grow too large: the suggestion is shown unmarked.
inline constexpr qint64 maxTokenPairs = 1'000'000;

// Segments in order: unchanged and deleted ones read back the source, unchanged and inserted ones
// the suggestion, and no two neighbours share a kind. Equal texts, an empty side or more than
// `maxTokenPairs` token pairs give one unchanged segment (the source when equal, else the
// suggestion).
QList<GrammarPolishDiffSegment> segments(const QString& source, const QString& suggestion);

// A stretch both texts share unit by unit, where a rewrite can be laid over the source's markup.
struct KeptStretch
{
    qsizetype source = 0;
    qsizetype rewrite = 0;
    qsizetype length = 0;
};

// The unchanged segments that also read the same unit by unit (the diff compares canonically), in
// order; none when the segments do not cover both texts (past `maxTokenPairs`).
std::optional<QList<KeptStretch>> keptStretches(const QString& source, const QString& rewrite);

} // namespace GrammarPolishDiff
} // namespace GrammarPolishKit
