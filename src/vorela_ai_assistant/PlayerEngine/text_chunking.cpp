#include "PlayerEngine/text_chunking.h"

#include "Foundation/user_perceived_characters.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorela::speech {
namespace {

// The first code point at `at`, and how many UTF-16 units it takes.
std::pair<char32_t, int> scalarAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(at + 1)), 2};
    return {char32_t(c.unicode()), 1};
}

// Trimming and word splitting: general category Z, tab, line feed to carriage return, U+0085.
bool isWhitespaceOrNewline(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85;
    }
}

bool isBlank(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = scalarAt(text, i);
        if (!isWhitespaceOrNewline(c))
            return false;
        i += length;
    }
    return true;
}

bool isLetterOrDigit(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

// Starts of the characters (grapheme clusters) of `text`, and its size last.
QList<qsizetype> characterBounds(QStringView text,
                                 QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme)
{
    QList<qsizetype> bounds{0};
    if (text.isEmpty())
        return bounds;
    QTextBoundaryFinder finder(type, text.data(), text.size());
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        if (at > bounds.last())
            bounds.append(at);
    }
    if (bounds.last() != text.size())
        bounds.append(text.size());
    return bounds;
}

bool isSentenceEnd(QStringView character)
{
    return character == u"." || character == u"!" || character == u"?" || character == u"\n";
}

bool isClauseBreak(QStringView character)
{
    return character == u"," || character == u";" || character == u":" || character == u"\u2014"
        || character == u"\u2013" || character == u")";
}

bool isWhitespaceCharacter(QStringView character)
{
    return !character.isEmpty() && QChar::isSpace(scalarAt(character, 0).first);
}

// findBreakPoint over `count` characters of `text` from character `first`.
qint64 breakPointIn(QStringView text, const QList<qsizetype>& bounds, qint64 first, qint64 count, qint64 fallback)
{
    qint64 sentenceEnd = -1, clauseBreak = -1, whitespace = -1;
    for (qint64 k = count - 1; k >= 0; --k) {
        const qsizetype from = bounds.at(first + k);
        const QStringView character = text.sliced(from, bounds.at(first + k + 1) - from);
        if (sentenceEnd < 0 && isSentenceEnd(character))
            sentenceEnd = k + 1;
        if (clauseBreak < 0 && isClauseBreak(character))
            clauseBreak = k + 1;
        if (whitespace < 0 && isWhitespaceCharacter(character))
            whitespace = k + 1;
        if (sentenceEnd >= 0 && clauseBreak >= 0 && whitespace >= 0)
            break;
    }
    if (sentenceEnd >= 0)
        return sentenceEnd;
    if (clauseBreak >= 0)
        return clauseBreak;
    if (whitespace >= 0)
        return whitespace;
    return fallback;
}

struct Sentence
{
    QString text;
    qint64 offset = 0;
};

QList<Sentence> sentencesOf(const QString& text)
{
    const QList<qsizetype> bounds = characterBounds(text, QTextBoundaryFinder::Sentence);
    QList<Sentence> sentences;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i)
        sentences.append(Sentence{text.sliced(bounds.at(i), bounds.at(i + 1) - bounds.at(i)), bounds.at(i)});
    return sentences;
}

qint64 characterCount(QStringView text)
{
    return fdn::userPerceivedCharacterCount(text);
}

void appendChunk(QList<TextChunk>& chunks, const QString& text, qint64 offset)
{
    if (isBlank(text))
        return;
    chunks.append(TextChunk{chunks.size(), text, offset});
}

} // namespace

qint64 chunkAllowance(qint64 size)
{
    return qint64(std::ceil(double(size) * 0.1));
}

qint64 findBreakPoint(QStringView window, qint64 fallback)
{
    const QList<qsizetype> bounds = characterBounds(window);
    return breakPointIn(window, bounds, 0, bounds.size() - 1, fallback);
}

namespace {

// The chunks chunkText cuts from `text` of `total` characters, given its character bounds; stops
// after `wanted` chunks, or before a cut would look past character `known`.
QList<TextChunk> cutChunks(QStringView text, const QList<qsizetype>& bounds, qint64 total, qint64 maxChunkSize,
                           qint64 firstSize, bool uniformChunks, qint64 wanted, qint64 known)
{
    const qint64 reach = maxChunkSize + chunkAllowance(maxChunkSize);
    QList<TextChunk> chunks;
    qint64 start = 0;
    qint64 offset = 0;
    while (start < total && chunks.size() < wanted && start + reach <= known) {
        const qint64 remaining = total - start;
        const qint64 target = chunks.isEmpty() ? firstSize : maxChunkSize;
        qint64 cut = remaining;
        if (target < remaining) {
            qint64 window = std::min(remaining, target + chunkAllowance(target));
            cut = breakPointIn(text, bounds, start, window, window);
            if (!uniformChunks && chunks.isEmpty() && cut <= 39) {
                window = std::min(remaining, reach);
                cut = breakPointIn(text, bounds, start, window, window);
            }
        }
        const QString piece = text.sliced(bounds.at(start), bounds.at(start + cut) - bounds.at(start)).toString();
        appendChunk(chunks, piece, offset);
        offset += piece.size();
        start += cut;
    }
    return chunks;
}

} // namespace

