// Positions within a reading: the word a spoken offset is in, the sentence starts a skip goes
// to, the chunk an offset falls in, and the word and sentence tables of a text. Pure functions:
// the tables are built off the main thread.
#pragma once

#include "Playback/playback_services.h"
#include "Playback/playback_types.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vorela::playback {

struct WordTables
{
    QStringList words;
    QList<WordRange> ranges;
    QList<qint64> sentenceFirstWords;
};

WordTables buildWordTables(const TextChunking& chunker, const QString& text);

// The last word starting at or before `offset`; none before the first word.
std::optional<qint64> wordIndexAtOffset(const QList<WordRange>& ranges, qint64 offset);
// The first word of the sentence after the one `word` is in; none from the last sentence.
std::optional<qint64> nextSentenceStart(const QList<qint64>& sentenceStarts, qint64 word);
// The start of `word`'s sentence, or of the one before when `word` is within two words of its
// start; none without sentences.
std::optional<qint64> previousSentenceStart(const QList<qint64>& sentenceStarts, qint64 word);
// The last chunk starting at or before `offset`, the first one before any; `chunks` is not empty.
qint64 chunkIndexAtOffset(const QList<TextChunk>& chunks, qint64 offset);

} // namespace vorela::playback
