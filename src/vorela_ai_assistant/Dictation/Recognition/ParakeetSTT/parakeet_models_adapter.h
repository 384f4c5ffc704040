#pragma once
// The on-device provider's view of a Parakeet model manager: loaded models answer for it, and its
// sessions are Parakeet sessions over the manager.

#include "Dictation/Recognition/OnDeviceSTT/parakeet_models.h"
#include "Dictation/Recognition/ParakeetSTT/parakeet_model_manager.h"

#include <memory>

namespace vorela {

std::shared_ptr<ParakeetModelManaging> parakeetModelsOf(std::shared_ptr<ParakeetModelManager> manager);

} // namespace vorela
