#pragma once
// What the grammar polish controller builds its overlay with: the view models (the card's and
// the handoff chevron's) and the four panels, each made when the controller first needs it.
// The panels share one QML engine, so the card opened from a chevron finds its types loaded: the
// forms' engine (the process's, made at start), else one that goes with the last panel; it follows
// the appearance the factory was given. Given a compositing watch and a shaper, the panels are cut
// to their visible parts without a compositor. Registered in the service container under
// "grammarPolishOverlayFactory". Main thread only.

#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "VRLDesignKit/engine_appearance.h"

#include "Foundation/container.h"

#include <QQmlEngine>

#include <memory>

namespace vorela::grammarpolish {

class GrammarPolishOverlayFactory
{
public:
    // No appearance: the engine's own, which follows nothing.
    explicit GrammarPolishOverlayFactory(AppUI::PanelForm::Services forms = {}) : m_forms(forms) {}
    virtual ~GrammarPolishOverlayFactory() = default;

    // With the system's preferred languages.
    virtual std::unique_ptr<GrammarPolishOverlayViewModel> makeViewModel() const
    {
        return std::make_unique<GrammarPolishOverlayViewModel>();
    }
    // Hidden, 20 by 18 until the controller sizes and shows it.
    virtual std::unique_ptr<GrammarPolishPanel> makePanel(GrammarPolishSurface surface,
                                                          GrammarPolishOverlayViewModel& model) const
    {
        return std::make_unique<GrammarPolishPanel>(surface, model, panelEngine(), m_forms);
    }

protected:
    std::shared_ptr<QQmlEngine> panelEngine() const
    {
        // Not ours: it outlives every panel.
        if (m_forms.engine)
            return std::shared_ptr<QQmlEngine>(std::shared_ptr<void>(), m_forms.engine);
        std::shared_ptr<QQmlEngine> engine = m_panelEngine.lock();
        if (!engine) {
            engine = std::make_shared<QQmlEngine>();
            if (m_forms.appearance)
                VRLDesignKit::setEngineAppearance(*engine, *m_forms.appearance);
            m_panelEngine = engine;
        }
        return engine;
    }

private:
    AppUI::PanelForm::Services m_forms;
    mutable std::weak_ptr<QQmlEngine> m_panelEngine;
};

inline const fdn::Key<GrammarPolishOverlayFactory> grammarPolishOverlayFactoryKey{
    QStringLiteral("grammarPolishOverlayFactory"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela::grammarpolish
