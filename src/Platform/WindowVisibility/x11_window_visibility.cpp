#include "Platform/WindowVisibility/window_visibility.h"

#include <QGuiApplication>
#include <QRegion>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace Platform {

namespace {

template<typename T>
struct Freed
{
    T* reply;
    ~Freed() { std::free(reply); }
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// The server's own VisibilityNotify cannot serve: it never says covered for a window the server
// redirects by itself (an ARGB top-level, or the depth-32 frame a window manager gives it), which
// translucent windows are. Covering is worked out instead from the root's stacking order and the
// frames above the window's own, each time the root's children change (structure events, no poll).
class X11WindowVisibilityWatch final : public WindowVisibilityWatch
{
public:
    X11WindowVisibilityWatch(xcb_connection_t* connection, quint32 window) : m_connection(connection), m_window(window)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        // Event masks are each client's: Qt's own on these windows stays as it is.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const uint32_t own = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &own);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
        m_covered = readCovered();
    }

    ~X11WindowVisibilityWatch() override
    {
        m_notifier.reset();
        xcb_disconnect(m_connection);
    }

    bool isCovered() const override { return m_covered; }

    fdn::Subscription observeChanges(std::function<void(bool)> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const bool& covered) { handler(covered); });
    }

private:
    void drain()
    {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // Errors (response type 0: a window went between two reads) change nothing.
            changed = changed || (event->response_type & 0x7f) != 0;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            m_notifier->setEnabled(false);
            return;
        }
        if (!changed)
            return;
        const bool covered = readCovered();
        if (covered == m_covered)
            return;
        m_covered = covered;
        m_changes.send(covered);
    }

    // The root's child that holds the window (its frame under a window manager), or none.
    xcb_window_t topLevel()
    {
        xcb_window_t window = m_window;
        for (int depth = 0; depth < 16; ++depth) {
            const Freed<xcb_query_tree_reply_t> tree{
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr)};
            if (!tree)
                return XCB_WINDOW_NONE;
            if (tree->parent == m_root)
                return window;
            window = tree->parent;
        }
        return XCB_WINDOW_NONE;
    }

    // The viewable frame of `window` on the root, or an empty one.
    QRect frameOf(xcb_window_t window)
    {
        const Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr)};
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            return {};
        const Freed<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
        if (!geometry)
            return {};
        const int border = geometry->border_width;
        return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }

    bool readCovered()
    {
        const Freed<xcb_get_geometry_reply_t> own{
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr)};
        const Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, m_window, m_root, 0, 0), nullptr)};
        const xcb_window_t top = topLevel();
        const Freed<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
        if (!own || !at || top == XCB_WINDOW_NONE || !tree || frameOf(top).isEmpty())
            return false;
        const QRect area(at->dst_x, at->dst_y, own->width, own->height);
        // Bottom to top: what comes after the window's own frame lies over it.
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        const int count = xcb_query_tree_children_length(tree.reply);
        QRegion over;
        bool above = false;
        for (int i = 0; i < count; ++i) {
            if (above)
                over += frameOf(children[i]);
            above = above || children[i] == top;
        }
        return QRegion(area).subtracted(over).isEmpty();
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    bool m_covered = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    fdn::Subject<bool> m_changes;
};

} // namespace

std::unique_ptr<WindowVisibilityWatch> makeX11WindowVisibilityWatch(quint32 window)
{
    // The offscreen platform answers as X11 once it opened a display for its GL; its windows are no
    // X windows.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui || QGuiApplication::platformName() != QLatin1String("xcb") || window == 0)
        return nullptr;
    auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return nullptr;
    // The display Qt draws on, which need not be $DISPLAY's.
    xcb_connection_t* connection = xcb_connect(DisplayString(x11->display()), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11WindowVisibilityWatch>(connection, window);
}

} // namespace Platform
