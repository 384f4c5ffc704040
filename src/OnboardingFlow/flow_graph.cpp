#include "OnboardingFlow/flow_graph.h"

namespace OnboardingFlow {} // namespace OnboardingFlow