QList<TextChunk> chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize, bool uniformChunks)
{
    if (text.isEmpty() || maxChunkSize <= 0)
        return {};
    const qint64 firstSize = uniformChunks || firstChunkSize >= maxChunkSize ? maxChunkSize : firstChunkSize;
    const QList<qsizetype> bounds = characterBounds(text);
    const qint64 total = bounds.size() - 1;
    if (firstSize + chunkAllowance(firstSize) >= total || (maxChunkSize >= total && total - firstSize <= 39)) {
        if (isBlank(text))
            return {};
        return {TextChunk{0, text, 0}};
    }
    return cutChunks(text, bounds, total, maxChunkSize, firstSize, uniformChunks, std::numeric_limits<qint64>::max(),
                     std::numeric_limits<qint64>::max());
}

QList<TextChunk> leadingChunks(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize, bool uniformChunks,
                               qint64 count, bool* whole)
{
    if (whole)
        *whole = true;
    if (text.isEmpty() || maxChunkSize <= 0 || count <= 0)
        return chunkText(text, maxChunkSize, firstChunkSize, uniformChunks);
    const qint64 firstSize = uniformChunks || firstChunkSize >= maxChunkSize ? maxChunkSize : firstChunkSize;
    const qint64 reach = maxChunkSize + chunkAllowance(maxChunkSize);
    // A character is at least one code unit: start with twice what the chunks could span.
    qsizetype length = qsizetype(std::min<qint64>(text.size(), 2 * (count * reach + 2)));
    while (length < text.size()) {
        // Never between the two halves of a surrogate pair.
        if (text.at(length - 1).isHighSurrogate())
            ++length;
        const QStringView prefix = QStringView(text).first(length);
        const QList<qsizetype> bounds = characterBounds(prefix);
        // A character's start depends only on what comes before it and on itself: only the last
        // character of the prefix may go on past it. One more is left out to be safe.
        const qint64 known = bounds.size() - 3;
        // Longer than one chunk's reach: the whole text is cut, and each cut looks at `known` only.
        if (known > reach) {
            QList<TextChunk> chunks = cutChunks(prefix, bounds, known + 1, maxChunkSize, firstSize, uniformChunks,
                                                count, known);
            if (chunks.size() >= count) {
                if (whole)
                    *whole = false;
                return chunks;
            }
        }
        length = length > text.size() / 2 ? text.size() : length * 2;
    }
    return chunkText(text, maxChunkSize, firstChunkSize, uniformChunks);
}

QList<TextChunk> chunkBySentences(const QString& text, qint64 maxChunkSize)
{
    if (text.isEmpty())
        return {};
    const qint64 limit = maxChunkSize + chunkAllowance(maxChunkSize);
    const QList<Sentence> sentences = sentencesOf(text);
    if (sentences.isEmpty()) {
        if (isBlank(text))
            return {};
        return {TextChunk{0, text, 0}};
    }
    QList<TextChunk> chunks;
    QString current;
    qint64 currentCount = 0;
    qint64 currentStart = 0;
    for (const Sentence& sentence : sentences) {
        if (current.isEmpty())
            currentStart = sentence.offset;
        const qint64 count = characterCount(sentence.text);
        if (currentCount + count <= maxChunkSize) {
            current += sentence.text;
            currentCount += count;
            continue;
        }
        appendChunk(chunks, current, currentStart);
        current.clear();
        currentCount = 0;
        if (count > limit) {
            for (const TextChunk& piece : chunkText(sentence.text, maxChunkSize, 0, true))
                chunks.append(TextChunk{chunks.size(), piece.text, sentence.offset + piece.globalStartOffset});
        } else {
            current = sentence.text;
            currentCount = count;
            currentStart = sentence.offset;
        }
    }
    appendChunk(chunks, current, currentStart);
    return chunks;
}

WordTable tokenizeWords(const QString& text)
{
    WordTable table;
    qsizetype wordStart = -1;
    auto close = [&](qsizetype end) {
        if (wordStart < 0)
            return;
        table.words.append(text.sliced(wordStart, end - wordStart));
        table.ranges.append(WordRange{wordStart, end - wordStart});
        wordStart = -1;
    };
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = scalarAt(text, i);
        if (isWhitespaceOrNewline(c))
            close(i);
        else if (wordStart < 0)
            wordStart = i;
        i += length;
    }
    close(text.size());
    return table;
}

QList<SentenceBoundary> sentenceBoundaries(const QString& text)
{
    QList<SentenceBoundary> boundaries;
    for (const Sentence& sentence : sentencesOf(text)) {
        const QList<qsizetype> bounds = characterBounds(sentence.text);
        for (qsizetype k = 0; k + 1 < bounds.size(); ++k) {
            if (isLetterOrDigit(scalarAt(sentence.text, bounds.at(k)).first)) {
                boundaries.append(
                    SentenceBoundary{sentence.offset + bounds.at(k), sentence.offset + sentence.text.size()});
                break;
            }
        }
    }
    return boundaries;
}

QList<qint64> sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries, const QList<WordRange>& wordRanges)
{
    QList<qint64> indices;
    if (boundaries.isEmpty() || wordRanges.isEmpty())
        return indices;
    for (const SentenceBoundary& boundary : boundaries) {
        qint64 low = 0;
        qint64 high = wordRanges.size() - 1;
        qint64 found = -1;
        while (low <= high) {
            const qint64 middle = (low + high) / 2;
            if (wordRanges.at(middle).location <= boundary.startOffset) {
                found = middle;
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        if (found < 0 || (!indices.isEmpty() && indices.last() == found))
            continue;
        indices.append(found);
    }
    return indices;
}

} // namespace vorela::speech
