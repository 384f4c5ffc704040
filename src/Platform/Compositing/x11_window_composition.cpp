#include "Platform/Compositing/window_composition.h"

#include "Platform/X11Errors/own_connection_errors.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/shape.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Platform {

namespace {

Q_LOGGING_CATEGORY(lcCompositing, "vorela.compositing")

QNativeInterface::QX11Application* qtX11()
{
    // A program without a GUI application (a composition test's) has no display: composed. The
    // offscreen platform answers as X11 too once it has opened a display for its GL, yet its
    // windows are no X windows.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return gui->nativeInterface<QNativeInterface::QX11Application>();
}

Display* qtDisplay()
{
    QNativeInterface::QX11Application* x11 = qtX11();
    return x11 ? x11->display() : nullptr;
}

xcb_connection_t* qtConnection()
{
    QNativeInterface::QX11Application* x11 = qtX11();
    return x11 ? x11->connection() : nullptr;
}

class X11CompositorWatch final : public CompositorWatch
{
public:
    X11CompositorWatch()
    {
        // Qt's platform decides: on another one (offscreen, Wayland) the windows are composed.
        Display* shown = qtDisplay();
        if (!shown)
            return;
        m_display = XOpenDisplay(DisplayString(shown));
        if (!m_display)
            return;
        X11::adoptErrors(m_display);
        int errorBase = 0;
        if (!XFixesQueryExtension(m_display, &m_eventBase, &errorBase)) {
            close();
            return;
        }
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
        m_selection = XInternAtom(m_display, name.constData(), False);
        // Watched before the first read, so that no change falls between the two.
        XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), m_selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
        m_compositing = XGetSelectionOwner(m_display, m_selection) != None;
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
        // The round trip may have queued events already read off the socket.
        QMetaObject::invokeMethod(
            m_notifier.get(), [this] { drain(); }, Qt::QueuedConnection);
    }

    ~X11CompositorWatch() override { close(); }

    bool isCompositing() const override { return m_compositing; }

    fdn::Subscription observeChanges(std::function<void(bool)> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const bool& compositing) { handler(compositing); });
    }

private:
    void drain()
    {
        if (!m_display)
            return;
        bool selectionEvent = false;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_eventBase + XFixesSelectionNotify)
                selectionEvent = true;
        }
        if (!selectionEvent)
            return;
        // The owner now, not the event's: a destroyed owner's event names the window that went.
        const bool compositing = XGetSelectionOwner(m_display, m_selection) != None;
        if (compositing == m_compositing)
            return;
        m_compositing = compositing;
        m_changes.send(compositing);
    }

    void close()
    {
        m_notifier.reset();
        if (m_display) {
            XCloseDisplay(m_display);
            X11::releaseErrors(m_display);
            m_display = nullptr;
        }
    }

    Display* m_display = nullptr;
    int m_eventBase = 0;
    Atom m_selection = None;
    bool m_compositing = true;
    std::unique_ptr<QSocketNotifier> m_notifier;
    fdn::Subject<bool> m_changes;
};

class X11WindowShaper final : public WindowShaper
{
public:
    ~X11WindowShaper() override
    {
        if (xcb_connection_t* connection = qtConnection())
            for (const Sent& sent : m_unanswered)
                xcb_discard_reply(connection, sent.sequence);
    }

    void setForm(QWindow& window, const QRegion& form) override
    {
        xcb_connection_t* connection = qtConnection();
        if (!connection)
            return;
        const qreal scale = window.devicePixelRatio();
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& rect : form) {
            const QRect pixels(QPoint(qRound(rect.x() * scale), qRound(rect.y() * scale)),
                               QPoint(qRound((rect.right() + 1) * scale) - 1, qRound((rect.bottom() + 1) * scale) - 1));
            rectangles.push_back({static_cast<int16_t>(pixels.x()), static_cast<int16_t>(pixels.y()),
                                  static_cast<uint16_t>(pixels.width()), static_cast<uint16_t>(pixels.height())});
        }
        const auto id = static_cast<xcb_window_t>(window.winId());
        // No rectangle at all is an empty form: nothing shows.
        sent(connection, id,
             xcb_shape_rectangles_checked(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                          XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                                          static_cast<uint32_t>(rectangles.size()), rectangles.data()));
    }

    void clearForm(QWindow& window) override
    {
        xcb_connection_t* connection = qtConnection();
        if (!connection)
            return;
        const auto id = static_cast<xcb_window_t>(window.winId());
        sent(connection, id,
             xcb_shape_mask_checked(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE));
    }

private:
    struct Sent
    {
        unsigned int sequence;
        xcb_window_t window;
    };

    // Checked requests keep their error for us: unchecked it would reach Qt's event handler, and
    // over Xlib the process-wide one, whose default ends the process. The window can be gone by
    // the time the server reads the request (a panel closed meanwhile); that error is expected.
    void sent(xcb_connection_t* connection, xcb_window_t window, xcb_void_cookie_t cookie)
    {
        xcb_flush(connection);
        m_unanswered.push_back({cookie.sequence, window});
        collect(connection);
        // Answers come as Qt reads events; a quiet connection leaves them open, so wait once.
        if (m_unanswered.size() > maxUnanswered) {
            report(m_unanswered.front().window, xcb_request_check(connection, {m_unanswered.front().sequence}));
            m_unanswered.erase(m_unanswered.begin());
            collect(connection);
        }
    }

    void collect(xcb_connection_t* connection)
    {
        std::erase_if(m_unanswered, [&](const Sent& sent) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(connection, sent.sequence, &reply, &error))
                return false;
            std::free(reply);
            report(sent.window, error);
            return true;
        });
    }

    static void report(xcb_window_t window, xcb_generic_error_t* error)
    {
        if (!error)
            return;
        qCDebug(lcCompositing) << "no form for window" << Qt::hex << window << "(gone): X error" << Qt::dec
                               << int(error->error_code);
        std::free(error);
    }

    static constexpr std::size_t maxUnanswered = 32;
    std::vector<Sent> m_unanswered;
};

} // namespace

std::unique_ptr<CompositorWatch> makeX11CompositorWatch()
{
    return std::make_unique<X11CompositorWatch>();
}

std::unique_ptr<WindowShaper> makeX11WindowShaper()
{
    return std::make_unique<X11WindowShaper>();
}

} // namespace Platform
