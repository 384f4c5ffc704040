#include "Platform/WindowVisibility/window_visibility.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace Platform {

namespace {

class X11WindowVisibilityWatch final : public WindowVisibilityWatch
{
public:
    X11WindowVisibilityWatch(xcb_connection_t* connection, quint32 window) : m_connection(connection)
    {
        // Only the visibility: Qt's connection keeps every other event of the window.
        const uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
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
        std::optional<bool> covered;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // An error (response type 0: the window went) changes nothing.
            if ((event->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY)
                covered = reinterpret_cast<xcb_visibility_notify_event_t*>(event)->state
                    == XCB_VISIBILITY_FULLY_OBSCURED;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            // The server went: nothing more will come.
            m_notifier->setEnabled(false);
            return;
        }
        if (!covered || *covered == m_covered)
            return;
        m_covered = *covered;
        m_changes.send(*covered);
    }

    xcb_connection_t* m_connection;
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
    const char* name = DisplayString(x11->display());
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11WindowVisibilityWatch>(connection, window);
}

} // namespace Platform
