#pragma once
// The event tracker's two reports of a dictation's end, over its services: every committed or
// cancelled stop ("Dictation Finished" and a diagnostic log line) and a failure while a stop was
// committed ("Recording Error", a warning, "dictation.failed" and the session's outcome). The
// orchestrator's tracker answers trackStopped and trackCommitFailure with them. Main thread.

#include "DictationSession/dictation_state.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QString>

#include <exception>
#include <memory>

namespace vorela {

class DictationSessionManaging;

// "stop_button", "shortcut", "undo" or "cancelled".
QString stopMethodText(DictationStopMethod method);
// "hands_free" or "hold_to_dictate".
QString captureModeText(DictationActivationMode mode);
// The readable name of the error's dynamic type ("vorela::STTError"); "unknown" for what is not
// a std::exception.
QString dynamicTypeName(const std::exception_ptr& error);

// At most `limit` characters of `text`, never half a surrogate pair.
QString cutText(const QString& text, qsizetype limit);
// An error text as analytics carry it: scrubbed of credentials, addresses and paths, then cut to
// 200 characters (scrubbing first, so a cut never leaves half a secret behind).
QString truncatedErrorMessage(const QString& message);

// Takes its copies at once (the tracker's device and website, the session's values) and
// reports in a main-thread task once the manager's speech-to-text service has told its server
// session id. The task keeps the tracker.
fdn::TaskHandle<void> reportDictationStopped(std::shared_ptr<DictationEventTracking> tracker,
                                             const ActiveDictationSession& session,
                                             std::shared_ptr<DictationSessionManaging> manager,
                                             DictationStopMethod method, DictationActivationMode activationMode,
                                             const fdn::Clock& clock = fdn::defaultClock());

// At once. `errorCode` is the failure reporter's category of the error.
void reportDictationCommitFailure(const DictationEventTracking& tracker, const ActiveDictationSession& session,
                                  const std::exception_ptr& error, const QString& errorCode,
                                  DictationActivationMode activationMode, DictationFlow::DictationEngine engine,
                                  const fdn::Clock& clock = fdn::defaultClock());

} // namespace vorela
