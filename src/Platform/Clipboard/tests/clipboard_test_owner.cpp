// Owns the CLIPBOARD selection as another application would, on plain xcb:
//   own [TEXT]  serves text/plain, UTF8_STRING, image/png and a large target in INCR chunks
//   hang        takes the selection and never answers
//   manager     acts as the session's clipboard manager: on SAVE_TARGETS it reads the
//               clipboard's UTF8_STRING and prints "saved:" and the text
// Prints "ready" once it owns the selection and exits when it loses it, once the INCR transfers
// under way are done (or have waited 5 s).
#include "clipboard_test_payload.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c = nullptr;

xcb_atom_t atom(const std::string& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

struct Transfer
{
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    const std::string* data;
    std::size_t offset;
    bool done;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "own";
    const auto served = clipboard_test::payload(argc > 2 ? argv[2] : "");
    const std::size_t chunk = 64 * 1024;
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), incr = atom("INCR");
    std::vector<xcb_atom_t> atoms;
    for (const auto& [target, bytes] : served)
        atoms.push_back(atom(target));

    // A real timestamp: the one of a property change of our own.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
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
    const xcb_atom_t owned = mode == "manager" ? atom("CLIPBOARD_MANAGER") : clipboard;
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS"), utf8 = atom("UTF8_STRING"), kept = atom("KEPT");
    xcb_set_selection_owner(c, window, owned, time);
    // A round trip: the server has made us the owner before anyone hears "ready".
    std::free(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, owned), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Transfer> transfers;
    // Once another client owns the clipboard, a paste reading one of our INCR transfers still
    // gets the rest of it.
    std::chrono::steady_clock::time_point lostAt{};
    bool lost = false;
    for (;;) {
        if (lost && transfers.empty())
            break;
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            const auto left = lost ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                         lostAt + std::chrono::seconds(5) - std::chrono::steady_clock::now())
                                         .count()
                                   : -1;
            if (lost && left <= 0)
                break;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, lost ? int(left) : -1);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            lost = true;
            lostAt = std::chrono::steady_clock::now();
            continue;
        }
        if (type == XCB_SELECTION_REQUEST && mode != "hang") {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = request->property;
            if (mode == "manager") {
                if (request->target != saveTargets) {
                    notify.property = XCB_ATOM_NONE;
                } else {
                    xcb_convert_selection(c, window, clipboard, utf8, kept, XCB_CURRENT_TIME);
                    xcb_flush(c);
                    while (xcb_generic_event_t* answer = xcb_wait_for_event(c)) {
                        const bool done = (answer->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                        std::free(answer);
                        if (done)
                            break;
                    }
                    xcb_get_property_reply_t* text = xcb_get_property_reply(
                        c, xcb_get_property(c, 1, window, kept, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
                    const std::string saved = text ? std::string(static_cast<const char*>(xcb_get_property_value(text)),
                                                                 size_t(xcb_get_property_value_length(text)))
                                                   : std::string();
                    std::free(text);
                    std::printf("saved:%s\n", saved.c_str());
                    std::fflush(stdout);
                    notify.property = request->target;
                }
            } else if (request->target == targets) {
                std::vector<xcb_atom_t> list{targets};
                list.insert(list.end(), atoms.begin(), atoms.end());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                                    uint32_t(list.size()), list.data());
            } else {
                std::size_t index = 0;
                while (index < atoms.size() && atoms[index] != request->target)
                    ++index;
                if (index == atoms.size()) {
                    notify.property = XCB_ATOM_NONE;
                } else if (served[index].second.size() > 256 * 1024) {
                    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                    const uint32_t size = uint32_t(served[index].second.size());
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1,
                                        &size);
                    transfers.push_back(
                        {request->requestor, request->property, atoms[index], &served[index].second, 0, false});
                } else {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, atoms[index],
                                        8, uint32_t(served[index].second.size()), served[index].second.data());
                }
            }
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                if (notify->state != XCB_PROPERTY_DELETE || it->requestor != notify->window
                    || it->property != notify->atom)
                    continue;
                if (it->done) {
                    transfers.erase(it);
                    break;
                }
                const std::size_t length = std::min(chunk, it->data->size() - it->offset);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                                    uint32_t(length), it->data->data() + it->offset);
                it->offset += length;
                it->done = length == 0;
                break;
            }
        }
        std::free(event);
        xcb_flush(c);
    }
    // A round trip: the server has handled our last answers before the connection goes, which
    // would otherwise take them along.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}
