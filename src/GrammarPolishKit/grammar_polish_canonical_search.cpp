#include "grammar_polish_canonical_search.h"

#include "grammar_polish_clusters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace GrammarPolishKit {
namespace {

QString decomposed(QStringView text)
{
    // Below U+00C0 nothing decomposes.
    if (std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0xC0; }))
        return text.toString();
    return text.toString().normalized(QString::NormalizationForm_D);
}

} // namespace

GrammarPolishCanonicalSearch::GrammarPolishCanonicalSearch(QStringView haystack) : size_(haystack.size())
{
    // Characters are decomposed one by one: canonical reordering never crosses a character.
    const QString text = haystack.toString();
    const QList<qsizetype> bounds = Clusters::boundaries(text);
    boundaries_ = bounds;
    decomposedAt_.reserve(bounds.size());
    decomposed_.reserve(text.size());
    offsets_.reserve(text.size() + 1);
    for (qsizetype k = 1; k < bounds.size(); ++k) {
        const QString character = decomposed(QStringView(text).sliced(bounds[k - 1], bounds[k] - bounds[k - 1]));
        decomposedAt_.append(decomposed_.size());
        offsets_.append(bounds[k - 1]);
        for (qsizetype i = 1; i < character.size(); ++i)
            offsets_.append(-1);
        decomposed_ += character;
    }
    decomposedAt_.append(decomposed_.size());
    offsets_.append(text.size());
}

std::optional<GrammarPolishTextMatch> GrammarPolishCanonicalSearch::find(QStringView needle, qsizetype from) const
{
    if (needle.isEmpty())
        return std::nullopt;
    const QString key = decomposed(needle);
    // The first decomposed position at or after `from`.
    const auto boundary = std::lower_bound(boundaries_.begin(), boundaries_.end(), from);
    if (boundary == boundaries_.end())
        return std::nullopt;
    qsizetype at = decomposedAt_[boundary - boundaries_.begin()];
    for (;;) {
        at = QStringView(decomposed_).indexOf(key, at);
        if (at < 0)
            return std::nullopt;
        const qsizetype end = at + key.size();
        if (offsets_[at] >= 0 && offsets_[end] >= 0)
            return GrammarPolishTextMatch{offsets_[at], offsets_[end] - offsets_[at]};
        ++at;
    }
}

std::optional<GrammarPolishTextMatch> GrammarPolishCanonicalSearch::nearest(QStringView needle,
                                                                            qsizetype location) const
{
    // Outside the text, the nearest match is the one nearest to its edge.
    const qsizetype hint = std::clamp<qsizetype>(location, 0, size_);
    std::optional<GrammarPolishTextMatch> current = find(needle, 0);
    while (current && current->location < hint) {
        const std::optional<GrammarPolishTextMatch> next = find(needle, current->location + 1);
        if (!next || std::abs(next->location - hint) >= std::abs(current->location - hint))
            break;
        current = next;
    }
    return current;
}

} // namespace GrammarPolishKit
