#include "Platform/PanelSurface/xwayland_panel.h"

#include "Platform/X11Errors/own_connection_errors.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <QtGui/private/qxkbcommon_p.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform::PanelSurface {

namespace {

Q_LOGGING_CATEGORY(lcXwaylandPanel, "vorela.panelsurface.xwayland")

Qt::MouseButton buttonOf(unsigned int button)
{
    switch (button) {
    case Button1:
        return Qt::LeftButton;
    case Button2:
        return Qt::MiddleButton;
    case Button3:
        return Qt::RightButton;
    default:
        return Qt::NoButton;
    }
}

Qt::MouseButtons buttonsOf(unsigned int state)
{
    Qt::MouseButtons buttons;
    buttons.setFlag(Qt::LeftButton, state & Button1Mask);
    buttons.setFlag(Qt::MiddleButton, state & Button2Mask);
    buttons.setFlag(Qt::RightButton, state & Button3Mask);
    return buttons;
}

Qt::KeyboardModifiers modifiersOf(unsigned int state)
{
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, state & ShiftMask);
    modifiers.setFlag(Qt::ControlModifier, state & ControlMask);
    modifiers.setFlag(Qt::AltModifier, state & Mod1Mask);
    modifiers.setFlag(Qt::MetaModifier, state & Mod4Mask);
    return modifiers;
}

// Buttons 4 to 7 are the wheel's notches: up, down, left, right.
QPoint notchOf(unsigned int button)
{
    switch (button) {
    case 4:
        return {0, 120};
    case 5:
        return {0, -120};
    case 6:
        return {120, 0};
    case 7:
        return {-120, 0};
    default:
        return {};
    }
}

// The fields every pointer event of X carries alike: where, with what held, and when.
template<typename XPointerEvent>
ForeignPointerEvent pointerEvent(ForeignPointerEvent::Kind kind, const XPointerEvent& event)
{
    ForeignPointerEvent pointer;
    pointer.kind = kind;
    pointer.position = QPointF(event.x, event.y);
    pointer.globalPosition = QPointF(event.x_root, event.y_root);
    pointer.buttons = buttonsOf(event.state);
    pointer.modifiers = modifiersOf(event.state);
    pointer.timestamp = event.time;
    return pointer;
}

// A key in Qt's terms: the key sym the server's keyboard map gives the code with its modifiers,
// and its text (the control character with Control held, as Qt's own X11 keys carry).
ForeignKeyEvent keyEvent(const XKeyEvent& event)
{
    XKeyEvent copy = event;
    char latin1[32];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&copy, latin1, int(sizeof latin1), &keysym, nullptr);
    ForeignKeyEvent key;
    key.press = event.type == KeyPress;
    key.modifiers = modifiersOf(event.state);
    key.key = QXkbCommon::keysymToQtKey(xkb_keysym_t(keysym), key.modifiers);
    key.text = key.modifiers.testFlag(Qt::ControlModifier)
        ? QString::fromLatin1(latin1, std::max(length, 0))
        : QXkbCommon::lookupStringNoKeysymTransformations(xkb_keysym_t(keysym));
    key.keyCode = event.keycode;
    key.keysym = quint32(keysym);
    key.state = event.state;
    key.timestamp = event.time;
    return key;
}

const char* const servedProperty = "vorelaForeignPanel";

} // namespace

// The one connection to the session's X server, its panels and their events.
class XwaylandConnection final
{
public:
    static std::shared_ptr<XwaylandConnection> open()
    {
        const QByteArray name = qgetenv("DISPLAY");
        Display* display = name.isEmpty() ? nullptr : XOpenDisplay(name.constData());
        if (!display) {
            qCInfo(lcXwaylandPanel) << "No X display beside the Wayland session:" << name;
            return nullptr;
        }
        X11::adoptErrors(display);
        return std::shared_ptr<XwaylandConnection>(new XwaylandConnection(display));
    }

    ~XwaylandConnection()
    {
        m_notifier.reset();
        if (m_cursor)
            XFreeCursor(m_display, m_cursor);
        if (m_colormap)
            XFreeColormap(m_display, m_colormap);
        XCloseDisplay(m_display);
        X11::releaseErrors(m_display);
    }

