#pragma once
// What the stop road's executors share: finding a session's runtime.

#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/session_runtime.h"

#include <memory>

namespace vorela {

// The session's runtime, or none.
inline std::shared_ptr<SessionRuntime> runtimeOf(OrchestratorStateProviding& stateProvider, const SessionID& id)
{
    const SessionRuntimes& runtimes = stateProvider.runtimes();
    const auto found = runtimes.find(id);
    return found == runtimes.end() ? nullptr : found->second;
}

} // namespace vorela
