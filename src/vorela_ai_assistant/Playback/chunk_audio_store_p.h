// The encoded audio of a reading's chunks by chunk index, kept within a byte limit: what a
// replay, a seek back and a chunk advance play without asking an engine again.
#pragma once

#include "PlayerEngine/audio_player_engine.h"

#include <map>

namespace vorela::playback {

class ChunkAudioStore
{
public:
    using Audio = speech::AudioPlayerEngine::ChunkAudioCache;

    explicit ChunkAudioStore(qint64 limitBytes) : m_limitBytes(limitBytes) {}

    const std::map<qint64, Audio>& entries() const { return m_entries; }
    qint64 limitBytes() const { return m_limitBytes; }
    qint64 totalBytes() const;
    bool contains(qint64 index) const { return m_entries.contains(index); }
    const Audio* find(qint64 index) const;
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }

    // Keeps `audio` for `index` and trims to the limit, the chunks farthest from `current`
    // first; neither `index` nor `current` is evicted. Answers how many chunks went.
    int store(const Audio& audio, qint64 index, qint64 current);
    void clear() { m_entries.clear(); }
    // Forgets `first` and every chunk after it.
    void eraseFrom(qint64 first);

private:
    qint64 m_limitBytes;
    std::map<qint64, Audio> m_entries;
};

} // namespace vorela::playback
