#include "GrammarPolish/Controller/grammar_polish_desktop_input.h"

#include "GrammarPolish/grammar_polish_panel.h"
#include "Platform/Pointer/pointer_monitor.h"
#include "ShortcutsKit/contextual_key_monitor.h"

namespace vorela::grammarpolish {

GrammarPolishDesktopInput::GrammarPolishDesktopInput(Services services, Hooks hooks)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
{
}

GrammarPolishDesktopInput::~GrammarPolishDesktopInput()
{
    m_lifeline.release();
    QObject::disconnect(m_pressConnection);
    QObject::disconnect(m_releaseConnection);
}

void GrammarPolishDesktopInput::followPresses()
{
    if (m_followsPresses || !m_services.pointer)
        return;
    m_followsPresses = true;
    m_pressConnection = QObject::connect(m_services.pointer, &Platform::Pointer::PointerMonitor::buttonPressed,
                                         m_services.pointer,
                                         [weak = m_lifeline.weak()](Platform::Pointer::PointerButton button, QPoint) {
        using Button = Platform::Pointer::PointerButton;
        const auto self = weak.lock();
        if (!self || !(**self).m_followsPresses)
            return;
        GrammarPolishDesktopInput& input = **self;
        if (button == Button::wheel)
            input.m_hooks.scrolled(input.m_services.pointer->position());
        else if (button == Button::primary || button == Button::secondary)
            input.m_hooks.pressed(input.m_services.pointer->position());
    });
}

void GrammarPolishDesktopInput::stopPresses()
{
    QObject::disconnect(m_pressConnection);
    m_followsPresses = false;
    hearEscape(false);
}

void GrammarPolishDesktopInput::followReleases()
{
    if (m_followsReleases || !m_services.pointer)
        return;
    m_followsReleases = true;
    m_releaseConnection = QObject::connect(m_services.pointer, &Platform::Pointer::PointerMonitor::buttonReleased,
                                           m_services.pointer,
                                           [weak = m_lifeline.weak()](Platform::Pointer::PointerButton button, QPoint) {
        if (button != Platform::Pointer::PointerButton::primary)
            return;
        if (const auto self = weak.lock(); self && (**self).m_followsReleases)
            (**self).m_hooks.released();
    });
}

void GrammarPolishDesktopInput::stopReleases()
{
    QObject::disconnect(m_releaseConnection);
    m_followsReleases = false;
}

void GrammarPolishDesktopInput::followCard(GrammarPolishPanel& card)
{
    QObject::connect(&card, &QWindow::visibleChanged, &card, [weak = m_lifeline.weak()](bool visible) {
        if (const auto self = weak.lock())
            (**self).hearEscape(visible);
    });
}

void GrammarPolishDesktopInput::hearEscape(bool heard)
{
    if (!heard) {
        if (m_escapeKeyMonitor)
            m_escapeKeyMonitor->stop();
        m_escapeKeyMonitor.reset();
        return;
    }
    if (m_escapeKeyMonitor || !m_hooks.mayListen() || !m_services.makeEscapeMonitor)
        return;
    // A few milliseconds as the card opens; the key comes later.
    m_escapeKeyMonitor = m_services.makeEscapeMonitor([weak = m_lifeline.weak()] {
        if (const auto self = weak.lock())
            (**self).m_hooks.escape();
    });
    m_escapeKeyMonitor->start();
}

} // namespace vorela::grammarpolish
