#pragma once
// The dictation module as the signed-in main window shell holds it: made once while the shell is
// built, over the shell's navigation, and released with the shell. Main thread.

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace DictationFlow {
class DictationFlow;
enum class DictationSubRoute;
} // namespace DictationFlow

namespace vorela {

class AppNavigationModel;

class DictationFlowIntegrating
{
public:
    virtual ~DictationFlowIntegrating() = default;
    // Fixed for the integration's life.
    virtual const std::shared_ptr<DictationFlow::DictationFlow>& flow() const = 0;
    // The view of the dictation section: the Dictation page without a sub-route, else the
    // sub-route's page; the caller owns it, the flow outlives it. Null when it cannot be built.
    virtual QQuickItem* content(std::optional<DictationFlow::DictationSubRoute> subRoute, QQmlEngine& engine) const = 0;
};

// The navigation model outlives nothing it is handed to: makers hold it weakly.
using DictationFlowIntegrationMaker = std::function<std::shared_ptr<DictationFlowIntegrating>(AppNavigationModel&)>;

} // namespace vorela
