#pragma once

// Grammar polish at start-up: the delayed start builds the one controller of the process over
// the grammar polish services and starts it; the controller gates itself on the signed-in user
// and the remote flags. Termination stops it.

#include "Startup/app_integration.h"

#include <functional>
#include <memory>

namespace vorela {

namespace grammarpolish {
class GrammarPolishController;
}

// Main thread.
class GrammarPolishIntegration final : public AppIntegration
{
public:
    using ControllerFactory = std::function<std::unique_ptr<grammarpolish::GrammarPolishController>()>;

    explicit GrammarPolishIntegration(ControllerFactory makeController);
    ~GrammarPolishIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    const grammarpolish::GrammarPolishController* controller() const { return m_controller.get(); }

private:
    ControllerFactory m_makeController;
    std::unique_ptr<grammarpolish::GrammarPolishController> m_controller;
};

} // namespace vorela
