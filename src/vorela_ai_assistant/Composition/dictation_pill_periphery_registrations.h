#pragma once
// The services around the dictation pill: the punctuation nudge in the service container, made on
// first resolve over the edit capture's live edits and kept for the process (the shortcuts
// plug-in starts it with its services and stops it with them); and the pill service's periphery,
// which whoever makes "dictationPillService" hands to it with setPeriphery.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class DictationPillPeriphery;
class DictationPillService;
class PunctuationNudgeService;

// The microphone warning, banners and warm-up watch of `service`, over "audioRecorder",
// "clamshellDisplayMonitor", "analyticsService", "appObservability", "bannerService" (on first
// use) and the signed-in user's dictation settings. Holds the service weakly.
std::unique_ptr<DictationPillPeriphery> makeDictationPillPeriphery(fdn::ServiceContainer& container,
                                                                   std::weak_ptr<DictationPillService> service);

// Over "dictationEditCaptureService" (a new stream of live edits at each start),
// "appObservability" and the signed-in user's id; its toast panel is made at the first nudge.
std::shared_ptr<PunctuationNudgeService> makePunctuationNudgeService(fdn::ServiceContainer& container);

inline const fdn::Key<PunctuationNudgeService> punctuationNudgeServiceKey{QStringLiteral("punctuationNudgeService"),
                                                                          fdn::Lifetime::shared, fdn::ThreadRule::main,
                                                                          makePunctuationNudgeService};

} // namespace vorela
