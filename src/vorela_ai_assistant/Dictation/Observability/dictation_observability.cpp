#include "Dictation/Observability/dictation_observability.h"

namespace vorela {

DictationObservability::~DictationObservability() = default;

} // namespace vorela
