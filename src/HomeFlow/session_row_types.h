#pragma once
// What a dictation row asks for, and how a listening row shows read-aloud playback.

#include <QtGlobal>

#include <cstddef>

namespace HomeFlow {

enum class SessionRowAction {
    play,
    copy,
    reportIssue,
    retryTranscript,
    deleteTranscript,
    downloadAudio,
    downloadLog,
    downloadReport,
    openSettings,
};

inline size_t qHash(SessionRowAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(action), seed);
}

enum class TTSSessionPlaybackState { playing, paused, idle };

inline size_t qHash(TTSSessionPlaybackState state, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(state), seed);
}

} // namespace HomeFlow
