#include "Playback/reading_text_p.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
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

// Each character boundary after the text's start, in order: `run(from, to)` for a stretch where
// every position in (from, to] is one, `boundary(at)` for one alone. Runs of characters that
// stand alone are walked directly, in bulk: the boundary finder reads the attributes of all it is
// given at once, a tenth of a second for a long selection.
template<typename Run, typename Boundary>
void forEachBoundary(QStringView text, Run run, Boundary boundary)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        qsizetype end = at;
        while (end + 1 < size && breaksBetween(text, end + 1))
            ++end;
        if (end > at) {
            run(at, end);
            at = end;
            continue;
        }
        if (at + 1 == size) {
            boundary(++at);
            continue;
        }
        if (text[at] == u'\r' && text[at + 1] == u'\n' && (at + 2 == size || breaksBetween(text, at + 2))) {
            at += 2;
            boundary(at);
            continue;
        }
        // A boundary is at `at`; the finder takes what lies up to the next sure one.
        end = at + 2;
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

qint64 countOf(QStringView text)
{
    qint64 count = 0;
    forEachBoundary(
        text, [&count](qsizetype from, qsizetype to) { count += to - from; }, [&count](qsizetype) { ++count; });
    return count;
}

char32_t firstCodePoint(const QString& text, qsizetype at)
{
    return QChar::isHighSurrogate(text.at(at).unicode()) && at + 1 < text.size()
        ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
        : char32_t(text.at(at).unicode());
}

// Where the last character before `end` that begins with whitespace starts, walking back over
// characters that stand alone only; nothing when there is none, and `sure` false when the walk
// met a character it cannot place.
std::optional<qsizetype> lastSpaceStartBefore(QStringView text, qsizetype end, bool& sure)
{
    sure = true;
    for (qsizetype at = end - 1; at >= 0; --at) {
        if (!standsAlone(text[at]) || (at > 0 && !standsAlone(text[at - 1]))) {
            sure = false;
            return std::nullopt;
        }
        const bool starts = at == 0 || !(text[at - 1] == u'\r' && text[at] == u'\n');
        if (starts && text[at].isSpace())
            return at;
    }
    return std::nullopt;
}

} // namespace

qint64 graphemeCount(const QString& text)
{
    return countOf(text);
}

QString capText(const QString& text, qint64 cap, qint64& uncutCount, qint64& keptCount)
{
    qint64 count = 0;
    qsizetype capEnd = text.size();
    forEachBoundary(
        text,
        [&](qsizetype from, qsizetype to) {
        if (count < cap && count + (to - from) >= cap)
            capEnd = from + qsizetype(cap - count);
        count += to - from;
        },
        [&](qsizetype position) {
        if (++count == cap)
            capEnd = position;
    });
    uncutCount = count;
    keptCount = std::min(count, cap);
    if (count <= cap)
        return text;
    // Mostly the whitespace lies a word back among characters of their own.
    bool sure = true;
    if (const std::optional<qsizetype> space = lastSpaceStartBefore(text, capEnd, sure)) {
        keptCount = cap - countOf(QStringView(text).mid(*space, capEnd - *space));
        return text.left(*space);
    }
    if (sure)
        return text.left(capEnd);
    // starts[i] is where character i begins, for i < cap.
    std::vector<qsizetype> starts;
    starts.reserve(std::min<qsizetype>(text.size(), cap + 1));
    starts.push_back(0);
    auto add = [&](qsizetype position) {
        if (qint64(starts.size()) < cap)
            starts.push_back(position);
    };
    forEachBoundary(
        QStringView(text).left(capEnd),
        [&](qsizetype from, qsizetype to) {
        for (qsizetype position = from + 1; position <= to; ++position)
            add(position);
        },
        add);
    for (qsizetype i = qsizetype(cap) - 1; i >= 0; --i) {
        if (QChar::isSpace(firstCodePoint(text, starts[i]))) {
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
