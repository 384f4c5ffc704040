#pragma once
// Which of the target application's notifications the card's own doings cause. A press on one of
// our panels can move the keyboard off the target's window for a moment (KWin does so for a click
// on a panel, and gives it straight back), and the card takes the keyboard while its instruction
// field is open. The target's toolkit then tells of its window anew: its bounds (GTK reports
// them, unchanged, at every change of its window's activation), its window's activation as the
// keys come back, the focus on the field again. None of that is the user leaving the field, and
// none of it closes the card; the focus on another element, and another application in front,
// still do. Told from the order of the events, never from how long they take. Main thread only.

#include "AccessibilityKit/ax_notification.h"

namespace vorela::grammarpolish {

class GrammarPolishKeyboardLoan
{
public:
    // A press on one of our panels, or the card taking the keyboard.
    void noteOwnInput() { m_ownInput = true; }
    // The target's application lost the keyboard or got it (its window's deactivation or
    // activation): a loss after our own input since it last had the keys is a loan to us, and so
    // is one while the pointer is on one of our panels (`pointerOnPanel`). The press that moved
    // the keys comes to us on the desktop's own connection, the application's word of its loss
    // on the accessibility bus, and either may be handed on first; the pointer's arrival on the
    // panel came before the press.
    void noteTargetKeyboard(AccessibilityKit::AXNotificationKind kind, bool pointerOnPanel)
    {
        if (kind == AccessibilityKit::AXNotificationKind::applicationDeactivated)
            m_lent = m_lent || m_ownInput || pointerOnPanel;
        else if (kind == AccessibilityKit::AXNotificationKind::applicationActivated)
            m_ownInput = false;
    }
    // For each new target, and as the card hides.
    void reset()
    {
        m_ownInput = false;
        m_lent = false;
    }
    // The target's window lost the keyboard to us since the card's target came.
    bool isLent() const { return m_lent; }

    // Whether a notification of the target's application, while its card is open, tells only of
    // the loan: the focus on the card's own field (`onTargetField`) never changes what the card is
    // for; the window's moves, resizes and activation do not while the keys are lent.
    bool isLoansOwn(AccessibilityKit::AXNotificationKind kind, bool onTargetField) const
    {
        using Kind = AccessibilityKit::AXNotificationKind;
        switch (kind.value()) {
        case Kind::focusedUIElementChanged:
            return onTargetField;
        case Kind::windowMoved:
        case Kind::windowResized:
        case Kind::focusedWindowChanged:
        case Kind::mainWindowChanged:
            return m_lent;
        default:
            return false;
        }
    }

private:
    bool m_ownInput = false;
    bool m_lent = false;
};

} // namespace vorela::grammarpolish
