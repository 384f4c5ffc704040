#include "Playback/chunk_prefetch_p.h"

#include "Playback/playback_log_p.h"
#include "Playback/reading_text_p.h"

#include "Foundation/attempt.h"

namespace vorela::playback {

ChunkPrefetcher::~ChunkPrefetcher()
{
    for (auto& [index, task] : m_tasks)
        task.cancel();
    for (auto& [id, waiter] : m_firstChunkWaiters)
        waiter.finish();
}

void ChunkPrefetcher::debug(const std::function<QString()>& message) const
{
    pipelineDebug(m_log, message);
}

QList<qint64> ChunkPrefetcher::prefetchingChunks() const
{
    QList<qint64> indices;
    for (const auto& [index, task] : m_tasks)
        indices.append(index);
    return indices;
}

void ChunkPrefetcher::start(std::weak_ptr<PrefetchHost> host, TextChunk chunk,
                            std::shared_ptr<speech::AudioPlayerEngine> engine, VoiceRef voice, qint64 generation)
{
    const qint64 index = chunk.index;
    debug([&]() -> QString {
        return QStringLiteral("prefetch chunk[%1] started (%2ch)").arg(index).arg(graphemeCount(chunk.text));
    });
    auto body = [host, chunk, engine, voice, generation](std::stop_token token) -> QCoro::Task<void> {
        return run(host, chunk, engine, voice, generation, std::move(token));
    };
    m_tasks[index] = fdn::spawn(std::move(body));
}

void ChunkPrefetcher::cancelAll()
{
    if (!m_tasks.empty()) {
        debug([&]() -> QString {
            QStringList indices;
            for (const auto& [index, task] : m_tasks)
                indices.append(QString::number(index));
            return QStringLiteral("cancelling %1 prefetch tasks: [%2]")
                .arg(m_tasks.size())
                .arg(indices.join(QStringLiteral(", ")));
        });
    }
    for (auto& [index, task] : m_tasks)
        task.cancel();
    m_tasks.clear();
}

void ChunkPrefetcher::resumeWaiters()
{
    auto waiters = std::exchange(m_firstChunkWaiters, {});
    for (auto& [id, waiter] : waiters)
        waiter.finish();
}

QCoro::Task<void> ChunkPrefetcher::run(std::weak_ptr<PrefetchHost> weak, TextChunk chunk,
                                       std::shared_ptr<speech::AudioPlayerEngine> engine, VoiceRef voice,
                                       qint64 generation, std::stop_token token)
{
    // The frame keeps the host only between suspensions: the host owns this task, so a strong
    // hold across an await would keep both alive forever.
    std::shared_ptr<PrefetchHost> self = weak.lock();
    if (!self)
        co_return;
    const qint64 i = chunk.index;
    if (self->readingState() != AudioState::playing && generation == self->prefetchGeneration()) {
        ChunkPrefetcher& prefetcher = self->prefetcher();
        prefetcher.debug(
            [i]() -> QString { return QStringLiteral("prefetch chunk[%1] waiting for first chunk...").arg(i); });
        auto [stream, continuation] = fdn::makeStream<std::monostate>();
        const QUuid id = QUuid::createUuid();
        prefetcher.m_firstChunkWaiters.emplace(id, continuation);
        auto timeout = [weak, id]() {
            if (auto host = weak.lock()) {
                auto& waiters = host->prefetcher().m_firstChunkWaiters;
                auto entry = waiters.find(id);
                if (entry != waiters.end()) {
                    auto waiter = entry->second;
                    waiters.erase(entry);
                    waiter.finish();
                }
            }
        };
        fdn::TaskHandle<void> timer = prefetcher.m_clock.after(prefetcher.m_firstChunkWaitTimeout, timeout);
        self.reset();
        co_await stream.next();
        timer.cancel();
        self = weak.lock();
        if (!self)
            co_return;
        self->prefetcher().debug([&]() -> QString {
            return QStringLiteral("prefetch chunk[%1] wait done, state=%2")
                .arg(i)
                .arg(audioStateName(self->readingState()));
        });
    }
    const auto finish = [&self, i, &token]() {
        // Only this very task's registration is removed; a newer one for the index stays.
        auto& tasks = self->prefetcher().m_tasks;
        auto entry = tasks.find(i);
        if (entry != tasks.end() && entry->second.stopToken() == token)
            tasks.erase(entry);
    };
    if (token.stop_requested() || generation != self->prefetchGeneration()) {
        finish();
        co_return;
    }
    self->prefetcher().debug(
        [i]() -> QString { return QStringLiteral("prefetch chunk[%1] calling buildCache...").arg(i); });
    const speech::SynthesisContext context = self->prefetchContext(i);
    std::optional<speech::AudioPlayerEngine::ChunkAudioCache> result;
    self.reset();
    auto buildCacheCall = [&] { return engine->buildCache(chunk.text, voice, context); };
    auto buildCacheAttempt = co_await fdn::attempt(buildCacheCall);
    std::move(buildCacheAttempt).into(result);
    self = weak.lock();
    if (!self)
        co_return;
    if (!result) {
        finish();
        co_return;
    }
    if (token.stop_requested() || generation != self->prefetchGeneration()) {
        self->prefetcher().debug(
            [i]() -> QString { return QStringLiteral("prefetch chunk[%1] CANCELLED or stale").arg(i); });
        finish();
        co_return;
    }
    self->prefetcher().debug([&]() -> QString {
        return QStringLiteral("prefetch chunk[%1] DONE (%2 segs, %3s)")
            .arg(i)
            .arg(result->segments.size())
            .arg(QString::asprintf("%.1f", result->totalDuration()));
    });
    self->prefetched(chunk, *engine, voice, *result);
    finish();
}

} // namespace vorela::playback