    // A panel, or with `keyTaker` the 1x1 transparent window that takes a panel's keys.
    Window create(const QString& name, bool keyTaker = false)
    {
        XSetWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.override_redirect = True;
        attributes.colormap = m_colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        attributes.cursor = m_cursor;
        attributes.event_mask = keyTaker ? KeyPressMask | KeyReleaseMask
                                         : ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask
                | PointerMotionMask | ExposureMask;
        const Window window = XCreateWindow(
            m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, m_depth, InputOutput, m_visual,
            CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWCursor | CWEventMask, &attributes);
        XStoreName(m_display, window, name.toLatin1().constData());
        const QByteArray title = name.toUtf8();
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                        XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
        XFlush(m_display);
        return window;
    }

    void attach(Window window, ForeignPanel* panel) { m_panels.insert(window, panel); }

    void destroy(Window window)
    {
        m_panels.remove(window);
        m_frames.remove(window);
        XDestroyWindow(m_display, window);
        XFlush(m_display);
    }

    void place(Window window, const QRect& frame)
    {
        XMoveResizeWindow(m_display, window, frame.x(), frame.y(), unsigned(frame.width()), unsigned(frame.height()));
        XFlush(m_display);
    }

    void show(Window window, bool visible)
    {
        if (visible)
            XMapRaised(m_display, window);
        else
            XUnmapWindow(m_display, window);
        XFlush(m_display);
    }

    // A key taker under the panel's corner (the panel stays above it), so it is never seen.
    void mapKeyTaker(Window taker, Window panel, const QRect& frame)
    {
        XMoveResizeWindow(m_display, taker, frame.x(), frame.y(), 1, 1);
        XMapWindow(m_display, taker);
        XRaiseWindow(m_display, panel);
        XFlush(m_display);
    }

    // Whether the compositor follows the window yet: it listens to the window's properties once
    // it does (we never do on a key taker). Mutter hands the session's keys to a window that
    // takes the X focus only once it follows it; earlier the focus changes nothing for it.
    bool followedByCompositor(Window window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return false;
        return attributes.all_event_masks & PropertyChangeMask;
    }

    void focus(Window window)
    {
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        XFlush(m_display);
    }

    // The root's _NET_WORKAREA for its current desktop: the screen less the shell's own bars, in
    // the session's logical space.
    std::optional<QRect> workArea()
    {
        const Window root = DefaultRootWindow(m_display);
        const std::vector<long> desktop = cardinals(root, "_NET_CURRENT_DESKTOP");
        const std::vector<long> areas = cardinals(root, "_NET_WORKAREA");
        const size_t index = desktop.empty() || desktop[0] < 0 ? 0 : size_t(desktop[0]);
        if (areas.size() < 4 * (index + 1))
            return std::nullopt;
        const QRect area{int(areas[4 * index]), int(areas[4 * index + 1]), int(areas[4 * index + 2]),
                         int(areas[4 * index + 3])};
        return area.isEmpty() ? std::nullopt : std::optional(area);
    }

