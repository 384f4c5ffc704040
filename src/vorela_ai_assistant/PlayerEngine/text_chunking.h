// Cutting a text into the chunks the speech engines read one at a time, ending at sentence ends
// where possible, and the word and sentence tables that word tracking needs. Pure functions.
//
// Sizes and cut positions count user-perceived characters (grapheme clusters: e + combining
// accent is one, so is CR LF); offsets and ranges count UTF-16 code units, as speech marks do.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vorela::speech {

struct TextChunk
{
    qint64 index = 0;
    // Untrimmed: keeps the spaces and line breaks after its last sentence.
    QString text;
    qint64 globalStartOffset = 0;

    bool operator==(const TextChunk&) const = default;
};

struct SentenceBoundary
{
    // The sentence's first letter or digit, and just past its end.
    qint64 startOffset = 0;
    qint64 endOffset = 0;

    bool operator==(const SentenceBoundary&) const = default;
};

struct WordRange
{
    qint64 location = 0;
    qint64 length = 0;

    bool operator==(const WordRange&) const = default;
};

struct WordTable
{
    QStringList words;
    QList<WordRange> ranges;
};

// How far a window may run over its target: ceil(n / 10).
qint64 chunkAllowance(qint64 size);

// Chunks of at most about `maxChunkSize` characters (the first one `firstChunkSize`, unless
// `uniformChunks`), cut after the last sentence end, else clause break, else space of a window.
QList<TextChunk> chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize, bool uniformChunks);

// The first `count` chunks chunkText gives, read from no more of the text than they need: the
// cost follows the chunks, not the text. `whole` tells whether they are all of the text's chunks
// (a short text is cut whole).
QList<TextChunk> leadingChunks(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize, bool uniformChunks,
                               qint64 count, bool* whole = nullptr);

// The number of the window's characters that go into the chunk: just after its last sentence
// end, else its last clause break, else its last whitespace; `fallback` when it has none.
qint64 findBreakPoint(QStringView window, qint64 fallback);

// Whole sentences packed greedily up to `maxChunkSize` characters; a sentence longer than the
// size plus its allowance is cut by chunkText.
QList<TextChunk> chunkBySentences(const QString& text, qint64 maxChunkSize);

// Runs of characters between whitespace and line breaks, punctuation included.
WordTable tokenizeWords(const QString& text);

QList<SentenceBoundary> sentenceBoundaries(const QString& text);

// For each sentence, the last word starting at or before it; repeats and sentences before the
// first word give nothing.
QList<qint64> sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries, const QList<WordRange>& wordRanges);

} // namespace vorela::speech
