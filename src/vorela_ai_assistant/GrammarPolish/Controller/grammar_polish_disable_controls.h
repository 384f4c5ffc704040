#pragma once
// The card's power menu (pause for an hour, or turn off) and the toast that follows with its
// undo: each choice is reported, stored through the gates, and undone the same way. Main thread
// only.

#include "GrammarPolish/Controller/grammar_polish_gates.h"
#include "GrammarPolish/Controller/grammar_polish_lifeline.h"
#include "GrammarPolish/Controller/grammar_polish_observability.h"
#include "GrammarPolish/grammar_polish_overlay_panels.h"

namespace DictationFlow {
class PillToastPanel;
}

namespace vorela::grammarpolish {

class GrammarPolishDisableControls
{
public:
    struct Services
    {
        std::shared_ptr<GrammarPolishObservability> observability;
        std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics;
        std::function<std::unique_ptr<DictationFlow::PillToastPanel>()> makeDisabledToastPanel;
        std::function<void()> showGrammarPolishPage;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        std::function<QString()> platform;
        std::function<QUuid()> sessionId;
        // The card closes before the choice counts.
        std::function<void()> hideCard;
    };

    GrammarPolishDisableControls(Services services, Hooks hooks, GrammarPolishOverlayPanels& panels,
                                 GrammarPolishGates& gates);
    ~GrammarPolishDisableControls();

    // Beside the visible card only.
    void showMenu();
    void closeMenu();
    void select(GrammarPolishDisableKind kind);
    void undo();
    void hideToast();
    bool isMenuOpen() const { return m_isMenuOpen; }
    bool hasToastPanel() const { return m_toastPanel != nullptr; }

private:
    void showToast(GrammarPolishDisableKind kind);

    Services m_services;
    Hooks m_hooks;
    GrammarPolishOverlayPanels& m_panels;
    GrammarPolishGates& m_gates;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    std::unique_ptr<DictationFlow::PillToastPanel> m_toastPanel;
    bool m_isMenuOpen = false;
    GrammarPolishLifeline<GrammarPolishDisableControls> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
