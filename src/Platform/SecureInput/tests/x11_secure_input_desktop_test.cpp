// The monitor against a real X server: another client's keyboard grab while our active window
// has the focus turns secure input on, its release turns it off.

#include "Platform/SecureInput/x11_secure_input_monitor.h"

#include "Foundation/testing/desktop.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace Platform::SecureInput {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A client of its own: one focused window announced as the active one, and keyboard grabs.
class Desktop
{
public:
    Desktop() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, m_window);
        sync();
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        const char* name = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        m_activeAtom = atom->atom;
        std::free(atom);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_screen->root, m_activeAtom, XCB_ATOM_WINDOW, 32, 1,
                            &m_window);
        sync();
    }
    ~Desktop()
    {
        xcb_delete_property(m_connection, m_screen->root, m_activeAtom);
        xcb_destroy_window(m_connection, m_window);
        sync();
        xcb_disconnect(m_connection);
    }
    xcb_window_t window() const { return m_window; }
    bool grabKeyboard()
    {
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            m_connection,
            xcb_grab_keyboard(m_connection, 0, m_screen->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return grabbed;
    }
    void ungrabKeyboard()
    {
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        sync();
    }
    void focusRoot()
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_screen->root, XCB_CURRENT_TIME);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_activeAtom = 0;
};

TEST(X11SecureInputMonitorDesktop, AnotherClientsKeyboardGrabIsSecureInputUntilReleased)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "no DISPLAY: run under scripts/headless-desktop";
    Desktop desktop;
    X11SecureInputMonitor monitor;
    ASSERT_TRUE(eventually([&] { return monitor.watchedWindow() == desktop.window(); }));
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_FALSE(monitor.isActive());

    // Focus simply moving away is not a grab.
    desktop.focusRoot();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(monitor.isActive());
    Desktop focused;
    ASSERT_TRUE(eventually([&] { return monitor.watchedWindow() == focused.window(); }));

    ASSERT_TRUE(focused.grabKeyboard());
    EXPECT_TRUE(eventually([&] { return monitor.isActive(); }));
    focused.ungrabKeyboard();
    EXPECT_TRUE(eventually([&] { return !monitor.isActive(); }));
}

} // namespace
} // namespace Platform::SecureInput
