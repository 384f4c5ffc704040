#include "Platform/Workspace/desktop_space_watch.h"

#include "Platform/Workspace/xcb_reads_p.h"

#include <QSocketNotifier>

#include <cstring>
#include <set>

#include <unistd.h>

namespace Platform {

using namespace XcbReads;

bool wmStateHoldsAtom(int format, const QByteArray& value, quint32 fullScreenAtom)
{
    if (format != 32)
        return false;
    for (qsizetype at = 0; at + 4 <= value.size(); at += 4) {
        quint32 item = 0;
        std::memcpy(&item, value.constData() + at, sizeof item);
        if (item == fullScreenAtom)
            return true;
    }
    return false;
}

namespace {

class X11DesktopSpaceWatch final : public DesktopSpaceWatch
{
public:
    X11DesktopSpaceWatch()
    {
        m_connection = connectToRoot(m_root);
        if (!m_connection)
            return;
        xcb_connection_t* c = m_connection.get();
        m_workArea = atom(c, "_NET_WORKAREA");
        m_currentDesktop = atom(c, "_NET_CURRENT_DESKTOP");
        m_activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
        m_wmState = atom(c, "_NET_WM_STATE");
        m_fullScreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
        m_clientList = atom(c, "_NET_CLIENT_LIST");
        m_clientListStacking = atom(c, "_NET_CLIENT_LIST_STACKING");
        m_windowType = atom(c, "_NET_WM_WINDOW_TYPE");
        m_dockType = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        m_strut = atom(c, "_NET_WM_STRUT");
        m_strutPartial = atom(c, "_NET_WM_STRUT_PARTIAL");
        m_wmPid = atom(c, "_NET_WM_PID");
        // Adds our interest on our own connection; other clients' masks stay as they are. Docks
        // that place themselves (override-redirect) show only as maps and unmaps below the root.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }

    ~X11DesktopSpaceWatch() override { m_notifier.reset(); }

    bool isFullScreenActive(const QRect& screenGeometry) const override
    {
        if (!m_connection)
            return false;
        xcb_connection_t* c = m_connection.get();
        const auto active = property(c, m_root, m_activeWindow, XCB_ATOM_WINDOW);
        if (!active || active->format != 32 || xcb_get_property_value_length(active.get()) < 4)
            return false;
        xcb_window_t window = XCB_WINDOW_NONE;
        std::memcpy(&window, xcb_get_property_value(active.get()), sizeof window);
        if (window == XCB_WINDOW_NONE)
            return false;
        const auto state = property(c, window, m_wmState, XCB_ATOM_ATOM);
        if (!state || !wmStateHoldsAtom(state->format, valueOf(state.get()), m_fullScreen))
            return false;
        const Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
        if (!geometry)
            return false;
        const Freed<xcb_translate_coordinates_reply_t> translated{
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr)};
        if (!translated)
            return false;
        const QRect frame(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
        return screenGeometry.contains(frame.center());
    }

    std::optional<bool> dockAutohides(const QList<QRect>& screens) const override
    {
        if (!m_connection)
            return std::nullopt;
        m_docks.clear();
        bool anyUnreserved = false;
        findDocks(m_root, searchDepth, [&](xcb_window_t dock) {
            // Toolkits keep small helper windows of that type off any edge.
            const std::optional<QRect> frame = frameOf(dock);
            if (frame && alongDockEdge(*frame, screens))
                anyUnreserved = anyUnreserved || !reservesStrut(dock);
        });
        return anyUnreserved;
    }

    bool isPointOverOwnWindow(const QPoint& point) const override
    {
        if (!m_connection)
            return false;
        xcb_connection_t* c = m_connection.get();
        // The topmost mapped child at the point, level by level: the frame, then the client.
        xcb_window_t window = m_root;
        for (int level = 0; level < pointSearchDepth; ++level) {
            const Freed<xcb_translate_coordinates_reply_t> below{xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, m_root, window, qint16(point.x()), qint16(point.y())), nullptr)};
            if (!below || below->child == XCB_WINDOW_NONE)
                return false;
            window = below->child;
            if (const std::optional<qint32> owner = processOf(window))
                return *owner == qint32(::getpid());
        }
        return false;
    }

    bool activateWindowOf(qint32 pid) override
    {
        if (!m_connection)
            return false;
        const std::optional<xcb_window_t> window = topmostClientOf(pid);
        if (!window)
            return false;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = *window;
        message.type = m_activeWindow;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_connection_t* c = m_connection.get();
        xcb_send_event(c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        return true;
    }

    void followTopLevelOf(std::optional<qint32> pid) override
    {
        if (!m_connection)
            return;
        xcb_connection_t* c = m_connection.get();
        if (m_followed != XCB_WINDOW_NONE) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, m_followed, XCB_CW_EVENT_MASK, &none);
            m_followed = XCB_WINDOW_NONE;
        }
        if (pid) {
            if (const std::optional<xcb_window_t> client = topmostClientOf(*pid)) {
                m_followed = topLevelOf(*client);
                const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, m_followed, XCB_CW_EVENT_MASK, &structure);
            }
        }
        xcb_flush(c);
    }

