// The time a reading has played: set when it starts, seeks or moves, and ticking while audio
// plays, every 0.25 s from the engine's position, or one second a second for the system voice,
// which tells no position. Main thread.
#pragma once

#include "Playback/chunk_audio_store_p.h"
#include "Playback/playback_clock_p.h"
#include "Playback/playback_types.h"

#include "Foundation/stream.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela::playback {

class ReadingClock
{
public:
    static constexpr fdn::Duration tickInterval = std::chrono::milliseconds(250);
    static constexpr fdn::Duration systemVoiceTickInterval = std::chrono::seconds(1);

    // `propertyChanges` hears "playbackTime" on each change.
    explicit ReadingClock(fdn::Broadcaster<QString>& propertyChanges, fdn::Clock& clock = fdn::defaultClock())
        : m_propertyChanges(propertyChanges)
        , m_ticker(clock)
    {
    }

    double time() const { return m_time; }
    bool isRunning() const { return m_ticker.isRunning(); }
    // "m:ss" of the whole seconds played.
    QString formatted() const;
    void set(double seconds);
    // Ticks until stopped or `owner` is gone; `now` tells the time played (not asked for the
    // system voice).
    void start(bool systemVoice, std::weak_ptr<const void> owner, std::function<double()> now);
    void stop() { m_ticker.stop(); }

    // What a reading at `chunkIndex` has played: the chunks before it (their audio when kept,
    // else estimated) and `chunkTime` in it, or, without a chunk time, `spokenOffset` at the
    // speaking pace; at `rate`.
    static double played(const QList<TextChunk>& chunks, const ChunkDurations& durations, const ChunkAudioStore& audio,
                         qint64 chunkIndex, std::optional<double> chunkTime, qint64 spokenOffset, float rate);

private:
    fdn::Broadcaster<QString>& m_propertyChanges;
    double m_time = 0;
    PlaybackTicker m_ticker;
};

} // namespace vorela::playback
