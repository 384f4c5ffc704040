// The manager's reaction to the recording's states: a device problem and its end change the
// manager's state, a lost microphone makes the session's stop, an error fails the session.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_stop_p.h"

namespace vorela {

using namespace manager_detail;

QCoro::Task<void> ProcessedSTTSessionManager::handleRecordingStateChange(RecordSessionState state)
{
    log(SessionLogCategory::audio, QStringLiteral("handleRecordingStateChange"),
        {{QStringLiteral("newState"), state.textForm()}});
    using Kind = RecordSessionState::Kind;
    switch (state.kind()) {
    case Kind::recording:
        // The states stream opens with the current state; only a return from a device problem
        // is a change here.
        if (m_states->state().kind() != DictationSessionManagerState::Kind::recording)
            m_states->transition(DictationSessionManagerState::recording());
        break;
    case Kind::microphoneDisconnected:
        log(SessionLogCategory::audio, QStringLiteral("Microphone disconnected"));
        m_sessionStop->stopForMicrophoneLoss(shared_from_this());
        m_states->transition(DictationSessionManagerState::microphoneDisconnected());
        break;
    case Kind::noMicSignal:
        m_states->transition(DictationSessionManagerState::noMicSignal());
        break;
    case Kind::error:
        if (state.sessionError())
            co_await failSessionNow(std::make_exception_ptr(*state.sessionError()));
        break;
    case Kind::idle:
    case Kind::starting:
    case Kind::stopping:
        break;
    }
}

} // namespace vorela
