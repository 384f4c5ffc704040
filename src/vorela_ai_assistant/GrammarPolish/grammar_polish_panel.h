#pragma once
// The floating window of every grammar polish surface (card, chevron, handoff chevron, disable
// menu): a frameless tool window on top of the others, override-redirect so it floats over
// full-screen windows too, transparent, acting on the first click, never a main window and
// never focused, with one exception: while `allowsKey` is raised (the custom instruction field
// is shown) a click into that field clears the no-focus flag and takes the keyboard, and
// submit, Escape or closing the field hands the focus back to the target window
// (_NET_ACTIVE_WINDOW). Main thread only.

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "AppUI/pointer_hover.h"

#include <QPointF>
#include <QRectF>
#include <QWindow>

#include <functional>
#include <memory>

class QQmlEngine;
class QScreen;

namespace vorela::grammarpolish {

class GrammarPolishOverlayViewModel;

enum class GrammarPolishSurface { card, chevron, handoffChevron, disableMenu };

class GrammarPolishPanel final : public AppUI::FloatingPanel<AppUI::FirstClickHostView>
{
    Q_OBJECT

public:
    static constexpr QSize initialSize{20, 18};

    // Over `engine` when given, shared with the other surfaces (held until the panel is gone);
    // else over an engine of its own. With a compositing watch and a shaper in `forms`, the
    // window is cut to its visible parts while no compositing manager runs.
    GrammarPolishPanel(GrammarPolishSurface surface, GrammarPolishOverlayViewModel& model,
                       std::shared_ptr<QQmlEngine> engine, AppUI::PanelForm::Services forms = {});
    ~GrammarPolishPanel() override;

    GrammarPolishSurface surface() const { return m_surface; }
    bool allowsKey() const { return m_allowsKey; }
    // Lowering it while the panel holds the keyboard hands the focus back first.
    void setAllowsKey(bool allows);
    bool canBecomeKeyWindow() const { return m_allowsKey; }
    static constexpr bool canBecomeMainWindow() { return false; }
    // The window the keyboard goes back to (an X11 window id; 0: none).
    void setFocusReturnWindow(WId window) { m_returnWindow = window; }
    WId focusReturnWindow() const { return m_returnWindow; }
    // Whether the panel took the keyboard and has not handed it back yet.
    bool holdsKeyboard() const { return m_holdsKeyboard; }
    // Whether the pointer is on the shown panel, as the desktop told Qt (entered, not left).
    bool holdsPointer() const { return m_holdsPointer && isVisible(); }

Q_SIGNALS:
    // The pointer pressed on the panel: the desktop may move the keyboard for it.
    void pressed();
    // The panel took the keyboard (a click into the instruction field while `allowsKey`).
    void keyboardTaken();
    // It gave the keyboard back (submit, Escape, Back, `allowsKey` lowered).
    void keyboardReturned();

public Q_SLOTS:
    // Takes the keyboard for the instruction field; nothing unless `allowsKey`.
    void takeKeyboard();
    // Gives the keyboard back to the target window and refuses focus again.
    void returnKeyboard();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void connectRoot();

    std::shared_ptr<QQmlEngine> m_engine;
    GrammarPolishSurface m_surface;
    bool m_allowsKey = false;
    bool m_holdsKeyboard = false;
    bool m_holdsPointer = false;
    WId m_returnWindow = 0;
};

// Between y-down positions (accessibility and Qt windows, origin top-left of the primary screen)
// and the y-up space the engine places panels in: each is its own inverse. H is the primary
// screen's height (the first in the list), 0 without a screen.
qreal primaryScreenHeight();
QRectF flippedRect(const QRectF& rect, qreal screenHeight);
QPointF flippedPoint(const QPointF& point, qreal screenHeight);

} // namespace vorela::grammarpolish
