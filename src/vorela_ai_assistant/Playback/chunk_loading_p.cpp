#include "Playback/chunk_loading_p.h"

#include "Playback/playback_log_p.h"
#include "Playback/reading_text_p.h"

#include "Foundation/type_name.h"

#include <algorithm>
#include <typeinfo>

namespace vorela::playback {

void installChunkAudio(speech::AudioPlayerEngine& player, const TextChunk& chunk, const VoiceRef& voice, float rate,
                       const speech::AudioPlayerEngine::ChunkAudioCache& audio)
{
    player.stop();
    player.setBaseOffset(chunk.globalStartOffset);
    player.setCurrentVoice(voice);
    player.setCurrentRate(rate);
    player.setSegments(audio.segments);
    player.setSegmentStartTimes(audio.segmentStartTimes);
    player.setSpeechMarks(audio.speechMarks);
    player.setStreamFinishedForChunk(true);
}

bool loadChunkOnEngine(AudioSynthesisEngine& engine, const ChunkLoad& load,
                       const speech::AudioPlayerEngine::ChunkAudioCache* cached, const fdn::Logger& log)
{
    const TextChunk& chunk = load.chunk;
    const std::optional<qint64>& seekTo = load.seekTo;
    if (auto* player = dynamic_cast<speech::AudioPlayerEngine*>(&engine)) {
        if (cached) {
            const speech::AudioPlayerEngine::ChunkAudioCache audio = *cached;
            pipelineDebug(log, [&]() -> QString {
                return QStringLiteral("loadChunk(%1) - CACHE HIT (%2 segs, %3s)")
                    .arg(chunk.index)
                    .arg(audio.segments.size())
                    .arg(QString::asprintf("%.1f", audio.totalDuration()));
            });
            installChunkAudio(*player, chunk, load.voice, load.rate, audio);
            if (seekTo)
                player->setPendingSeekOffset(std::nullopt);
            player->setEngineState(EngineState::playing);
            player->startPlayingSegment(0);
            if (seekTo)
                player->seekInChunkToCharacterOffset(*seekTo);
            return true;
        }
        pipelineDebug(log, [&]() -> QString {
            return QStringLiteral("loadChunk(%1) - CACHE MISS, requesting %2ch from network")
                .arg(chunk.index)
                .arg(graphemeCount(chunk.text));
        });
        player->stop();
        player->setBaseOffset(chunk.globalStartOffset);
        player->setCurrentVoice(load.voice);
        player->setCurrentRate(load.rate);
        player->setEngineState(EngineState::buffering);
        std::optional<qint64> offset;
        if (seekTo && chunk.globalStartOffset < *seekTo)
            offset = seekTo;
        player->loadChunk(chunk.text, true, offset, load.context);
        return true;
    }
    if (!seekTo || chunk.globalStartOffset >= *seekTo) {
        engine.speak(chunk.text, load.voice, load.rate, chunk.globalStartOffset);
        return true;
    }
    const qint64 skip = std::min<qint64>(*seekTo - chunk.globalStartOffset, chunk.text.size());
    const QString rest = chunk.text.mid(skip);
    if (rest.isEmpty())
        return false;
    engine.speak(rest, load.voice, load.rate, *seekTo);
    return true;
}

void silenceOrphanedEngines(const PlaybackEngines& engines, AudioSynthesisEngine* startingInstead,
                            const fdn::Logger& log)
{
    for (AudioSynthesisEngine* engine : engines.all()) {
        if (!engine || engine == startingInstead || engine->engineState() == EngineState::idle)
            continue;
        if (log.isEnabled(fdn::LogLevel::error)) {
            QString name = fdn::demangled(typeid(*engine).name());
            const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
            if (colon >= 0)
                name = name.mid(colon + 2);
            log.error(QStringLiteral("[TTS.Service] orphaned %1 was still %2 - stopping it before playback starts")
                          .arg(name, engineStateName(engine->engineState())));
        }
        engine->stop();
    }
}

} // namespace vorela::playback
