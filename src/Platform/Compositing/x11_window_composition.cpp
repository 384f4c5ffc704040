#include "Platform/Compositing/window_composition.h"

#include "Platform/X11Errors/own_connection_errors.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace Platform {

namespace {

Display* qtDisplay()
{
    // A program without a GUI application (a composition test's) has no display: composed.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* application = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->display() : nullptr;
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
    void setForm(QWindow& window, const QRegion& form) override
    {
        Display* display = qtDisplay();
        if (!display)
            return;
        const qreal scale = window.devicePixelRatio();
        std::vector<XRectangle> rectangles;
        for (const QRect& rect : form) {
            const QRect pixels(QPoint(qRound(rect.x() * scale), qRound(rect.y() * scale)),
                               QPoint(qRound((rect.right() + 1) * scale) - 1, qRound((rect.bottom() + 1) * scale) - 1));
            rectangles.push_back({static_cast<short>(pixels.x()), static_cast<short>(pixels.y()),
                                  static_cast<unsigned short>(pixels.width()),
                                  static_cast<unsigned short>(pixels.height())});
        }
        // No rectangle at all is an empty form: nothing shows.
        XShapeCombineRectangles(display, static_cast<Window>(window.winId()), ShapeBounding, 0, 0, rectangles.data(),
                                static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
        XFlush(display);
    }

    void clearForm(QWindow& window) override
    {
        Display* display = qtDisplay();
        if (!display)
            return;
        XShapeCombineMask(display, static_cast<Window>(window.winId()), ShapeBounding, 0, 0, None, ShapeSet);
        XFlush(display);
    }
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
