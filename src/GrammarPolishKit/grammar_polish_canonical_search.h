#pragma once
// Search by canonical equivalence over whole user-perceived characters: "é" finds "e" + U+0301
// and the other way round, and a match never starts or ends inside a character. Locations and
// lengths are UTF-16 units of the searched text; a matched length may differ from the needle's.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace GrammarPolishKit {

struct GrammarPolishTextMatch
{
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const GrammarPolishTextMatch&) const = default;
};

class GrammarPolishCanonicalSearch
{
public:
    explicit GrammarPolishCanonicalSearch(QStringView haystack);

    // The first match of `needle` that starts at or after `from`.
    std::optional<GrammarPolishTextMatch> find(QStringView needle, qsizetype from) const;

    // The match nearest to `location` (the earlier one on a tie); `location` may lie anywhere.
    std::optional<GrammarPolishTextMatch> nearest(QStringView needle, qsizetype location) const;

private:
    // The decomposed text; for each of its positions the haystack offset, or -1 inside a character.
    QString decomposed_;
    QList<qsizetype> offsets_;
    // The haystack's character boundaries, ascending, and where each starts in the decomposed text.
    QList<qsizetype> boundaries_;
    QList<qsizetype> decomposedAt_;
    qsizetype size_ = 0;
};

} // namespace GrammarPolishKit
