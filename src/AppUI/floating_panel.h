#pragma once
// The window form of every floating panel: a frameless tool window on top of the others that
// never takes the focus from the application the user is in.

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>

class QQuickWindow;
class QScreen;

namespace AppUI {

class ForeignPanelView;

// Tool | Frameless | StaysOnTop | WindowDoesNotAcceptFocus plus `extra`, shown without asking
// for activation, titled `name` (what a screen reader calls the window; it shows no title bar).
// Panels that must also float above full-screen windows add Qt::X11BypassWindowManagerHint (see
// floatingOverlayFlags).
void makeFloatingPanel(QWindow& window, const QString& name, Qt::WindowFlags extra = {});
// A Qt Quick panel is a FloatingPanel, which also gives it this desktop's surface.
void makeFloatingPanel(QQuickWindow& window, const QString& name, Qt::WindowFlags extra = {}) = delete;

// Override-redirect: the window manager neither stacks it under an active full-screen window
// nor moves or focuses it, and it shows on every desktop.
inline constexpr Qt::WindowFlags floatingOverlayFlags{Qt::X11BypassWindowManagerHint};

// Click-through on a shown panel: clicks fall through to the window below until it is cleared.
void setClickThrough(QWindow& window, bool clickThrough);

// The opacity a panel is drawn with, for its fades. Where the platform sets a window's opacity
// (X11) the window's; on Wayland, which has none to set, its scene's root item's, so that the
// fade still shows and the desktop is asked nothing it cannot do. A window that is no Qt Quick
// window has none there: it shows opaque.
void setPanelOpacity(QWindow& window, qreal opacity);
qreal panelOpacity(const QWindow& window);

// Whether a floating panel that is not on screen may be shown now. Where windows draw on threads
// of their own (OpenGL with Qt's threaded render loop) a window that maps starts its render
// thread, and one that cannot start (out of processes) is fatal to Qt: then no, and a line names
// the `panel` (its window's title) left out. Windows drawn on the main thread (the software scene
// graph) always may.
bool canShowFloatingPanel(const QString& panel);

// The one surface a Qt Quick floating panel gets on this desktop. Where a window that maps takes
// the keyboard from the user's (an ordinary window on GNOME) the panel is drawn in a window the
// desktop leaves unfocused (ForeignPanelView), or, without one (no Xwayland), parked below a
// window that is never made, so that it shows nothing; elsewhere it is its own window. Made by
// FloatingPanel, before the panel first shows, and gone before the panel's items.
class FloatingPanelSurface final
{
public:
    explicit FloatingPanelSurface(QQuickWindow& panel);
    ~FloatingPanelSurface();
    FloatingPanelSurface(const FloatingPanelSurface&) = delete;
    FloatingPanelSurface& operator=(const FloatingPanelSurface&) = delete;

    // Parked: the panel is never seen on this desktop.
    bool showsNothing() const { return m_parking != nullptr; }

private:
    QPointer<QQuickWindow> m_panel;
    std::unique_ptr<ForeignPanelView> m_foreign;
    std::unique_ptr<QWindow> m_parking;
};

// A Qt Quick floating panel: `View` (QQuickWindow, QQuickView or a kind of them) made with
// makeFloatingPanel's form (`name`, `extra`) and given this desktop's surface as it is made, so
// that no panel goes without it. The surface is this base's: it goes after the panel's own
// members and before the view's items. A parked panel (see FloatingPanelSurface) is a child
// window, whose screen is its parent's: its frame alone places it.
template<class View>
class FloatingPanel : public View
{
public:
    template<class... ViewArguments>
    FloatingPanel(const QString& name, Qt::WindowFlags extra, ViewArguments&&... viewArguments)
        : View(std::forward<ViewArguments>(viewArguments)...)
    {
        makeFloatingPanel(static_cast<QWindow&>(*this), name, extra);
        m_surface.emplace(*this);
    }

    // Never seen on this desktop.
    bool showsNothing() const { return m_surface->showsNothing(); }

private:
    std::optional<FloatingPanelSurface> m_surface;
};

// Whether a floating panel can be seen on this desktop without taking the keyboard as it maps:
// everywhere but on a desktop whose windows do so and that has no X display beside it.
bool floatingPanelsShowHere();

// Where a floating panel may go on `screen`: its available geometry, less what the desktop keeps
// for itself where Qt's screens do not tell it (GNOME's top bar on Wayland).
QRectF panelUsableArea(const QScreen& screen);

} // namespace AppUI
