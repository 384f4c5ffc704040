#include "Dictation/Manager/manager_state_channel_p.h"

#include "Dictation/Manager/manager_log_p.h"

namespace vorela {

ManagerStateChannel::ManagerStateChannel()
{
    auto states = fdn::makeStream<DictationSessionManagerState>();
    m_states.emplace(std::move(states.stream));
    m_statesContinuation = states.continuation;
    auto vad = fdn::makeStream<VadActivityEvent>();
    m_vadActivity.emplace(std::move(vad.stream));
    m_vadActivityContinuation = vad.continuation;
}

ManagerStateChannel::~ManagerStateChannel()
{
    m_statesContinuation.finish();
    m_vadActivityContinuation.finish();
}

bool ManagerStateChannel::isLogged(const DictationSessionManagerState& state)
{
    using Kind = DictationSessionManagerState::Kind;
    return state.kind() == Kind::failed || state.kind() == Kind::microphoneDisconnected
        || state.kind() == Kind::noMicSignal;
}

void ManagerStateChannel::enter(DictationSessionManagerState state)
{
    m_state = state;
    m_statesContinuation.yield(std::move(state));
}

void ManagerStateChannel::transition(DictationSessionManagerState state)
{
    if (m_logger && isLogged(state))
        m_logger->log(SessionLogCategory::session, QStringLiteral("managerState transition"),
                      {{QStringLiteral("from"), m_state.textForm()}, {QStringLiteral("to"), state.textForm()}});
    enter(std::move(state));
}

void ManagerStateChannel::end(DictationSessionManagerState state)
{
    transition(std::move(state));
    finishStates();
    finishVadActivity();
}

void ManagerStateChannel::finishStates()
{
    m_statesContinuation.finish();
}

void ManagerStateChannel::relayVadActivity(const VadActivityEvent& event)
{
    m_vadActivityContinuation.yield(event);
}

void ManagerStateChannel::finishVadActivity()
{
    if (m_vadActivityFinished)
        return;
    m_vadActivityFinished = true;
    m_vadActivityContinuation.finish();
}

fdn::AsyncStream<DictationSessionManagerState> ManagerStateChannel::takeStates()
{
    return manager_detail::takeOnce(m_states);
}

fdn::AsyncStream<VadActivityEvent> ManagerStateChannel::takeVadActivity()
{
    return manager_detail::takeOnce(m_vadActivity);
}

} // namespace vorela