private:
    static constexpr int pointSearchDepth = 4;

    std::optional<qint32> processOf(xcb_window_t window) const
    {
        const auto pid = property(m_connection.get(), window, m_wmPid, XCB_ATOM_CARDINAL);
        if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) < 4)
            return std::nullopt;
        quint32 value = 0;
        std::memcpy(&value, xcb_get_property_value(pid.get()), sizeof value);
        return qint32(value);
    }

    // The process's managed window highest in the stacking order.
    std::optional<xcb_window_t> topmostClientOf(qint32 pid) const
    {
        const auto stacking = property(m_connection.get(), m_root, m_clientListStacking, XCB_ATOM_WINDOW);
        if (!stacking || stacking->format != 32)
            return std::nullopt;
        const QByteArray windows = valueOf(stacking.get());
        for (qsizetype at = windows.size() - 4; at >= 0; at -= 4) {
            xcb_window_t window = XCB_WINDOW_NONE;
            std::memcpy(&window, windows.constData() + at, sizeof window);
            if (processOf(window) == pid)
                return window;
        }
        return std::nullopt;
    }

    // The child of the root that holds `window`: the window manager's frame, or the window.
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        xcb_connection_t* c = m_connection.get();
        for (int level = 0; level < pointSearchDepth; ++level) {
            const Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
            if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
        return window;
    }

    // One level below the root also finds docks a window manager has put in a frame.
    static constexpr int searchDepth = 2;

    bool isDock(xcb_window_t window) const
    {
        const auto type = property(m_connection.get(), window, m_windowType, XCB_ATOM_ATOM);
        return type && wmStateHoldsAtom(type->format, valueOf(type.get()), m_dockType);
    }

    std::optional<QRect> frameOf(xcb_window_t window) const
    {
        xcb_connection_t* c = m_connection.get();
        const Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
        const Freed<xcb_translate_coordinates_reply_t> origin{
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr)};
        if (!geometry || !origin || geometry->width == 0 || geometry->height == 0)
            return std::nullopt;
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    // A bar along a screen's bottom edge, or a column along its left or right edge.
    static bool alongDockEdge(const QRect& frame, const QList<QRect>& screens)
    {
        for (const QRect& screen : screens) {
            if (!screen.intersects(frame))
                continue;
            if (frame.width() >= frame.height()) {
                if (frame.bottom() == screen.bottom())
                    return true;
            } else if (frame.left() == screen.left() || frame.right() == screen.right()) {
                return true;
            }
        }
        return false;
    }

    bool reservesStrut(xcb_window_t window) const
    {
        for (const xcb_atom_t name : {m_strutPartial, m_strut}) {
            const auto strut = property(m_connection.get(), window, name, XCB_ATOM_CARDINAL);
            if (!strut || strut->format != 32 || xcb_get_property_value_length(strut.get()) < 16)
                continue;
            quint32 edges[4] = {};
            std::memcpy(edges, xcb_get_property_value(strut.get()), sizeof edges);
            return edges[0] > 0 || edges[1] > 0 || edges[2] > 0 || edges[3] > 0;
        }
        return false;
    }

    template<typename Found>
    void findDocks(xcb_window_t parent, int depth, const Found& found) const
    {
        xcb_connection_t* c = m_connection.get();
        const Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)};
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (isDock(children[i])) {
                m_docks.insert(children[i]);
                found(children[i]);
            } else if (depth > 1) {
                findDocks(children[i], depth - 1, found);
            }
        }
    }

    // A top-level window that is or was a dock.
    bool concernsDock(xcb_window_t window) const { return m_docks.count(window) > 0 || isDock(window); }

    void drain()
    {
        xcb_connection_t* c = m_connection.get();
        bool workArea = false;
        bool desktop = false;
        bool active = false;
        bool docks = false;
        bool stacking = false;
        bool followed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & ~0x80) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                workArea |= notify->atom == m_workArea;
                desktop |= notify->atom == m_currentDesktop;
                active |= notify->atom == m_activeWindow;
                docks |= notify->atom == m_clientList;
                stacking |= notify->atom == m_clientListStacking;
                break;
            }
            case XCB_MAP_NOTIFY:
                docks = docks || concernsDock(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                break;
            case XCB_UNMAP_NOTIFY:
                docks = docks || concernsDock(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
                break;
            case XCB_CONFIGURE_NOTIFY:
                followed = followed || reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == m_followed;
                break;
            case XCB_DESTROY_NOTIFY:
                docks = docks || m_docks.count(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window) > 0;
                break;
            default:
                break;
            }
            std::free(event);
        }
        // One notice per kind for a burst of events.
        if (workArea)
            post(DesktopSpaceChange::workArea);
        if (desktop)
            post(DesktopSpaceChange::currentDesktop);
        if (active)
            post(DesktopSpaceChange::activeWindow);
        if (docks)
            post(DesktopSpaceChange::dockWindows);
        if (stacking)
            post(DesktopSpaceChange::stacking);
        if (followed)
            post(DesktopSpaceChange::followedWindowGeometry);
    }

    Connection m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_workArea = XCB_ATOM_NONE;
    xcb_atom_t m_currentDesktop = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    xcb_atom_t m_fullScreen = XCB_ATOM_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_clientListStacking = XCB_ATOM_NONE;
    xcb_atom_t m_windowType = XCB_ATOM_NONE;
    xcb_atom_t m_dockType = XCB_ATOM_NONE;
    xcb_atom_t m_strut = XCB_ATOM_NONE;
    xcb_atom_t m_strutPartial = XCB_ATOM_NONE;
    xcb_atom_t m_wmPid = XCB_ATOM_NONE;
    xcb_window_t m_followed = XCB_WINDOW_NONE;
    // The docks the last look found, so that their destruction is known for one.
    mutable std::set<xcb_window_t> m_docks;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::shared_ptr<DesktopSpaceWatch> makeX11DesktopSpaceWatch()
{
    return std::make_shared<X11DesktopSpaceWatch>();
}

} // namespace Platform