    void present(Window window, QImage frame)
    {
        frame = frame.convertToFormat(m_depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        m_frames.insert(window, frame);
        draw(window);
    }

private:
    std::vector<long> cardinals(Window window, const char* name)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 64, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data)
                == Success
            && type == XA_CARDINAL && format == 32 && data) {
            // Format 32 comes as longs.
            const auto* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        if (data)
            XFree(data);
        return values;
    }

    explicit XwaylandConnection(Display* display) : m_display(display)
    {
        XVisualInfo info;
        // Translucent where the server offers an ARGB visual (Xwayland does); opaque otherwise.
        if (XMatchVisualInfo(m_display, DefaultScreen(m_display), 32, TrueColor, &info)) {
            m_visual = info.visual;
            m_depth = 32;
        } else {
            m_visual = DefaultVisual(m_display, DefaultScreen(m_display));
            m_depth = DefaultDepth(m_display, DefaultScreen(m_display));
        }
        m_colormap = XCreateColormap(m_display, DefaultRootWindow(m_display), m_visual, AllocNone);
        m_cursor = XCreateFontCursor(m_display, XC_left_ptr);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatch(); });
        // Xlib reads events off the socket during our requests too (a release right after its
        // press, while the press's frame is put): those wait in its queue, where no socket
        // notice tells of them, until the loop would sleep.
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
            QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, m_notifier.get(), [this] {
                if (XEventsQueued(m_display, QueuedAlready) > 0)
                    dispatch();
            });
    }

    void draw(Window window)
    {
        const auto found = m_frames.constFind(window);
        if (found == m_frames.constEnd() || found->isNull())
            return;
        const QImage& frame = *found;
        XImage* image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0,
                                     const_cast<char*>(reinterpret_cast<const char*>(frame.constBits())),
                                     unsigned(frame.width()), unsigned(frame.height()), 32, int(frame.bytesPerLine()));
        if (!image)
            return;
        GC gc = XCreateGC(m_display, window, 0, nullptr);
        XPutImage(m_display, window, gc, image, 0, 0, 0, 0, unsigned(frame.width()), unsigned(frame.height()));
        XFreeGC(m_display, gc);
        // The pixels are the frame's.
        image->data = nullptr;
        XDestroyImage(image);
        XFlush(m_display);
    }

    void dispatch()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Only the newest of a run of moves matters.
            if (event.type == MotionNotify) {
                XEvent later;
                while (XCheckTypedWindowEvent(m_display, event.xmotion.window, MotionNotify, &later))
                    event = later;
            }
            handle(event);
        }
    }

    void handle(const XEvent& event)
    {
        if (event.type == Expose) {
            if (event.xexpose.count == 0)
                draw(event.xexpose.window);
            return;
        }
        QPointer<ForeignPanel> panel = m_panels.value(event.xany.window);
        if (!panel)
            return;
        if (event.type == KeyPress || event.type == KeyRelease) {
            Q_EMIT panel->key(keyEvent(event.xkey));
            return;
        }
        using Kind = ForeignPointerEvent::Kind;
        ForeignPointerEvent pointer;
        switch (event.type) {
        case EnterNotify:
        case LeaveNotify:
            pointer = pointerEvent(event.type == EnterNotify ? Kind::enter : Kind::leave, event.xcrossing);
            break;
        case MotionNotify:
            pointer = pointerEvent(Kind::move, event.xmotion);
            break;
        case ButtonPress:
        case ButtonRelease: {
            pointer = pointerEvent(event.type == ButtonPress ? Kind::press : Kind::release, event.xbutton);
            pointer.button = buttonOf(event.xbutton.button);
            if (pointer.button == Qt::NoButton) {
                if (event.type == ButtonRelease || notchOf(event.xbutton.button).isNull())
                    return;
                pointer.kind = Kind::wheel;
                pointer.angleDelta = notchOf(event.xbutton.button);
                break;
            }
            // The state is the one before the event.
            pointer.buttons.setFlag(pointer.button, event.type == ButtonPress);
            break;
        }
        default:
            return;
        }
        Q_EMIT panel->pointer(pointer);
    }

    Display* m_display;
    Visual* m_visual = nullptr;
    int m_depth = 24;
    Colormap m_colormap = 0;
    Cursor m_cursor = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<Window, QPointer<ForeignPanel>> m_panels;
    QHash<Window, QImage> m_frames;
};

ForeignPanel::ForeignPanel(std::shared_ptr<XwaylandConnection> connection, unsigned long window, const QString& name)
    : m_connection(std::move(connection))
    , m_window(window)
{
    setObjectName(name);
    m_connection->attach(m_window, this);
}

ForeignPanel::~ForeignPanel()
{
    if (m_served)
        m_served->setProperty(servedProperty, QVariant());
    dropKeyTaker();
    m_connection->destroy(m_window);
}

