// The Escape key: it closes the disable menu, then the card.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolish/grammar_polish_panel.h"
#include "ShortcutsKit/contextual_key_monitor.h"

namespace vorela::grammarpolish {

void GrammarPolishController::followCardForEscape(GrammarPolishPanel& card)
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    QObject::connect(&card, &QWindow::visibleChanged, &card, [weak](bool visible) {
        if (const auto self = weak.lock())
            (**self).hearEscape(visible);
    });
}

void GrammarPolishController::hearEscape(bool heard)
{
    if (!heard) {
        if (m_escapeKeyMonitor)
            m_escapeKeyMonitor->stop();
        m_escapeKeyMonitor.reset();
        return;
    }
    if (m_escapeKeyMonitor || !m_isEnabled || !m_services.makeEscapeMonitor)
        return;
    // A few milliseconds as the card opens; the key comes later.
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_escapeKeyMonitor = m_services.makeEscapeMonitor([weak] {
        if (const auto self = weak.lock())
            (**self).handleEscapeKey();
    });
    m_escapeKeyMonitor->start();
}

void GrammarPolishController::handleEscapeKey()
{
    if (m_isDisableMenuOpen) {
        closeDisableMenu();
        return;
    }
    if (!m_isEnabled || !m_panel || !m_panel->isVisible() || m_isApplyingReplacement)
        return;
    if (m_currentTarget)
        m_hoverSuppressedSelection = selectionKey(*m_currentTarget);
    dismiss(GrammarPolishKit::GrammarPolishDismissReason::escKey);
}

} // namespace vorela::grammarpolish
