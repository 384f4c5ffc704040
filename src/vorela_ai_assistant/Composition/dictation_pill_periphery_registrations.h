#pragma once
// The services around the dictation pill in the service container: the punctuation nudge, made on
// first resolve over the edit capture's live edits and kept for the process. The shortcuts
// plug-in starts it with its services and stops it with them.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class PunctuationNudgeService;

// Over "dictationEditCaptureService" (a new stream of live edits at each start),
// "appObservability" and the signed-in user's id; its toast panel is made at the first nudge.
std::shared_ptr<PunctuationNudgeService> makePunctuationNudgeService(fdn::ServiceContainer& container);

inline const fdn::Key<PunctuationNudgeService> punctuationNudgeServiceKey{QStringLiteral("punctuationNudgeService"),
                                                                          fdn::Lifetime::shared, fdn::ThreadRule::main,
                                                                          makePunctuationNudgeService};

} // namespace vorela
