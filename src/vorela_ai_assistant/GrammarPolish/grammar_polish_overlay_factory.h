#pragma once
// What the grammar polish controller builds its overlay with: the view models (the card's and
// the handoff chevron's) and the four panels, each made when the controller first needs it.
// The panels are built in the forms' engine, the process's one made at start, so the card opened
// from a chevron finds its types loaded. Given a compositing watch and a shaper, the panels are cut
// to their visible parts without a compositor. Registered in the service container under
// "grammarPolishOverlayFactory". Main thread only.

#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "Foundation/container.h"

#include <QQmlEngine>

#include <memory>

namespace vorela::grammarpolish {

class GrammarPolishOverlayFactory
{
public:
    // The panels are built in the forms' engine (required): the process's one.
    explicit GrammarPolishOverlayFactory(AppUI::PanelForm::Services forms) : m_forms(forms) {}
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
        // Not ours: it outlives every panel.
        return std::make_unique<GrammarPolishPanel>(
            surface, model, std::shared_ptr<QQmlEngine>(std::shared_ptr<void>(), m_forms.engine), m_forms);
    }

private:
    AppUI::PanelForm::Services m_forms;
};

inline const fdn::Key<GrammarPolishOverlayFactory> grammarPolishOverlayFactoryKey{
    QStringLiteral("grammarPolishOverlayFactory"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela::grammarpolish
