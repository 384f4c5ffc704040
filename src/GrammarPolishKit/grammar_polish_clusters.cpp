#include "grammar_polish_clusters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace GrammarPolishKit::Clusters {

QList<qsizetype> boundaries(const QString& text)
{
    QList<qsizetype> result;
    result.reserve(text.size() + 1);
    result.append(0);
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        result.append(at);
    if (result.last() != text.size())
        result.append(text.size());
    return result;
}

QString canonicalKey(QStringView text)
{
    // Below U+0300 nothing decomposes or composes: such text is already in NFC.
    if (std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x300; }))
        return text.toString();
    return text.toString().normalized(QString::NormalizationForm_C);
}

} // namespace GrammarPolishKit::Clusters
