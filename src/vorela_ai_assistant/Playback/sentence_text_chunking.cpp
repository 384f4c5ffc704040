#include "Playback/playback_services.h"

#include "PlayerEngine/text_chunking.h"

namespace vorela::playback {

QList<TextChunk> SentenceTextChunking::chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                                                 bool uniformChunks) const
{
    return speech::chunkText(text, maxChunkSize, firstChunkSize, uniformChunks);
}

QList<TextChunk> SentenceTextChunking::chunkBySentences(const QString& text, qint64 maxChunkSize) const
{
    return speech::chunkBySentences(text, maxChunkSize);
}

std::optional<QList<TextChunk>> SentenceTextChunking::leadingChunks(const QString& text, qint64 maxChunkSize,
                                                                    qint64 firstChunkSize, bool uniformChunks,
                                                                    qint64 count, bool& whole) const
{
    return speech::leadingChunks(text, maxChunkSize, firstChunkSize, uniformChunks, count, &whole);
}

std::pair<QStringList, QList<WordRange>> SentenceTextChunking::tokenizeWords(const QString& text) const
{
    speech::WordTable table = speech::tokenizeWords(text);
    return {std::move(table.words), std::move(table.ranges)};
}

QList<SentenceBoundary> SentenceTextChunking::sentenceBoundaries(const QString& text) const
{
    return speech::sentenceBoundaries(text);
}

QList<qint64> SentenceTextChunking::sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries,
                                                             const QList<WordRange>& wordRanges) const
{
    return speech::sentenceFirstWordIndices(boundaries, wordRanges);
}

} // namespace vorela::playback
