#pragma once
// The window form of every floating panel: a frameless tool window on top of the others that
// never takes the focus from the application the user is in.

#include <QString>
#include <QWindow>

namespace AppUI {

// Tool | Frameless | StaysOnTop | WindowDoesNotAcceptFocus plus `extra`, shown without asking
// for activation, titled `name` (what a screen reader calls the window; it shows no title bar).
// Panels that must also float above full-screen windows add Qt::X11BypassWindowManagerHint (see
// floatingOverlayFlags).
void makeFloatingPanel(QWindow& window, const QString& name, Qt::WindowFlags extra = {});

// Override-redirect: the window manager neither stacks it under an active full-screen window
// nor moves or focuses it, and it shows on every desktop.
inline constexpr Qt::WindowFlags floatingOverlayFlags{Qt::X11BypassWindowManagerHint};

// Click-through on a shown panel: clicks fall through to the window below until it is cleared.
void setClickThrough(QWindow& window, bool clickThrough);

} // namespace AppUI
