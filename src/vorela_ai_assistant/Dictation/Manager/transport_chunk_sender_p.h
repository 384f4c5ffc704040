#pragma once
// The transport chunks on their way to the live stream: each send waits for the one before and a
// failed send is only logged, so the next still goes. While the session stops, the newest chunk
// is held back for the final send and the one held before it is sent the normal way.
// Main thread only.

#include "Dictation/Recognition/SpeechToText/stt_session_service.h"

#include "Foundation/task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

class TransportChunkSender
{
public:
    explicit TransportChunkSender(std::shared_ptr<STTSessionServicing> service);

    // The log of the sends made from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }
    // 0, 1, 2, ... in the order of the calls.
    std::int64_t takeIndex() { return m_nextIndex++; }
    void route(DictationChunkInfo chunk, bool stopping);

    // What the final delivery waits for and sends.
    std::vector<fdn::AnyTask> takeSends() { return std::exchange(m_sends, {}); }
    std::optional<DictationChunkInfo> takeHeld() { return std::exchange(m_held, std::nullopt); }
    // Cancels and forgets the sends; a held chunk stays.
    void cancelSends();

private:
    void send(DictationChunkInfo chunk);

    const std::shared_ptr<STTSessionServicing> m_service;
    std::shared_ptr<DictationSessionLogging> m_logger;
    std::vector<fdn::AnyTask> m_sends;
    fdn::AnyTask m_lastSend;
    std::int64_t m_nextIndex = 0;
    std::optional<DictationChunkInfo> m_held;
};

} // namespace vorela