void ForeignPanel::serve(QWindow& window)
{
    m_served = &window;
    window.setProperty(servedProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

ForeignPanel* ForeignPanel::of(const QWindow& window)
{
    return qobject_cast<ForeignPanel*>(window.property(servedProperty).value<QObject*>());
}

void ForeignPanel::prepareKeyboard()
{
    m_keyboardPrepared = true;
    followKeyboard();
}

void ForeignPanel::setKeyboardWanted(bool wanted)
{
    // Asked again while it holds them: the user may have clicked into another window meanwhile,
    // which took the keys but left the X focus to the compositor's own window.
    if (wanted && m_holdsKeys)
        m_connection->focus(m_keyTaker);
    m_keyboardWanted = wanted;
    followKeyboard();
}

void ForeignPanel::followKeyboard()
{
    const bool holds = m_keyboardWanted && m_visible;
    // Unmapped (here destroyed), the focused taker gives the keys back; a fresh one waits for the
    // next time.
    if (m_holdsKeys && !holds)
        dropKeyTaker();
    const bool takerWanted = m_visible && (m_keyboardPrepared || m_keyboardWanted);
    if (!takerWanted) {
        dropKeyTaker();
        return;
    }
    if (!m_keyTaker) {
        m_keyTaker = m_connection->create(objectName() + QStringLiteral(" keys"), true);
        m_connection->attach(m_keyTaker, this);
        m_connection->mapKeyTaker(m_keyTaker, m_window, m_frame);
        m_keyTakerFollowed = false;
        m_keyTakerAge.start();
    }
    if (!holds || m_holdsKeys)
        return;
    if (!m_keyTakerFollowed)
        m_keyTakerFollowed = m_connection->followedByCompositor(m_keyTaker);
    // A compositor that never shows it follows the taker is given the focus after a while all the
    // same.
    constexpr int followLimitMs = 2000;
    if (!m_keyTakerFollowed && m_keyTakerAge.elapsed() < followLimitMs) {
        if (!m_followPoll) {
            m_followPoll = new QTimer(this);
            m_followPoll->setInterval(15);
            connect(m_followPoll, &QTimer::timeout, this, &ForeignPanel::followKeyboard);
        }
        m_followPoll->start();
        return;
    }
    if (m_followPoll)
        m_followPoll->stop();
    m_holdsKeys = true;
    m_connection->focus(m_keyTaker);
}

void ForeignPanel::dropKeyTaker()
{
    m_holdsKeys = false;
    if (m_followPoll)
        m_followPoll->stop();
    if (!m_keyTaker)
        return;
    m_connection->destroy(m_keyTaker);
    m_keyTaker = 0;
}

void ForeignPanel::setGeometry(const QRect& frame)
{
    const QRect placed(frame.topLeft(), frame.size().expandedTo(QSize(1, 1)));
    if (placed == m_frame)
        return;
    m_frame = placed;
    m_connection->place(m_window, m_frame);
    if (m_keyTaker)
        m_connection->place(m_keyTaker, QRect(m_frame.topLeft(), QSize(1, 1)));
}

void ForeignPanel::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_connection->show(m_window, visible);
    followKeyboard();
}

void ForeignPanel::present(const QImage& frame)
{
    m_connection->present(m_window, frame.size() == m_frame.size() ? frame : frame.scaled(m_frame.size()));
}

XwaylandPanels::XwaylandPanels() = default;
XwaylandPanels::~XwaylandPanels() = default;

bool XwaylandPanels::mayReach() const
{
    return !m_unreachable && !qEnvironmentVariableIsEmpty("DISPLAY");
}

std::optional<QRect> XwaylandPanels::workArea() const
{
    const std::shared_ptr<XwaylandConnection> connection = m_connection.lock();
    return connection ? connection->workArea() : std::nullopt;
}

std::unique_ptr<ForeignPanel> XwaylandPanels::make(const QString& name)
{
    if (m_unreachable)
        return nullptr;
    // The panels hold the connection: it closes with the last of them, while the application
    // object that serves its events still exists.
    std::shared_ptr<XwaylandConnection> connection = m_connection.lock();
    if (!connection) {
        connection = XwaylandConnection::open();
        m_unreachable = !connection;
        if (!connection)
            return nullptr;
        m_connection = connection;
    }
    const Window window = connection->create(name);
    return std::unique_ptr<ForeignPanel>(new ForeignPanel(connection, window, name));
}

} // namespace Platform::PanelSurface
