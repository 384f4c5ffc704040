#include "DictationSession/session_phase.h"

namespace vorela {

std::optional<SessionID> SessionPhase::sessionID() const
{
    return std::visit(
        [](const auto& phase) -> std::optional<SessionID> {
            if constexpr (requires { phase.sessionID; })
                return phase.sessionID;
            else
                return std::nullopt;
        },
        m_value);
}

DictationState SessionPhase::projectedState() const
{
    if (const auto* idle = as<Idle>())
        return DictationState::idle(idle->context);
    if (const auto* stopping = as<StoppingPhase>())
        return stopping->processingRequired ? DictationState::transcribing() : DictationState::recording();
    if (as<CancelledPhase>())
        return DictationState::cancelled();
    if (const auto* cleaning = as<CleaningUpPhase>()) {
        if (cleaning->pendingStart)
            return DictationState::recording();
        if (cleaning->projectInsertingBeforeIdle)
            return DictationState::inserting();
        return DictationState::idle(cleaning->terminal);
    }
    return DictationState::recording();
}

} // namespace vorela
