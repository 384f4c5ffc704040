#include "Playback/reading_text_p.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace vorela::playback {

qint64 graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString capText(const QString& text, qint64 cap, qint64& uncutCount, qint64& keptCount)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> starts;
    starts.reserve(std::min<qsizetype>(text.size(), cap + 1));
    starts.push_back(0);
    qint64 count = 0;
    qsizetype capEnd = text.size();
    qsizetype position;
    while ((position = finder.toNextBoundary()) != -1) {
        ++count;
        if (count <= cap)
            starts.push_back(position);
        if (count == cap)
            capEnd = position;
    }
    uncutCount = count;
    keptCount = std::min(count, cap);
    if (count <= cap)
        return text;
    // starts[i] is where character i begins, for i < cap.
    for (qsizetype i = qsizetype(cap) - 1; i >= 0; --i) {
        const char32_t first = QChar::isHighSurrogate(text.at(starts[i]).unicode()) && starts[i] + 1 < text.size()
            ? QChar::surrogateToUcs4(text.at(starts[i]), text.at(starts[i] + 1))
            : char32_t(text.at(starts[i]).unicode());
        if (QChar::isSpace(first)) {
            keptCount = i;
            return text.left(starts[i]);
        }
    }
    return text.left(capEnd);
}

QString chunkDescription(const TextChunk& chunk)
{
    return QStringLiteral("[%1:%2ch@%3]").arg(chunk.index).arg(graphemeCount(chunk.text)).arg(chunk.globalStartOffset);
}

} // namespace vorela::playback
