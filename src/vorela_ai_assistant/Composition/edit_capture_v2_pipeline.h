#pragma once
// The engine-backed capture pipeline as the composition root builds it: the capture-target
// reads over the accessibility layer, the own-process checks over the workspace, the witness
// factory with the signed-in user's id and the frontmost application's bundle id, and the
// container's "oracleCaptureDriver", "captureRowOutbox" and "captureV2SequenceObservability".
#include "Foundation/container.h"

#include <memory>

namespace vorela {

class DictationEditCaptureV2Service;

// Main thread; a new pipeline on every call (the front service keeps the one it is given).
std::shared_ptr<DictationEditCaptureV2Service> makeDictationEditCaptureV2Service(fdn::ServiceContainer& container);

} // namespace vorela
