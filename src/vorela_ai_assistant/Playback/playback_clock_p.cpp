#include "Playback/playback_clock_p.h"

#include "Playback/reading_text_p.h"

#include "Foundation/errors.h"

namespace vorela::playback {

qint64 ChunkDurations::characterCount(const QList<TextChunk>& chunks, qint64 index) const
{
    qint64& count = m_characterCounts.at(std::size_t(index));
    if (count < 0)
        count = graphemeCount(chunks.at(index).text);
    return count;
}

std::optional<double> ChunkDurations::measuredSecondsPerCharacter(const QList<TextChunk>& chunks,
                                                                  const ChunkAudioStore& audio) const
{
    double totalDuration = 0;
    qint64 totalCharacters = 0;
    for (const auto& [key, entry] : audio.entries()) {
        if (key < 0 || key >= chunks.size())
            continue;
        totalDuration += entry.totalDuration();
        totalCharacters += characterCount(chunks, key);
    }
    if (totalCharacters < 1)
        return std::nullopt;
    return totalDuration / double(totalCharacters);
}

double ChunkDurations::estimatedDuration(const QList<TextChunk>& chunks, qint64 index,
                                         const std::optional<double>& secondsPerCharacter) const
{
    if (index < 0 || index >= chunks.size())
        return 0;
    const qint64 n = characterCount(chunks, index);
    if (n < 1)
        return 0;
    return secondsPerCharacter ? double(n) * *secondsPerCharacter : double(n) / speakingPace;
}

double ChunkDurations::secondsBefore(const QList<TextChunk>& chunks, const ChunkAudioStore& audio, qint64 current) const
{
    // The pace is the same for every uncached chunk: measured once per reading of the clock.
    const std::optional<double> pace = measuredSecondsPerCharacter(chunks, audio);
    double seconds = 0;
    for (qint64 i = 0; i < current; ++i) {
        const ChunkAudioStore::Audio* kept = audio.find(i);
        seconds += kept ? kept->totalDuration() : estimatedDuration(chunks, i, pace);
    }
    return seconds;
}

void PlaybackTicker::start(fdn::Duration interval, std::function<bool()> tick)
{
    stop();
    auto body = [interval, tick = std::move(tick), &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            try {
                co_await clock.sleep(interval, token);
            } catch (const fdn::CancellationError&) {
                co_return;
            }
            if (!tick())
                co_return;
        }
    };
    m_task = fdn::spawn(std::move(body));
}

} // namespace vorela::playback
