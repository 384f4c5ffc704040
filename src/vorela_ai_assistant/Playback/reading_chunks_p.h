// The chunks of a reading: the first few of a long text (or, for a reading taken up again at an
// offset, those up to it and a few after) cut at once so that its next sound waits for nothing,
// the rest cut behind them off the main thread (or on the spot when something needs them all
// first), and their durations. Main thread.
#pragma once

#include "Playback/playback_clock_p.h"
#include "Playback/playback_services.h"
#include "Playback/playback_types.h"

#include "Foundation/executor.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QList>

#include <functional>
#include <memory>

namespace vorela::playback {

class ReadingChunks
{
public:
    // A reading's first chunk, in characters, and how many chunks are cut before the rest.
    static constexpr qint64 firstChunkSize = 100;
    static constexpr int leadingChunkCount = 3;

    // How a text is cut, as TextChunking::chunkText takes it.
    struct Cut
    {
        qint64 maxChunkSize = 0;
        qint64 firstChunkSize = 0;
        bool uniformChunks = false;
    };
    // Where the rest is cut and whether it is still wanted once back on the calling executor: while
    // `owner` lives and `stillWanted(text)`.
    struct Behind
    {
        std::shared_ptr<TextChunking> chunker;
        // The calling executor when null.
        std::shared_ptr<fdn::Executor> background;
        std::weak_ptr<const void> owner;
        std::function<bool(const QString&)> stillWanted;
    };

    // `propertyChanges` hears "textChunks" on each change; `counted` is called with the number of
    // a reading's first cut once its rest is cut, unless start() found them all at once.
    ReadingChunks(fdn::Broadcaster<QString>& propertyChanges, std::function<void(qint64)> counted);
    ~ReadingChunks();
    ReadingChunks(const ReadingChunks&) = delete;
    ReadingChunks& operator=(const ReadingChunks&) = delete;

    const QList<TextChunk>& chunks() const { return m_chunks; }
    const ChunkDurations& durations() const { return m_durations; }
    // Only the first chunks are known; the rest are being cut.
    bool isPending() const { return m_pending; }

    // The chunks become `chunks`, their durations unknown. A first cut's number still being
    // counted is still told.
    void set(QList<TextChunk> chunks);
    // A new reading of `text`: its chunks through the one that holds `throughOffset` and the two
    // after it now, the rest behind. Whatever an earlier reading still cut is dropped.
    void start(const QString& text, Cut cut, qint64 throughOffset, Behind behind);
    // The same reading's chunks are replaced (another engine's sizes): a first cut still going on
    // is kept for its number only, any other rest is dropped.
    void supersede();
    // The same reading cut anew from `throughOffset`: supersede(), then as start().
    void restart(const QString& text, Cut cut, qint64 throughOffset, Behind behind);
    // Cuts the rest of `text` on the spot when it is still being cut, and counts its first cut.
    void completeNow(const QString& text);
    // The rest being cut and the first cut's number are no longer wanted.
    void cancelPending();

private:
    void begin(const QString& text, Cut cut, qint64 throughOffset, Behind behind, bool counts);
    // The rest of the current cut replaces its first chunks.
    void complete(QList<TextChunk> chunks);
    void dropRest();

    fdn::Broadcaster<QString>& m_propertyChanges;
    const std::function<void(qint64)> m_counted;
    QList<TextChunk> m_chunks;
    ChunkDurations m_durations;
    std::shared_ptr<TextChunking> m_chunker;
    // The rest of the chunks in use, being cut; whether they are the reading's first cut.
    bool m_pending = false;
    bool m_pendingCounts = false;
    Cut m_pendingCut;
    fdn::TaskHandle<void> m_chunkingTask;
    // A first cut replaced before its rest came: still cut, for its number.
    bool m_counting = false;
    Cut m_countingCut;
    fdn::TaskHandle<void> m_countingTask;
};

} // namespace vorela::playback
