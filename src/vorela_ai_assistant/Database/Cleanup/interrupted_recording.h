#pragma once

// A dictation a crash cut off while the user still spoke: its captured recording holds the
// speech its chunks do not, the audio after the last segment a pause closed. The orphan sweep
// saves that audio as one more chunk, so Home's retry hears all of it.

#include "Database/Cleanup/dictation_file_storages.h"
#include "DictationSession/dictation_session.h"

#include <QCoro/QCoroTask>

namespace vorela {

// Less than this after the chunks is not saved.
inline constexpr double shortestRecoveredTail = 0.1;

// `session` with the captured audio after its chunks appended as a chunk of the next index (its
// times continuing the last chunk's), or unchanged when nothing was captured after them. The
// chunks' audio is measured by their files (by their spans where a file is gone or unreadable).
// Throws DictationAudioFileError when the recording cannot be read or the chunk not saved.
QCoro::Task<DictationSession> withCapturedTail(DictationAudioFileStorageProtocol& storage, DictationSession session);

} // namespace vorela
