#include "Playback/word_tracking_p.h"

namespace vorela::playback {

namespace {

// The last index whose value is at or before `value`; none when the first is after it.
template<typename List, typename Key>
std::optional<qint64> lastAtOrBefore(const List& list, qint64 value, Key key)
{
    qint64 low = 0;
    qint64 high = list.size() - 1;
    std::optional<qint64> found;
    while (low <= high) {
        const qint64 mid = (low + high) / 2;
        if (key(list.at(mid)) <= value) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

} // namespace

WordTables buildWordTables(const TextChunking& chunker, const QString& text)
{
    auto [words, ranges] = chunker.tokenizeWords(text);
    const QList<SentenceBoundary> boundaries = chunker.sentenceBoundaries(text);
    QList<qint64> firstWords = chunker.sentenceFirstWordIndices(boundaries, ranges);
    return {std::move(words), std::move(ranges), std::move(firstWords)};
}

std::optional<qint64> wordIndexAtOffset(const QList<WordRange>& ranges, qint64 offset)
{
    return lastAtOrBefore(ranges, offset, [](const WordRange& range) { return range.location; });
}

std::optional<qint64> nextSentenceStart(const QList<qint64>& sentenceStarts, qint64 word)
{
    if (sentenceStarts.isEmpty())
        return std::nullopt;
    const std::optional<qint64> i = lastAtOrBefore(sentenceStarts, word, [](qint64 start) { return start; });
    const qint64 j = i ? *i + 1 : 1;
    if (j >= sentenceStarts.size())
        return std::nullopt;
    return sentenceStarts.at(j);
}

std::optional<qint64> previousSentenceStart(const QList<qint64>& sentenceStarts, qint64 word)
{
    if (sentenceStarts.isEmpty())
        return std::nullopt;
    const qint64 i = lastAtOrBefore(sentenceStarts, word, [](qint64 start) { return start; }).value_or(0);
    if (word - sentenceStarts.at(i) <= 2)
        return i == 0 ? 0 : sentenceStarts.at(i - 1);
    return sentenceStarts.at(i);
}

qint64 chunkIndexAtOffset(const QList<TextChunk>& chunks, qint64 offset)
{
    return lastAtOrBefore(chunks, offset, [](const TextChunk& chunk) { return chunk.globalStartOffset; }).value_or(0);
}

} // namespace vorela::playback
