#include "grammar_polish_minimal_edit.h"

#include "grammar_polish_clusters.h"

#include <QList>

#include <algorithm>

namespace GrammarPolishKit::GrammarPolishMinimalEdit {
namespace {

// The characters of a text as boundaries and their canonical keys.
struct Characters
{
    explicit Characters(const QString& text) : bounds(Clusters::boundaries(text))
    {
        keys.reserve(bounds.size() - 1);
        for (qsizetype k = 1; k < bounds.size(); ++k)
            keys.append(Clusters::canonicalKey(QStringView(text).sliced(bounds[k - 1], bounds[k] - bounds[k - 1])));
    }

    qsizetype count() const { return keys.size(); }

    QList<qsizetype> bounds;
    QList<QString> keys;
};

// The character of `bounds` that starts at `at`, or ends at it: its length, 0 when `at` is not
// such a boundary.
qsizetype lengthStartingAt(const QList<qsizetype>& bounds, qsizetype at)
{
    const auto found = std::lower_bound(bounds.begin(), bounds.end(), at);
    if (found == bounds.end() || *found != at || found + 1 == bounds.end())
        return 0;
    return *(found + 1) - at;
}

qsizetype lengthEndingAt(const QList<qsizetype>& bounds, qsizetype at)
{
    const auto found = std::lower_bound(bounds.begin(), bounds.end(), at);
    if (found == bounds.end() || *found != at || found == bounds.begin())
        return 0;
    return at - *(found - 1);
}

} // namespace

Edit edit(const QString& current, const QString& suggestion, bool widenInsertion)
{
    const Characters o(current);
    const Characters r(suggestion);

    qsizetype prefix = 0;
    const qsizetype shorter = std::min(o.count(), r.count());
    while (prefix < shorter && o.keys[prefix] == r.keys[prefix])
        ++prefix;
    qsizetype suffix = 0;
    const qsizetype suffixLimit = shorter - prefix;
    while (suffix < suffixLimit && o.keys[o.count() - 1 - suffix] == r.keys[r.count() - 1 - suffix])
        ++suffix;

    Edit e;
    e.prefixUTF16Length = o.bounds[prefix];
    e.suffixUTF16Length = current.size() - o.bounds[o.count() - suffix];
    e.removedUTF16Length = current.size() - e.prefixUTF16Length - e.suffixUTF16Length;
    const qsizetype insertedStart = r.bounds[prefix];
    e.insertedText = suggestion.sliced(insertedStart, r.bounds[r.count() - suffix] - insertedStart);

    const auto character = [&](qsizetype at, qsizetype length) { return current.sliced(at, length); };

    if (e.removedUTF16Length == 0) {
        if (!widenInsertion || e.insertedText.isEmpty())
            return e;
        if (e.suffixUTF16Length >= 1) {
            const qsizetype length = lengthStartingAt(o.bounds, e.prefixUTF16Length);
            if (length >= 1 && length <= e.suffixUTF16Length) {
                e.insertedText += character(e.prefixUTF16Length, length);
                e.removedUTF16Length = length;
                e.suffixUTF16Length -= length;
            }
        } else if (e.prefixUTF16Length >= 1) {
            const qsizetype length = lengthEndingAt(o.bounds, e.prefixUTF16Length);
            if (length >= 1 && length <= e.prefixUTF16Length) {
                e.prefixUTF16Length -= length;
                e.insertedText.prepend(character(e.prefixUTF16Length, length));
                e.removedUTF16Length = length;
            }
        }
        return e;
    }

    if (!e.insertedText.isEmpty())
        return e;
    if (e.suffixUTF16Length <= 0) {
        const qsizetype length = lengthEndingAt(o.bounds, e.prefixUTF16Length);
        if (length >= 1 && e.prefixUTF16Length >= length) {
            e.prefixUTF16Length -= length;
            e.removedUTF16Length += length;
            e.insertedText = character(e.prefixUTF16Length, length);
        }
    } else {
        const qsizetype at = e.prefixUTF16Length + e.removedUTF16Length;
        const qsizetype length = at < current.size() ? lengthStartingAt(o.bounds, at) : 0;
        if (length >= 1 && length <= e.suffixUTF16Length) {
            e.insertedText = character(at, length);
            e.suffixUTF16Length -= length;
            e.removedUTF16Length += length;
        }
    }
    return e;
}

} // namespace GrammarPolishKit::GrammarPolishMinimalEdit
