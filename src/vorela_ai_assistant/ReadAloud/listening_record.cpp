#include "ReadAloud/listening_record.h"

#include "ReadAloud/headless_interactor.h"

#include "Foundation/task.h"

#include <algorithm>

namespace vorela::readaloud {

ListeningRecord::ListeningRecord(fdn::Clock& clock, std::weak_ptr<ReadAloudNeighbours> neighbours,
                                 std::function<float()> rate)
    : m_clock(clock)
    , m_neighbours(std::move(neighbours))
    , m_rate(std::move(rate))
{
}

void ListeningRecord::begin(QUuid sessionId, QString text)
{
    m_sessionId = sessionId;
    m_text = std::move(text);
    m_stored = false;
    m_playingStart.reset();
    m_playedSeconds = 0;
    m_speedSecondsProduct = 0;
    m_spokenOffset = 0;
}

void ListeningRecord::markStored(QUuid sessionId)
{
    if (m_sessionId == sessionId)
        m_stored = true;
}

void ListeningRecord::forgetText(const QString& text)
{
    if (m_text && *m_text == text)
        forget();
}

void ListeningRecord::follow(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::playing:
        if (!m_playingStart)
            m_playingStart = m_clock.continuousNow();
        break;
    case playback::AudioState::paused:
        stopPlaying();
        break;
    case playback::AudioState::buffering:
        break;
    case playback::AudioState::idle:
        stopPlaying();
        end();
        break;
    }
}

void ListeningRecord::stopPlaying()
{
    if (!m_playingStart)
        return;
    const double elapsed = std::chrono::duration<double>(m_clock.continuousNow() - *m_playingStart).count();
    m_playedSeconds += elapsed;
    m_speedSecondsProduct += double(m_rate()) * elapsed;
    m_playingStart.reset();
}

qint64 ListeningRecord::wordCount(const QString& text)
{
    qint64 count = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

void ListeningRecord::end()
{
    if (m_sessionId && m_text && m_spokenOffset > 0 && m_playedSeconds > 0) {
        const qint64 spokenLength = std::min<qint64>(m_text->size(), m_spokenOffset);
        const QString spoken = spokenLength < 1 ? QString() : m_text->left(spokenLength);
        const qint64 words = wordCount(spoken);
        const double seconds = m_playedSeconds;
        const double rate = m_speedSecondsProduct / seconds;
        const std::optional<QUuid> sessionId = m_stored ? m_sessionId : std::nullopt;
        forget();
        std::weak_ptr<ReadAloudNeighbours> neighbours = m_neighbours;
        auto record = [neighbours, sessionId, words, seconds, rate]() -> QCoro::Task<void> {
            if (auto n = neighbours.lock())
                n->recordListeningStats(sessionId, words, seconds, rate);
            co_return;
        };
        fdn::spawn(std::move(record));
        return;
    }
    forget();
}

void ListeningRecord::forget()
{
    m_sessionId.reset();
    m_text.reset();
    m_stored = false;
}

} // namespace vorela::readaloud
