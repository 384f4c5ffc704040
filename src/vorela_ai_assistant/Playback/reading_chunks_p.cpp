#include "Playback/reading_chunks_p.h"

namespace vorela::playback {

ReadingChunks::ReadingChunks(fdn::Broadcaster<QString>& propertyChanges, std::function<void()> completed)
    : m_propertyChanges(propertyChanges)
    , m_completed(std::move(completed))
{
}

ReadingChunks::~ReadingChunks()
{
    m_chunkingTask.cancel();
}

void ReadingChunks::set(QList<TextChunk> chunks)
{
    m_chunks = std::move(chunks);
    m_durations.reset(m_chunks.size());
    m_propertyChanges.send(QStringLiteral("textChunks"));
}

void ReadingChunks::start(const QString& text, qint64 maxChunkSize, std::shared_ptr<TextChunking> chunker,
                          std::shared_ptr<fdn::Executor> background, std::weak_ptr<const void> owner,
                          std::function<bool(const QString&)> stillWanted)
{
    cancelPending();
    m_chunker = chunker;
    bool whole = true;
    std::optional<QList<TextChunk>> first = chunker->leadingChunks(text, maxChunkSize, firstChunkSize,
                                                                   leadingChunkCount, whole);
    if (!first) {
        set(chunker->chunkText(text, maxChunkSize, firstChunkSize, false));
        return;
    }
    if (whole) {
        set(std::move(*first));
        return;
    }
    m_pending = true;
    m_pendingChunkSize = maxChunkSize;
    auto body = [self = this, owner, chunker, background, text, maxChunkSize,
                 stillWanted](std::stop_token token) -> QCoro::Task<void> {
        std::shared_ptr<fdn::Executor> home = fdn::Executor::currentShared();
        if (background)
            co_await fdn::resumeOn(*background);
        QList<TextChunk> chunks = chunker->chunkText(text, maxChunkSize, firstChunkSize, false);
        if (token.stop_requested())
            co_return;
        if (background && home)
            co_await fdn::resumeOn(*home);
        // The chunks live in their owner: alive, it holds them.
        const std::shared_ptr<const void> alive = owner.lock();
        if (!alive || token.stop_requested() || !self->m_pending || !stillWanted(text))
            co_return;
        self->complete(std::move(chunks));
    };
    m_chunkingTask = fdn::spawn(std::move(body));
    set(std::move(*first));
}

void ReadingChunks::completeNow(const QString& text)
{
    if (!m_pending || !m_chunker)
        return;
    complete(m_chunker->chunkText(text, m_pendingChunkSize, firstChunkSize, false));
}

void ReadingChunks::cancelPending()
{
    m_chunkingTask.cancel();
    m_pending = false;
}

void ReadingChunks::complete(QList<TextChunk> chunks)
{
    m_chunkingTask.cancel();
    m_pending = false;
    // The first chunks are the same in both lists: what is read and cached stays valid.
    set(std::move(chunks));
    if (m_completed)
        m_completed();
}

} // namespace vorela::playback
