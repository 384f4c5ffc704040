#pragma once
// The dictation module as the signed-in main window shell holds it: made once while the shell is
// built, over the shell's navigation, and released with the shell. Main thread.

#include <functional>
#include <memory>

namespace DictationFlow {
class DictationFlow;
}

namespace vorela {

class AppNavigationModel;

class DictationFlowIntegrating
{
public:
    virtual ~DictationFlowIntegrating() = default;
    // Fixed for the integration's life.
    virtual const std::shared_ptr<DictationFlow::DictationFlow>& flow() const = 0;
};

// The navigation model outlives nothing it is handed to: makers hold it weakly.
using DictationFlowIntegrationMaker = std::function<std::shared_ptr<DictationFlowIntegrating>(AppNavigationModel&)>;

} // namespace vorela
