#pragma once
// The desktop's input as grammar polish hears it: presses and wheel steps anywhere (the card's
// outside clicks and scrolls), releases of the primary button (a selection ended), and Escape in
// other applications, heard only while the card shows: its listener is a tap of threads and X
// connections of its own, which nothing needs meanwhile. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_lifeline.h"

#include <QMetaObject>
#include <QPointF>

namespace Platform::Pointer {
class PointerMonitor;
}
namespace ShortcutsKit {
class ContextualKeyMonitor;
}

namespace vorela::grammarpolish {

class GrammarPolishPanel;

class GrammarPolishDesktopInput
{
public:
    struct Services
    {
        Platform::Pointer::PointerMonitor* pointer = nullptr;
        std::function<std::unique_ptr<ShortcutsKit::ContextualKeyMonitor>(std::function<void()> onEscape)>
            makeEscapeMonitor;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        // Where the pointer is as the event is handled, not where it was when it happened.
        std::function<void(QPointF)> pressed;
        std::function<void(QPointF)> scrolled;
        std::function<void()> released;
        std::function<void()> escape;
        // Escape is listened for only while grammar polish is enabled.
        std::function<bool()> mayListen;
    };

    GrammarPolishDesktopInput(Services services, Hooks hooks);
    ~GrammarPolishDesktopInput();

    // Each follow is one connection, whatever stops and starts came before it.
    void followPresses();
    // Ends the Escape listener too.
    void stopPresses();
    void followReleases();
    void stopReleases();
    // Escape is heard while the card is visible.
    void followCard(GrammarPolishPanel& card);
    void hearEscape(bool heard);
    bool followsPresses() const { return m_followsPresses; }

private:
    Services m_services;
    Hooks m_hooks;
    bool m_followsPresses = false;
    bool m_followsReleases = false;
    std::unique_ptr<ShortcutsKit::ContextualKeyMonitor> m_escapeKeyMonitor;
    QMetaObject::Connection m_pressConnection;
    QMetaObject::Connection m_releaseConnection;
    GrammarPolishLifeline<GrammarPolishDesktopInput> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
