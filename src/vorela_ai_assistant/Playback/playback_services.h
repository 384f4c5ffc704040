// What the playback service uses of its neighbours, as small interfaces the composition root
// fills with the real services and tests with doubles.
#pragma once

#include "Playback/playback_types.h"
#include "Network/network_monitoring.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <utility>

namespace vorela::playback {

// The shared network monitor.
using speech::NetworkMonitoring;

// Product analytics: the one raw event of the on-device language report.
class AnalyticsEventLogging
{
public:
    virtual ~AnalyticsEventLogging() = default;
    virtual void logRawEvent(const QString& name, const std::map<QString, QString>& properties) = 0;
};

// The shared shortcut-to-first-audio measurement; ending one that is not running does nothing.
class LatencyTracking
{
public:
    virtual ~LatencyTracking() = default;
    virtual void complete() = 0;
};

// Cutting a text into chunks and building its word and sentence tables. Sizes are counted in
// user-perceived characters, offsets in UTF-16 code units.
class TextChunking
{
public:
    virtual ~TextChunking() = default;
    virtual QList<TextChunk> chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                                       bool uniformChunks) const = 0;
    virtual QList<TextChunk> chunkBySentences(const QString& text, qint64 maxChunkSize) const = 0;
    // The first `count` chunks chunkText() gives, from no more of the text than they need, and
    // whether they are all of them; nothing from a chunker that cannot tell (it is cut whole).
    virtual std::optional<QList<TextChunk>> leadingChunks(const QString& text, qint64 maxChunkSize,
                                                          qint64 firstChunkSize, bool uniformChunks, qint64 count,
                                                          bool& whole) const
    {
        Q_UNUSED(text);
        Q_UNUSED(maxChunkSize);
        Q_UNUSED(firstChunkSize);
        Q_UNUSED(uniformChunks);
        Q_UNUSED(count);
        whole = true;
        return std::nullopt;
    }
    virtual std::pair<QStringList, QList<WordRange>> tokenizeWords(const QString& text) const = 0;
    virtual QList<SentenceBoundary> sentenceBoundaries(const QString& text) const = 0;
    virtual QList<qint64> sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries,
                                                   const QList<WordRange>& wordRanges) const = 0;
};

// The sentence chunker of the speech engines.
class SentenceTextChunking final : public TextChunking
{
public:
    QList<TextChunk> chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                               bool uniformChunks) const override;
    QList<TextChunk> chunkBySentences(const QString& text, qint64 maxChunkSize) const override;
    std::optional<QList<TextChunk>> leadingChunks(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                                                  bool uniformChunks, qint64 count, bool& whole) const override;
    std::pair<QStringList, QList<WordRange>> tokenizeWords(const QString& text) const override;
    QList<SentenceBoundary> sentenceBoundaries(const QString& text) const override;
    QList<qint64> sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries,
                                           const QList<WordRange>& wordRanges) const override;
};

} // namespace vorela::playback
