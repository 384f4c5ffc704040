#pragma once
// How a floating panel stays above the other windows without taking the focus, per session. On
// X11 and on a Wayland compositor without layer surfaces the panel stays an ordinary window whose
// flags ask for that (Tool, StaysOnTop, no focus); on a Wayland compositor with layer surfaces
// the panel's own wl_surface becomes a layer surface above the windows that never takes the
// keyboard, placed where the window says. Main thread, after the QGuiApplication exists.

#include "Platform/PanelSurface/xwayland_panel.h"

#include <QWindow>

#include <memory>
#include <optional>

namespace Platform::PanelSurface {

enum class PanelLayer {
    // Above ordinary windows; an active full-screen window may cover it.
    aboveWindows,
    // Above everything, full-screen windows included.
    overlay,
    // As overlay, and it takes the keyboard while it shows: a capture overlay.
    captureOverlay,
};

enum class PanelSurfaceKind {
    ordinaryWindow,
    layerSurface,
};

class PanelSurfaces
{
public:
    virtual ~PanelSurfaces() = default;
    virtual PanelSurfaceKind kind() const = 0;
    // Whether a panel that maps takes the keyboard from the user's window whatever its flags ask:
    // an ordinary window on a Wayland compositor (mutter focuses every new toplevel, and no
    // client request gives the focus back while it stays mapped). Such a panel is best not shown
    // unless it is needed.
    virtual bool takesTheKeyboardAsItMaps() const = 0;
    // Gives `window` (not shown yet, its flags set) this session's panel surface; false when it
    // stays an ordinary window, untouched.
    virtual bool adopt(QWindow& window, PanelLayer layer) = 0;
    // After a shown panel's Qt::WindowTransparentForInput changed: clicks on it go through to
    // the window below while it is set.
    virtual void inputChanged(QWindow& window) = 0;
    // A shown panel that must take the keys for a while (a field the user types into): where the
    // panel's surface never takes the keyboard by itself (layer surfaces, and a foreign panel
    // drawn for it), it takes it while `wanted` is set. False where this session leaves that to
    // the window's own activation.
    virtual bool setKeyboardWanted(QWindow& window, bool wanted)
    {
        Q_UNUSED(window);
        Q_UNUSED(wanted);
        return false;
    }
    // A panel that may ask for the keys later: where handing them over needs setting up ahead
    // (a foreign panel's), it is set up whenever the panel shows, so that they come at once.
    virtual void prepareKeyboard(QWindow& window) { Q_UNUSED(window); }
    // Where panels take the keyboard as they map: a window beside the session that the compositor
    // neither focuses nor moves (override-redirect on its Xwayland server), for a panel that shows
    // unasked; none elsewhere, or without Xwayland.
    virtual std::unique_ptr<ForeignPanel> makeForeignPanel(const QString& name)
    {
        Q_UNUSED(name);
        return nullptr;
    }
    // Whether makeForeignPanel has a display to make its windows on (the session names one; it is
    // opened, and an Xwayland started on demand, only as the first such panel is made).
    virtual bool hasForeignPanels() const { return false; }
    // The usable area of the screens where Qt cannot tell it (a Wayland client's screens are the
    // whole outputs): the work area the desktop publishes beside its foreign panels (below GNOME's
    // top bar); none elsewhere, where the screens' available geometry holds.
    virtual std::optional<QRect> workArea() const { return std::nullopt; }
};

// Before the QGuiApplication is made (Qt reads it once): on Wayland, Qt otherwise moves every
// top-level window to its screen's corner, and a panel could not say where it goes.
void keepWindowPositions();

// Picks by the session: layer surfaces on a Wayland session whose compositor offers them,
// ordinary windows otherwise.
std::unique_ptr<PanelSurfaces> makePanelSurfaces();

// The process's own, made on first use: first called before other threads run, as layer surfaces
// set a variable of the environment.
PanelSurfaces& sessionPanelSurfaces();

} // namespace Platform::PanelSurface
