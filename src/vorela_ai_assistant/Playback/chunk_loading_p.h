// Puts one chunk of a reading on an engine: kept audio plays at once, a player without it asks
// for the chunk (from a seek offset inside it), the system voice speaks what is left of it; and
// silences engines that still sound from an earlier reading.
#pragma once

#include "Playback/engine_routing_p.h"
#include "Playback/playback_types.h"

#include "PlayerEngine/audio_player_engine.h"

#include "Foundation/log.h"

#include <optional>

namespace vorela::playback {

struct ChunkLoad
{
    TextChunk chunk;
    VoiceRef voice;
    float rate = 1.0f;
    std::optional<qint64> seekTo;
    speech::SynthesisContext context;
};

// Hands a chunk's kept audio to `player`, ready to play from its first segment.
void installChunkAudio(speech::AudioPlayerEngine& player, const TextChunk& chunk, const VoiceRef& voice, float rate,
                       const speech::AudioPlayerEngine::ChunkAudioCache& audio);
// `cached` is the chunk's kept audio, if any. Answers false when nothing of the chunk is left
// to speak.
bool loadChunkOnEngine(AudioSynthesisEngine& engine, const ChunkLoad& load,
                       const speech::AudioPlayerEngine::ChunkAudioCache* cached, const fdn::Logger& log);
void silenceOrphanedEngines(const PlaybackEngines& engines, AudioSynthesisEngine* startingInstead,
                            const fdn::Logger& log);

} // namespace vorela::playback
