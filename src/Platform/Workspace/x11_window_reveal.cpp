#include "Platform/Workspace/window_reveal.h"

#include "Platform/Workspace/xcb_reads_p.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstring>

namespace Platform {

namespace {

void moveToCurrentDesktop(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t current = XcbReads::atom(c, "_NET_CURRENT_DESKTOP");
    const xcb_atom_t desktop = XcbReads::atom(c, "_NET_WM_DESKTOP");
    if (current == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return;
    const auto reply = XcbReads::property(c, root, current, XCB_ATOM_CARDINAL);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return;
    quint32 number = 0;
    std::memcpy(&number, xcb_get_property_value(reply.get()), sizeof number);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = desktop;
    message.data.data32[0] = number;
    // Source: a pager, as the user asked for it.
    message.data.data32[1] = 2;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

} // namespace

bool activateOtherWindow(unsigned long windowId)
{
    // Not the application's own connection: callers ask from worker threads too, and a program
    // without Qt's X11 platform (offscreen, or no GUI application at all) can still ask.
    xcb_window_t root = XCB_WINDOW_NONE;
    const XcbReads::Connection connection = XcbReads::connectToRoot(root);
    xcb_connection_t* c = connection.get();
    if (!c || windowId == 0)
        return false;
    const xcb_atom_t active = XcbReads::atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(windowId);
    message.type = active;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // A round trip before the connection closes: closed straight after the flush, the window
    // manager never acted on the message.
    const XcbReads::Freed<xcb_get_input_focus_reply_t> focus{
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
    return focus != nullptr;
}

void revealOnCurrentWorkspace(QWindow& window)
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* c = x11->connection(); c && window.handle())
            moveToCurrentDesktop(c, static_cast<xcb_window_t>(window.winId()));
    }
    window.raise();
    window.requestActivate();
}

} // namespace Platform
