#pragma once
// What the shortcut dispatch drives of dictation: the orchestrator's requests and the state it
// publishes. The dictation road implements this contract and registers it under
// "dictationOrchestrator"; until then nothing is registered there.

#include "DictationSession/dictation_state.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"
#include "Foundation/container.h"
#include "Settings/one_time_actions.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

// Main thread.
class DictationOrchestrator
{
public:
    virtual ~DictationOrchestrator() = default;

    virtual const DictationObservableState& dictationSessionState() const = 0;
    virtual std::optional<ActiveDictationSession> activeSession() const = 0;
    virtual const std::optional<QString>& shortcutTriggerDescription() const = 0;
    virtual void setShortcutTriggerDescription(std::optional<QString> description) = 0;

    // Ignored (and logged) while recording, transcribing or inserting.
    virtual void startDictation(DictationActivationMode mode, DictationTrigger trigger, bool skipPersistence,
                                std::optional<OnboardingDemoContext> onboardingContext) = 0;
    // Returns when the request has settled; a stale `expectedSessionId` is ignored.
    virtual QCoro::Task<void> stopDictation(DictationStopMethod stopMethod, std::optional<QUuid> expectedSessionId) = 0;
    // Ends a hold-mode session on release of the hold key; `pressDuration` in seconds.
    virtual QCoro::Task<void> releaseHoldSession(double pressDuration, bool canHandOff,
                                                 std::optional<QUuid> expectedSessionId) = 0;
    // The session's key was part of a shortcut of the user's, so nothing is typed over it. One that
    // has heard no speech yet ends as if it never began: nothing stored, shown or played for it.
    // One that has is cancelled as Escape cancels it, its Undo offered, so no speech is lost. A
    // stale `expectedSessionId` and a session already stopping are left alone.
    virtual void yieldToUsersShortcut(std::optional<QUuid> expectedSessionId) = 0;
    virtual void updateActivationMode(DictationActivationMode mode) = 0;
    // True exactly while a hold-mode session is in progress.
    virtual bool isDictationActive() const = 0;
};

inline const fdn::Key<DictationOrchestrator> dictationOrchestratorKey{
    QStringLiteral("dictationOrchestrator"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
