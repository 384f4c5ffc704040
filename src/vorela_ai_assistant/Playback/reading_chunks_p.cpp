#include "Playback/reading_chunks_p.h"

#include "Playback/word_tracking_p.h"

namespace vorela::playback {

ReadingChunks::ReadingChunks(fdn::Broadcaster<QString>& propertyChanges, std::function<void(qint64)> counted)
    : m_propertyChanges(propertyChanges)
    , m_counted(std::move(counted))
{
}

ReadingChunks::~ReadingChunks()
{
    cancelPending();
}

void ReadingChunks::set(QList<TextChunk> chunks)
{
    m_chunks = std::move(chunks);
    m_durations.reset(m_chunks.size());
    m_propertyChanges.send(QStringLiteral("textChunks"));
}

void ReadingChunks::start(const QString& text, Cut cut, qint64 throughOffset, Behind behind)
{
    cancelPending();
    begin(text, cut, throughOffset, std::move(behind), true);
}

void ReadingChunks::supersede()
{
    if (m_pending && m_pendingCounts) {
        // The task goes on; what it brings back is only counted now.
        m_countingTask = std::exchange(m_chunkingTask, {});
        m_countingCut = m_pendingCut;
        m_counting = true;
        m_pending = false;
    }
    dropRest();
}

void ReadingChunks::restart(const QString& text, Cut cut, qint64 throughOffset, Behind behind)
{
    supersede();
    begin(text, cut, throughOffset, std::move(behind), false);
}

void ReadingChunks::begin(const QString& text, Cut cut, qint64 throughOffset, Behind behind, bool counts)
{
    m_chunker = behind.chunker;
    bool whole = true;
    std::optional<QList<TextChunk>> first;
    // Twice as many each round: the cost follows the offset, not the text.
    for (qint64 count = leadingChunkCount;; count *= 2) {
        first = m_chunker->leadingChunks(text, cut.maxChunkSize, cut.firstChunkSize, cut.uniformChunks, count, whole);
        if (!first || whole || chunkIndexAtOffset(*first, throughOffset) + leadingChunkCount <= first->size())
            break;
    }
    if (!first) {
        set(m_chunker->chunkText(text, cut.maxChunkSize, cut.firstChunkSize, cut.uniformChunks));
        return;
    }
    if (whole) {
        set(std::move(*first));
        return;
    }
    m_pending = true;
    m_pendingCounts = counts;
    m_pendingCut = cut;
    auto body = [self = this, behind, text, cut](std::stop_token token) -> QCoro::Task<void> {
        std::shared_ptr<fdn::Executor> home = fdn::Executor::currentShared();
        if (behind.background)
            co_await fdn::resumeOn(*behind.background);
        QList<TextChunk> chunks = behind.chunker->chunkText(text, cut.maxChunkSize, cut.firstChunkSize,
                                                            cut.uniformChunks);
        if (token.stop_requested())
            co_return;
        if (behind.background && home)
            co_await fdn::resumeOn(*home);
        // The chunks live in their owner: alive, it holds them.
        const std::shared_ptr<const void> alive = behind.owner.lock();
        if (!alive || token.stop_requested() || !behind.stillWanted(text))
            co_return;
        // Replaced by a restart meanwhile, this task cut the first chunks' rest: only their number
        // is told.
        if (self->m_counting && self->m_countingTask.stopToken() == token) {
            self->m_counting = false;
            if (self->m_counted)
                self->m_counted(chunks.size());
        } else if (self->m_pending) {
            self->complete(std::move(chunks));
        }
    };
    m_chunkingTask = fdn::spawn(std::move(body));
    set(std::move(*first));
}

void ReadingChunks::completeNow(const QString& text)
{
    if (m_pending && m_chunker)
        complete(m_chunker->chunkText(text, m_pendingCut.maxChunkSize, m_pendingCut.firstChunkSize,
                                      m_pendingCut.uniformChunks));
    if (m_counting && m_chunker) {
        m_countingTask.cancel();
        m_counting = false;
        const qint64 count = m_chunker
                                 ->chunkText(text, m_countingCut.maxChunkSize, m_countingCut.firstChunkSize,
                                             m_countingCut.uniformChunks)
                                 .size();
        if (m_counted)
            m_counted(count);
    }
}

void ReadingChunks::cancelPending()
{
    dropRest();
    m_countingTask.cancel();
    m_counting = false;
}

void ReadingChunks::dropRest()
{
    m_chunkingTask.cancel();
    m_pending = false;
}

void ReadingChunks::complete(QList<TextChunk> chunks)
{
    const bool counts = m_pendingCounts;
    dropRest();
    // The first chunks are the same in both lists: what is read and cached stays valid.
    set(std::move(chunks));
    if (counts && m_counted)
        m_counted(m_chunks.size());
}

} // namespace vorela::playback
