#include "AppUI/floating_panel.h"

#include "Platform/PanelSurface/panel_surface.h"

namespace AppUI {

void makeFloatingPanel(QWindow& window, const QString& name, Qt::WindowFlags extra)
{
    window.setTitle(name);
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                    | extra);
    // The no-focus flag (WM_HINTS input false) keeps the window manager from focusing the window;
    // it is also shown without asking for activation (a zero user time at map).
    window.setProperty("_q_showWithoutActivating", true);
    // On a Wayland compositor with layer surfaces the panel becomes one; elsewhere the flags do it.
    using Platform::PanelSurface::PanelLayer;
    Platform::PanelSurface::sessionPanelSurfaces().adopt(
        window, extra.testFlag(Qt::X11BypassWindowManagerHint) ? PanelLayer::overlay : PanelLayer::aboveWindows);
}

void setClickThrough(QWindow& window, bool clickThrough)
{
    window.setFlag(Qt::WindowTransparentForInput, clickThrough);
    Platform::PanelSurface::sessionPanelSurfaces().inputChanged(window);
}

} // namespace AppUI
