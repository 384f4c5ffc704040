// Owns PRIMARY as some programs do: through a bare window (no _NET_WM_PID, no WM_CLASS) of a
// second X connection, while its top-level window on the first connection carries
// _NET_WM_PID and is made the active one. Serves the text given as its argument as UTF8_STRING.
// Prints "ready" once it owns the selection and exits when it loses it.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name),
                                                           nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string text = argc > 1 ? argv[1] : "selected";
    xcb_connection_t* top = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(top) || xcb_connection_has_error(c))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(top)).data;

    const xcb_window_t main = xcb_generate_id(top);
    xcb_create_window(top, XCB_COPY_FROM_PARENT, main, screen->root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(top, XCB_PROP_MODE_REPLACE, main, atom(top, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    static const char wmClass[] = "vorela_primary_test_owner\0VorelaPrimaryTestOwner";
    xcb_change_property(top, XCB_PROP_MODE_REPLACE, main, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                        wmClass);
    xcb_map_window(top, main);
    xcb_change_property(top, XCB_PROP_MODE_REPLACE, screen->root, atom(top, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                        1, &main);
    xcb_flush(top);

    const xcb_window_t bare = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, bare, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t targets = atom(c, "TARGETS"), utf8 = atom(c, "UTF8_STRING"), probe = atom(c, "VORELA_PROBE");
    // A real timestamp: the one of a property change of our own.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, bare, probe, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (found)
            break;
    }
    xcb_set_selection_owner(c, bare, XCB_ATOM_PRIMARY, time);
    // A round trip on both: the server has made us the owner and the active window before anyone
    // hears "ready".
    std::free(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr));
    std::free(xcb_get_input_focus_reply(top, xcb_get_input_focus(top), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = request->property;
            if (request->target == targets) {
                const xcb_atom_t list[] = {targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                                    2, list);
            } else if (request->target == utf8) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8, 8,
                                    uint32_t(text.size()), text.data());
            } else {
                notify.property = XCB_ATOM_NONE;
            }
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
        }
        std::free(event);
    }
    xcb_disconnect(c);
    xcb_disconnect(top);
    return 0;
}
