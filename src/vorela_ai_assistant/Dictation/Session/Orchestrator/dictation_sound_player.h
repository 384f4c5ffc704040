#pragma once
// The three dictation cues: decoded once from the program's own sound files and played each on a
// sound-server stream of its own. A tracked cue reports when it has been heard to its end (the
// stream drained) or could not be (the stream failed or was refused). Main thread; streams are
// opened and fed on a queue of their own, since the sound server may keep the caller waiting.

#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Platform/AudioOutput/audio_decoder.h"
#include "Platform/AudioOutput/audio_output.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorela {

class DictationStartupTrace;

// The built-in sound file of a cue: its raw value with ".wav". Absent when the program has none.
std::optional<QByteArray> builtInCueFile(DictationSound sound);
// A cue's loudness against its file: the error cue plays at half.
float cueVolume(DictationSound sound);

// What the cue player plays from and through.
struct DictationSoundEnvironment
{
    // A cue's WAV bytes, absent when it has none; the built-in files by default.
    std::function<std::optional<QByteArray>(DictationSound)> soundFile;
    // libsndfile by default.
    std::shared_ptr<const Platform::AudioDecoder> decoder;
    // The sound output, asked for at the first cue and again after a failure; runs on the
    // stream executor. The session's sound server by default.
    std::function<std::shared_ptr<Platform::AudioOutput>()> output;
    // Where streams are opened, fed and closed; a process-wide queue by default.
    fdn::Executor* streamExecutor = nullptr;
    // Wall time of cues; the default clock when null.
    fdn::Clock* clock = nullptr;
    std::optional<fdn::Logger> logger;
};

class DictationSoundPlayer final : public DictationSoundPlaying,
                                   public std::enable_shared_from_this<DictationSoundPlayer>
{
public:
    using Environment = DictationSoundEnvironment;

    // Loads every cue it can; a missing or unreadable file leaves that cue out until a later
    // request loads it.
    static std::shared_ptr<DictationSoundPlayer> create(Environment environment = {});
    ~DictationSoundPlayer() override;
    DictationSoundPlayer(const DictationSoundPlayer&) = delete;
    DictationSoundPlayer& operator=(const DictationSoundPlayer&) = delete;

    // From the start: nothing when disabled or the cue cannot be loaded; never waits.
    void play(DictationSound sound, bool enabled) override;
    // As play, with the handle that tells when the cue has been heard; absent when nothing plays.
    // A second start of the same cue restarts it: the first handle then never finishes.
    std::shared_ptr<DictationCueHandle> playAwaitingCompletion(DictationSound sound, bool enabled) override;
    // A tracked start cut off this way never finishes its handle.
    void stop(DictationSound sound) override;
    // Since the last cue was started; absent before the first.
    std::optional<fdn::Duration> outputIdleGap() const override;
    // Absent when the cue is not loaded.
    std::optional<fdn::Duration> duration(DictationSound sound) const override;

    bool isLoaded(DictationSound sound) const;

private:
    struct Private;
    struct Cue;
    class Relay;
    class Handle;

    explicit DictationSoundPlayer(Environment environment);
    // The loaded cue, loading it now if it failed before; null when it cannot be loaded.
    Cue* preparedCue(DictationSound sound);
    std::optional<Cue> makeCue(DictationSound sound) const;
    // Restarts the cue's stream; `serial` tells this start's end from a later one's.
    void startStream(DictationSound sound, Cue& cue);
    enum class Outcome { drained, stopped, failed, refused };
    void streamEnded(DictationSound sound, std::uint64_t serial, Outcome outcome);

    Environment m_environment;
    fdn::Clock& m_clock;
    fdn::Logger m_logger;
    std::shared_ptr<Private> m_streams;
    std::map<DictationSound, Cue> m_cues;
    std::optional<QDateTime> m_lastPlaybackAt;
};

} // namespace vorela
