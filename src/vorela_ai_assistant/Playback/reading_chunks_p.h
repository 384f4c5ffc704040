// The chunks of a reading: the first few of a long text cut at once so that its first sound
// waits for nothing, the rest cut behind them off the main thread (or on the spot when something
// needs them all first), and their durations. Main thread.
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

    // `propertyChanges` hears "textChunks" on each change; `completed` is called once the rest of
    // a reading's chunks replaced its first ones.
    ReadingChunks(fdn::Broadcaster<QString>& propertyChanges, std::function<void()> completed);
    ~ReadingChunks();
    ReadingChunks(const ReadingChunks&) = delete;
    ReadingChunks& operator=(const ReadingChunks&) = delete;

    const QList<TextChunk>& chunks() const { return m_chunks; }
    const ChunkDurations& durations() const { return m_durations; }
    // Only the first chunks are known; the rest are being cut.
    bool isPending() const { return m_pending; }

    // The chunks become `chunks`, their durations unknown.
    void set(QList<TextChunk> chunks);
    // A new reading of `text`: its first chunks now, the rest cut on `background` (the calling
    // executor when null) and kept if, back on the calling executor, `owner` lives and
    // `stillWanted(text)`.
    void start(const QString& text, qint64 maxChunkSize, std::shared_ptr<TextChunking> chunker,
               std::shared_ptr<fdn::Executor> background, std::weak_ptr<const void> owner,
               std::function<bool(const QString&)> stillWanted);
    // Cuts the rest of `text` on the spot when it is still being cut.
    void completeNow(const QString& text);
    // The rest being cut is no longer wanted.
    void cancelPending();

private:
    void complete(QList<TextChunk> chunks);

    fdn::Broadcaster<QString>& m_propertyChanges;
    const std::function<void()> m_completed;
    QList<TextChunk> m_chunks;
    ChunkDurations m_durations;
    bool m_pending = false;
    qint64 m_pendingChunkSize = 0;
    std::shared_ptr<TextChunking> m_chunker;
    fdn::TaskHandle<void> m_chunkingTask;
};

} // namespace vorela::playback
