#pragma once
// The error that ended a dictation's online recognition, kept until the session is finalised.
// One per dictation session; shared by the session service, its fallback engine and the session
// manager, so every member is safe from any thread.

#include "Dictation/Recognition/SpeechToText/stt_values.h"

#include <mutex>
#include <optional>
#include <utility>

namespace vorela {

class STTTerminalErrorTracker
{
public:
    std::optional<STTError> terminalError() const
    {
        std::lock_guard lock(m_mutex);
        return m_terminalError;
    }

    // The last writer wins.
    void record(STTError error)
    {
        std::lock_guard lock(m_mutex);
        m_terminalError = std::move(error);
    }

    // The stored error, then none.
    std::optional<STTError> takeTerminalError()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_terminalError, std::nullopt);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<STTError> m_terminalError;
};

} // namespace vorela
