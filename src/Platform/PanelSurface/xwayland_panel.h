#pragma once
// A panel window on the X server that runs beside a Wayland session (Xwayland), for a compositor
// that focuses every Wayland window as it maps (mutter): override-redirect, so the window manager
// neither focuses nor moves it, not even on a click, and keeps it above the session's windows. It
// shows the frames it is given and tells of the pointer over it; drawing them is its owner's.
// Main thread.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QTimer;
class QWindow;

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

// A key typed while a foreign panel holds the keyboard: Qt's key and text for it (the server's
// keyboard map read), the X key code and modifier state, the server's time in ms.
struct ForeignKeyEvent
{
    bool press = true;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    quint32 keyCode = 0;
    quint32 keysym = 0;
    quint32 state = 0;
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
    // While set and the panel shows, a window of its own under the panel's corner holds the X
    // focus and the session's keys come here (`key`); cleared or hidden, that window goes and the
    // compositor gives the keys back to the window that had them. The compositor hands the keys
    // over only once it follows that window, a moment after it maps: a panel that may want them
    // prepares it as it shows (`prepareKeyboard`), so that they come at once.
    void setKeyboardWanted(bool wanted);
    bool keyboardWanted() const { return m_keyboardWanted; }
    void prepareKeyboard();

    // The panel drawn for `window` (a Qt window that is never made on the session), found again
    // by `of`; none once either goes.
    void serve(QWindow& window);
    static ForeignPanel* of(const QWindow& window);

Q_SIGNALS:
    void pointer(const Platform::PanelSurface::ForeignPointerEvent& event);
    void key(const Platform::PanelSurface::ForeignKeyEvent& event);

private:
    friend class XwaylandPanels;
    ForeignPanel(std::shared_ptr<XwaylandConnection> connection, unsigned long window, const QString& name);
    void followKeyboard();
    void dropKeyTaker();

    std::shared_ptr<XwaylandConnection> m_connection;
    unsigned long m_window;
    // The window that takes the X focus for the panel; made as the keys are first wanted.
    unsigned long m_keyTaker = 0;
    QPointer<QWindow> m_served;
    QRect m_frame{0, 0, 1, 1};
    bool m_visible = false;
    bool m_keyboardWanted = false;
    bool m_keyboardPrepared = false;
    bool m_holdsKeys = false;
    bool m_keyTakerFollowed = false;
    QElapsedTimer m_keyTakerAge;
    QTimer* m_followPoll = nullptr;
    bool m_takerMapped = false;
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
    // The work area the window manager publishes on the display (the screens less the shell's own
    // bars, GNOME's top bar), which a Wayland client's screens do not tell; none while no panel
    // holds the connection, or where it publishes none.
    std::optional<QRect> workArea() const;

private:
    std::weak_ptr<XwaylandConnection> m_connection;
    bool m_unreachable = false;
};

} // namespace Platform::PanelSurface
