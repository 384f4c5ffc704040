// Prefetch of the chunks ahead of the one playing: one main-thread task per chunk that waits
// until the first chunk sounds (or a time-out), asks the engine for the chunk's audio and hands it
// to its host. Each task holds the host only between suspensions and drops a stale result.
#pragma once

#include "Playback/playback_types.h"

#include "PlayerEngine/audio_player_engine.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QUuid>

#include <map>
#include <memory>

namespace vorela::playback {

class ChunkPrefetcher;

// What a prefetch needs of the playback it runs for.
class PrefetchHost
{
public:
    virtual ~PrefetchHost() = default;
    virtual ChunkPrefetcher& prefetcher() = 0;
    // A prefetch waits for the first chunk unless the reading plays.
    virtual AudioState readingState() const = 0;
    // Changes whenever what was asked for is no longer wanted.
    virtual qint64 prefetchGeneration() const = 0;
    virtual speech::SynthesisContext prefetchContext(qint64 index) const = 0;
    // A current result: `engine` made `audio` of `chunk` in `voice`.
    virtual void prefetched(const TextChunk& chunk, speech::AudioPlayerEngine& engine, const VoiceRef& voice,
                            const speech::AudioPlayerEngine::ChunkAudioCache& audio) = 0;
};

class ChunkPrefetcher
{
public:
    explicit ChunkPrefetcher(fdn::Duration firstChunkWaitTimeout, fdn::Clock& clock = fdn::defaultClock())
        : m_firstChunkWaitTimeout(firstChunkWaitTimeout)
        , m_clock(clock)
    {
    }
    ~ChunkPrefetcher();

    bool isPrefetching(qint64 index) const { return m_tasks.contains(index); }
    QList<qint64> prefetchingChunks() const;
    void start(std::weak_ptr<PrefetchHost> host, TextChunk chunk, std::shared_ptr<speech::AudioPlayerEngine> engine,
               VoiceRef voice, qint64 generation);
    void cancelAll();
    // The first chunk sounds, or the playback ended: the waiting prefetches go on.
    void resumeWaiters();

private:
    static QCoro::Task<void> run(std::weak_ptr<PrefetchHost> weak, TextChunk chunk,
                                 std::shared_ptr<speech::AudioPlayerEngine> engine, VoiceRef voice, qint64 generation,
                                 std::stop_token token);
    void debug(const std::function<QString()>& message) const;

    fdn::Duration m_firstChunkWaitTimeout;
    fdn::Clock& m_clock;
    std::map<qint64, fdn::TaskHandle<void>> m_tasks;
    std::map<QUuid, fdn::StreamContinuation<std::monostate>> m_firstChunkWaiters;
    fdn::Logger m_log{QStringLiteral("AudioService.Pipeline")};
};

} // namespace vorela::playback
