#pragma once
// The onboarding flow graph: screens, phantom routing nodes and the edges between them.

#include <QString>

namespace OnboardingFlow {

using NodeId = QString;

} // namespace OnboardingFlow
