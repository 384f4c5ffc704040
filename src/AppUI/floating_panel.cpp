#include "AppUI/floating_panel.h"

namespace AppUI {

void makeFloatingPanel(QWindow& window, const QString& name, Qt::WindowFlags extra)
{
    window.setTitle(name);
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                    | extra);
    // The no-focus flag (WM_HINTS input false) keeps the window manager from focusing the window;
    // it is also shown without asking for activation (a zero user time at map).
    window.setProperty("_q_showWithoutActivating", true);
}

void setClickThrough(QWindow& window, bool clickThrough)
{
    window.setFlag(Qt::WindowTransparentForInput, clickThrough);
}

} // namespace AppUI
