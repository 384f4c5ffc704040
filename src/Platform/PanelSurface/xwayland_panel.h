#pragma once
// A panel window on the X server that runs beside a Wayland session (Xwayland), for a compositor
// that focuses every Wayland window as it maps (mutter): override-redirect, so the window manager
// neither focuses nor moves it, not even on a click, and keeps it above the session's windows. It
// shows the frames it is given and tells of the pointer over it; drawing them is its owner's.
// Main thread.

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>

#include <memory>

namespace Platform::PanelSurface {

// The pointer over a foreign panel: positions in the panel and on the screen (the session's
// logical space, which Xwayland's root shares), the server's time in ms.
struct ForeignPointerEvent
{
    enum class Kind { enter, leave, move, press, release, wheel };
    Kind kind = Kind::move;
    QPointF position;
    QPointF globalPosition;
    // The button that changed (press, release).
    Qt::MouseButton button = Qt::NoButton;
    // The buttons held after the event.
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    // Wheel notches in eighths of a degree (120 a notch), y up.
    QPoint angleDelta;
    quint64 timestamp = 0;
};

class XwaylandConnection;
class XwaylandPanels;

class ForeignPanel final : public QObject
{
    Q_OBJECT

public:
    ~ForeignPanel() override;

    void setGeometry(const QRect& frame);
    void setVisible(bool visible);
    // A premultiplied frame of the panel's size (scaled to it otherwise), shown at once.
    void present(const QImage& frame);

Q_SIGNALS:
    void pointer(const Platform::PanelSurface::ForeignPointerEvent& event);

private:
    friend class XwaylandPanels;
    ForeignPanel(std::shared_ptr<XwaylandConnection> connection, unsigned long window, const QString& name);

    std::shared_ptr<XwaylandConnection> m_connection;
    unsigned long m_window;
    QRect m_frame{0, 0, 1, 1};
    bool m_visible = false;
};

// The session's Xwayland display (DISPLAY), opened while panels made on it exist (they share its
// connection); none where it cannot be reached.
class XwaylandPanels
{
public:
    XwaylandPanels();
    ~XwaylandPanels();

    // Hidden, named `name` for whoever lists the server's windows; none without the display.
    std::unique_ptr<ForeignPanel> make(const QString& name);
    // Whether panels may be made: the session names an X display (DISPLAY) that has not failed
    // to open.
    bool mayReach() const;

private:
    std::weak_ptr<XwaylandConnection> m_connection;
    bool m_unreachable = false;
};

} // namespace Platform::PanelSurface
