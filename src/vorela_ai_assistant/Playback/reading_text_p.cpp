#include "Playback/reading_text_p.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace vorela::playback {

namespace {

// Below U+0300 no character joins another into one user-perceived character (no marks, joiners,
// Hangul, regional indicators; an emoji sequence starts at one but joins what follows): between
// two of them there is always a boundary, but for CR LF.
bool standsAlone(QChar c)
{
    return c.unicode() < 0x300;
}

bool breaksBetween(QStringView text, qsizetype at)
{
    return standsAlone(text[at - 1]) && standsAlone(text[at]) && !(text[at - 1] == u'\r' && text[at] == u'\n');
}

// `boundary` with each character boundary after the text's start, in order. Runs of characters
// that stand alone are walked directly: the boundary finder reads the attributes of all it is
// given at once, a tenth of a second for a long selection.
template<typename Boundary>
void forEachBoundary(QStringView text, Boundary boundary)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        if (at + 1 == size || breaksBetween(text, at + 1)) {
            boundary(++at);
            continue;
        }
        if (text[at] == u'\r' && text[at + 1] == u'\n' && (at + 2 == size || breaksBetween(text, at + 2))) {
            at += 2;
            boundary(at);
            continue;
        }
        // A boundary is at `at`; the finder takes what lies up to the next sure one.
        qsizetype end = at + 2;
        while (end < size && !breaksBetween(text, end))
            ++end;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data() + at, end - at);
        for (qsizetype position = finder.toNextBoundary(); position != -1; position = finder.toNextBoundary()) {
            if (position > 0)
                boundary(at + position);
        }
        at = end;
    }
}

} // namespace

qint64 graphemeCount(const QString& text)
{
    qint64 count = 0;
    forEachBoundary(text, [&count](qsizetype) { ++count; });
    return count;
}

QString capText(const QString& text, qint64 cap, qint64& uncutCount, qint64& keptCount)
{
    std::vector<qsizetype> starts;
    starts.reserve(std::min<qsizetype>(text.size(), cap + 1));
    starts.push_back(0);
    qint64 count = 0;
    qsizetype capEnd = text.size();
    forEachBoundary(text, [&](qsizetype position) {
        ++count;
        if (count <= cap)
            starts.push_back(position);
        if (count == cap)
            capEnd = position;
    });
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
