#include "Playback/reading_clock_p.h"

#include <algorithm>
#include <cmath>

namespace vorela::playback {

QString ReadingClock::formatted() const
{
    const qint64 seconds = qint64(std::trunc(std::max(0.0, m_time)));
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

void ReadingClock::set(double seconds)
{
    if (m_time == seconds)
        return;
    m_time = seconds;
    m_propertyChanges.send(QStringLiteral("playbackTime"));
}

void ReadingClock::start(bool systemVoice, std::weak_ptr<const void> owner, std::function<double()> now)
{
    m_ticker.start(systemVoice ? systemVoiceTickInterval : tickInterval,
                   [this, systemVoice, owner = std::move(owner), now = std::move(now)] {
        const std::shared_ptr<const void> alive = owner.lock();
        if (!alive)
            return false;
        if (systemVoice) {
            m_time += 1.0;
            m_propertyChanges.send(QStringLiteral("playbackTime"));
        } else {
            set(now());
        }
        return true;
    });
}

double ReadingClock::played(const QList<TextChunk>& chunks, const ChunkDurations& durations,
                            const ChunkAudioStore& audio, qint64 chunkIndex, std::optional<double> chunkTime,
                            qint64 spokenOffset, float rate)
{
    double seconds = chunkTime ? durations.secondsBefore(chunks, audio, chunkIndex) + *chunkTime
                               : double(spokenOffset) / ChunkDurations::speakingPace;
    if (rate > 0)
        seconds /= double(rate);
    return seconds;
}

} // namespace vorela::playback
