#include "Playback/chunk_audio_store_p.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vorela::playback {

qint64 ChunkAudioStore::totalBytes() const
{
    qint64 total = 0;
    for (const auto& [index, audio] : m_entries)
        total += audio.totalBytes();
    return total;
}

const ChunkAudioStore::Audio* ChunkAudioStore::find(qint64 index) const
{
    const auto found = m_entries.find(index);
    return found == m_entries.end() ? nullptr : &found->second;
}

int ChunkAudioStore::store(const Audio& audio, qint64 index, qint64 current)
{
    m_entries[index] = audio;
    qint64 size = totalBytes();
    if (size <= m_limitBytes)
        return 0;
    std::vector<qint64> candidates;
    for (const auto& [key, entry] : m_entries)
        if (key != index && key != current)
            candidates.push_back(key);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [current](qint64 a, qint64 b) { return std::llabs(a - current) > std::llabs(b - current); });
    int evicted = 0;
    for (qint64 key : candidates) {
        if (size <= m_limitBytes)
            break;
        size -= m_entries.at(key).totalBytes();
        m_entries.erase(key);
        ++evicted;
    }
    return evicted;
}

void ChunkAudioStore::eraseFrom(qint64 first)
{
    m_entries.erase(m_entries.lower_bound(first), m_entries.end());
}

} // namespace vorela::playback
