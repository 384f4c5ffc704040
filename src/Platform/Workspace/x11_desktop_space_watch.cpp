#include "Platform/Workspace/desktop_space_watch.h"

#include "Platform/Workspace/xcb_reads_p.h"

#include <QSocketNotifier>

#include <cstring>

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
        // Adds our interest on our own connection; other clients' masks stay as they are.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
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

private:
    void drain()
    {
        xcb_connection_t* c = m_connection.get();
        bool workArea = false;
        bool desktop = false;
        bool active = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                workArea |= notify->atom == m_workArea;
                desktop |= notify->atom == m_currentDesktop;
                active |= notify->atom == m_activeWindow;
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
    }

    Connection m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_workArea = XCB_ATOM_NONE;
    xcb_atom_t m_currentDesktop = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    xcb_atom_t m_fullScreen = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::shared_ptr<DesktopSpaceWatch> makeX11DesktopSpaceWatch()
{
    return std::make_shared<X11DesktopSpaceWatch>();
}

} // namespace Platform
