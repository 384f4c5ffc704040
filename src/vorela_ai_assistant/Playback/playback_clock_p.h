// The clock of a reading: how long its chunks last (their audio when kept, else the pace of the
// kept ones or the speaking pace), and the main-thread task that ticks while audio plays.
#pragma once

#include "Playback/chunk_audio_store_p.h"
#include "Playback/playback_types.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <functional>
#include <optional>
#include <vector>

namespace vorela::playback {

class ChunkDurations
{
public:
    // Characters per second when no audio of the reading is known.
    static constexpr double speakingPace = 12.5;

    // Forgets the counts of the previous chunks.
    void reset(qsizetype chunkCount) { m_characterCounts.assign(std::size_t(chunkCount), -1); }
    // User-perceived characters of a chunk, counted on first use.
    qint64 characterCount(const QList<TextChunk>& chunks, qint64 index) const;
    std::optional<double> measuredSecondsPerCharacter(const QList<TextChunk>& chunks,
                                                      const ChunkAudioStore& audio) const;
    double estimatedDuration(const QList<TextChunk>& chunks, qint64 index,
                             const std::optional<double>& secondsPerCharacter) const;
    // How long the chunks before `current` last: their audio, else estimated.
    double secondsBefore(const QList<TextChunk>& chunks, const ChunkAudioStore& audio, qint64 current) const;

private:
    mutable std::vector<qint64> m_characterCounts;
};

class PlaybackTicker
{
public:
    explicit PlaybackTicker(fdn::Clock& clock = fdn::defaultClock()) : m_clock(clock) {}
    ~PlaybackTicker() { stop(); }
    // Calls `tick` every `interval` until stopped or `tick` answers false; a running ticker is
    // replaced.
    void start(fdn::Duration interval, std::function<bool()> tick);
    void stop() { m_task.cancel(); }
    bool isRunning() const { return m_task.isValid() && !m_task.isCancelled() && !m_task.isFinished(); }

private:
    fdn::Clock& m_clock;
    fdn::TaskHandle<void> m_task;
};

} // namespace vorela::playback
