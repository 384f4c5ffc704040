#include "Startup/grammar_polish_integration.h"

#include "GrammarPolish/Controller/grammar_polish_controller.h"

namespace vorela {

GrammarPolishIntegration::GrammarPolishIntegration(ControllerFactory makeController)
    : m_makeController(std::move(makeController))
{
}

GrammarPolishIntegration::~GrammarPolishIntegration() = default;

QCoro::Task<void> GrammarPolishIntegration::onDelayedInit()
{
    if (!m_controller && m_makeController) {
        std::unique_ptr<grammarpolish::GrammarPolishController> controller = m_makeController();
        controller->start();
        m_controller = std::move(controller);
    }
    co_return;
}

void GrammarPolishIntegration::willTerminate()
{
    if (!m_controller)
        return;
    m_controller->stop();
    m_controller.reset();
}

} // namespace vorela
