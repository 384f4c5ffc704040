#include "Platform/SecureInput/x11_secure_input_monitor.h"

#include "Foundation/thread_pool.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace Platform::SecureInput {
namespace {

using FocusMode = SecureInputTracker::FocusMode;

FocusMode focusMode(uint8_t mode)
{
    switch (mode) {
    case XCB_NOTIFY_MODE_GRAB:
        return FocusMode::grab;
    case XCB_NOTIFY_MODE_UNGRAB:
        return FocusMode::ungrab;
    case XCB_NOTIFY_MODE_WHILE_GRABBED:
        return FocusMode::whileGrabbed;
    default:
        return FocusMode::normal;
    }
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t activeWindow(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = 0;
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&window, xcb_get_property_value(reply), sizeof window);
    std::free(reply);
    return window;
}

// Errors (a window that vanished meanwhile) come back as events and are ignored.
void selectEvents(xcb_connection_t* connection, xcb_window_t window, uint32_t mask)
{
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

void apply(xcb_connection_t* connection, const SecureInputTracker::WatchChange& change)
{
    for (xcb_window_t window : change.unwatch)
        selectEvents(connection, window, XCB_EVENT_MASK_NO_EVENT);
    for (xcb_window_t window : change.watch)
        selectEvents(connection, window, XCB_EVENT_MASK_FOCUS_CHANGE);
    xcb_flush(connection);
}

} // namespace

X11SecureInputMonitor::X11SecureInputMonitor(const char* display)
{
    if (::pipe(m_wake) != 0)
        m_wake[0] = m_wake[1] = -1;
    try {
        m_thread = std::jthread(
            [this, name = std::string(display ? display : "")](std::stop_token token) { run(std::move(token), name); });
    } catch (const std::system_error&) {
        fdn::logThreadNotStarted(QStringLiteral("secure-input"), QStringLiteral("no keyboard grab is seen"));
    }
}

X11SecureInputMonitor::~X11SecureInputMonitor()
{
    m_thread.request_stop();
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void X11SecureInputMonitor::run(std::stop_token token, std::string display)
{
    // A grab is only seen in the focus events it causes: the watch runs for the monitor's life.
    pthread_setname_np(pthread_self(), "secure-input");
    if (m_wake[0] < 0)
        return;
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;
    const xcb_atom_t activeAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    selectEvents(connection, root, XCB_EVENT_MASK_PROPERTY_CHANGE);

    SecureInputTracker tracker;
    auto follow = [&] {
        apply(connection, tracker.activeWindowChanged(activeWindow(connection, root, activeAtom)));
        m_watched.store(tracker.activeWindow());
    };
    follow();
    m_connected.store(true);

    const int xFd = xcb_get_file_descriptor(connection);
    while (!token.stop_requested() && !xcb_connection_has_error(connection)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->window == root && notify->atom == activeAtom)
                    follow();
                break;
            }
            case XCB_FOCUS_OUT: {
                const auto* focus = reinterpret_cast<xcb_focus_out_event_t*>(event);
                if (focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                    apply(connection, tracker.focusOut(focus->event, focusMode(focus->mode)));
                break;
            }
            case XCB_FOCUS_IN: {
                const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
                if (focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                    apply(connection, tracker.focusIn(focus->event, focusMode(focus->mode)));
                break;
            }
            default:
                break;
            }
            std::free(event);
            m_active.store(tracker.isActive());
        }
        pollfd fds[2] = {{xFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
    }
    m_connected.store(false);
    m_active.store(false);
    xcb_disconnect(connection);
}

} // namespace Platform::SecureInput
