#pragma once
// The engine-backed capture pipeline as the composition root builds it: the capture-target
// reads over the accessibility layer, the own-process checks over the active window, the
// engine pipeline's witness factory (the signed-in user's id, the frontmost application's id),
// and the container's "oracleCaptureDriver", "captureRowOutbox" and
// "captureV2SequenceObservability".
#include "Dictation/EditCapture/Arming/dictation_edit_capture_v2_service.h"
#include "Foundation/container.h"

#include <memory>

namespace vorela {

// Main thread; a new pipeline on every call (the front service keeps the one it is given).
std::shared_ptr<DictationEditCaptureV2Service> makeDictationEditCaptureV2Service(fdn::ServiceContainer& container);

} // namespace vorela
