#pragma once
// The manager's state and its two streams to the outside: the states it passes through and the
// voice activity it relays. Each stream is handed out once; it ends once.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"

#include "Foundation/stream.h"

#include <memory>
#include <optional>

namespace vorela {

class ManagerStateChannel
{
public:
    ManagerStateChannel();
    // Ends both streams.
    ~ManagerStateChannel();
    ManagerStateChannel(const ManagerStateChannel&) = delete;
    ManagerStateChannel& operator=(const ManagerStateChannel&) = delete;

    // The log of the transitions from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    const DictationSessionManagerState& state() const { return m_state; }
    // The states a reader of the log must see: the failures and the lost microphone.
    static bool isLogged(const DictationSessionManagerState& state);
    void enter(DictationSessionManagerState state);
    // `enter`, logged first when a reader of the log must see the state.
    void transition(DictationSessionManagerState state);
    // The session's last state: both streams end after it.
    void end(DictationSessionManagerState state);
    void finishStates();

    void relayVadActivity(const VadActivityEvent& event);
    // Later calls do nothing.
    void finishVadActivity();

    // The stream the first time, then one that has ended.
    fdn::AsyncStream<DictationSessionManagerState> takeStates();
    fdn::AsyncStream<VadActivityEvent> takeVadActivity();

private:
    DictationSessionManagerState m_state = DictationSessionManagerState::idle();
    std::optional<fdn::AsyncStream<DictationSessionManagerState>> m_states;
    fdn::StreamContinuation<DictationSessionManagerState> m_statesContinuation;
    std::optional<fdn::AsyncStream<VadActivityEvent>> m_vadActivity;
    fdn::StreamContinuation<VadActivityEvent> m_vadActivityContinuation;
    bool m_vadActivityFinished = false;
    std::shared_ptr<DictationSessionLogging> m_logger;
};

} // namespace vorela
