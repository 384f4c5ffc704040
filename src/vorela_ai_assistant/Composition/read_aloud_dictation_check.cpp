// The read-aloud interactor's dictation check over the container's orchestrator.
#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"

#include "Foundation/container.h"

namespace vorela {

bool isDictationRecordingIn(fdn::ServiceContainer& container);

// A dictation records only through an orchestrator that exists; resolving one here would make it.
bool isDictationRecordingIn(fdn::ServiceContainer& container)
{
    if (!container.hasSharedInstance(dictationOrchestratorKey))
        return false;
    return container.resolve(dictationOrchestratorKey)->dictationSessionState().state().stateCase()
        == DictationState::Case::recording;
}

} // namespace vorela
