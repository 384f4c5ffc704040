#pragma once

// The process's one dictation orchestrator: made on the main thread at first resolve over the
// application's shared services (the user's database and settings, the network monitor, the
// recorder, edit capture, speech to text, the accessibility insertion, the clipboard, telemetry
// and reports). "dictationOrchestrator" is the same object under the shortcut dispatch's
// contract. Making it also starts its observers of the signed-in user and the chosen microphone.

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Dictation/Making/dictation_session_factory.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<AppDictationOrchestrator> makeAppDictationOrchestrator(fdn::ServiceContainer& container);

// What a new dictation session factory is made of: the shared services with a new dictionary
// snapshot provider and session manager maker. The orchestrator's and every retry engine's.
DictationSessionFactoryServices makeDictationSessionFactoryServices(fdn::ServiceContainer& container);

inline const fdn::Key<AppDictationOrchestrator> appDictationOrchestratorKey{
    QStringLiteral("appDictationOrchestrator"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeAppDictationOrchestrator};

// Gives "dictationOrchestrator" its recipe. Before anything resolves the key.
void registerDictationOrchestratorServices(fdn::ServiceContainer& container);

class AppIntegration;

// The start-up plug-in of the dictation lifecycle: the orchestrator made, the recorder warmed
// and a dictation cancelled with the sign-in and onboarding gate, the signed-in user's old
// recordings removed.
std::shared_ptr<AppIntegration> makeDictationLifecycleIntegration(fdn::ServiceContainer& services);

} // namespace vorela
