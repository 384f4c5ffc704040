#include "Platform/Workspace/window_stacking.h"

#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Workspace/gnome_focus_window_p.h"
#include "Platform/Workspace/kwin_active_window_p.h"
#include "Platform/Workspace/sway_tree_p.h"
#include "Platform/Workspace/window_properties_p.h"
#include "Platform/Workspace/xcb_reads_p.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <atomic>
#include <cstring>

namespace Platform {

namespace {

Q_LOGGING_CATEGORY(lcWindowStacking, "vorela.workspace.stacking")

using namespace XcbReads;

std::optional<QString> textProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const auto reply = property(c, window, name, type);
    if (!reply)
        return std::nullopt;
    return WindowProperties::textOf(reply->format, valueOf(reply.get()));
}

// The window types other than an application's own (normal, dialog) that a window manager knows,
// asked in one round trip.
std::vector<xcb_atom_t> otherWindowTypes(xcb_connection_t* c)
{
    static constexpr const char* names[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_UTILITY",    "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND"};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        const Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookie, nullptr)};
        if (reply && reply->atom != XCB_ATOM_NONE)
            atoms.push_back(reply->atom);
    }
    return atoms;
}

xcb_window_t activeWindowOn(xcb_connection_t* c, xcb_window_t root)
{
    const auto active = property(c, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || active->type != XCB_ATOM_WINDOW || active->format != 32
        || xcb_get_property_value_length(active.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
}

} // namespace

std::optional<std::vector<StackedWindow>> clientWindowsFrontToBack()
{
    xcb_window_t root = XCB_WINDOW_NONE;
    const Connection c = connectToRoot(root);
    if (!c)
        return std::nullopt;
    const xcb_atom_t stacking = atom(c.get(), "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t windowType = atom(c.get(), "_NET_WM_WINDOW_TYPE");
    // A dialog is typed into like a normal window: a GTK dialog lists dialog alone.
    const std::vector<xcb_atom_t> applicationTypes = {atom(c.get(), "_NET_WM_WINDOW_TYPE_NORMAL"),
                                                      atom(c.get(), "_NET_WM_WINDOW_TYPE_DIALOG")};
    const std::vector<xcb_atom_t> otherTypes = otherWindowTypes(c.get());
    const xcb_atom_t pidAtom = atom(c.get(), "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(c.get(), "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");

    const auto list = property(c.get(), root, stacking, XCB_ATOM_WINDOW);
    if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32)
        return std::nullopt;
    std::vector<StackedWindow> result;
    for (const xcb_window_t window : WindowProperties::windowsFrontToBack(valueOf(list.get()))) {
        const Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr)};
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto types = property(c.get(), window, windowType, XCB_ATOM_ATOM);
        if (types
            && !WindowProperties::isApplicationWindow(types->format, valueOf(types.get()), applicationTypes,
                                                      otherTypes))
            continue;
        StackedWindow entry;
        entry.windowId = window;
        const auto pid = property(c.get(), window, pidAtom, XCB_ATOM_CARDINAL);
        if (pid)
            entry.processId = WindowProperties::processIdOf(pid->format, valueOf(pid.get()));
        entry.title = textProperty(c.get(), window, nameAtom, utf8);
        if (!entry.title)
            entry.title = textProperty(c.get(), window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        result.push_back(std::move(entry));
    }
    return result;
}

std::optional<quint32> activeWindow()
{
    xcb_window_t root = XCB_WINDOW_NONE;
    const Connection c = connectToRoot(root);
    if (!c)
        return std::nullopt;
    const xcb_window_t window = activeWindowOn(c.get(), root);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

namespace {

// sway and KWin answer at once; each call to a compositor that hangs waits no longer than this.
constexpr std::chrono::milliseconds compositorTimeout{500};

bool inDesktop(const char* name)
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String(name));
}

bool swayFocusesNoView()
{
    const QString socket = qEnvironmentVariable("SWAYSOCK");
    if (socket.isEmpty())
        return false;
    const std::optional<QByteArray> tree = SwayTree::tree(socket, compositorTimeout);
    return tree && SwayTree::focusesNoView(QJsonDocument::fromJson(*tree).object());
}

bool kwinShowsNoActiveWindow()
{
    if (!inDesktop("KDE"))
        return false;
    const std::optional<bool> active = KwinActiveWindow::windowActive(compositorTimeout);
    return active && !*active;
}

// Our own windows (the main window, a panel mutter focused) are not the user's.
bool gnomeFocusesNoWindow()
{
    const std::optional<GnomeFocusWindow::Focus> focus = GnomeFocusWindow::focus(compositorTimeout);
    static std::atomic<bool> saidUnknown{false};
    if (!focus) {
        if (!saidUnknown.exchange(true))
            qCInfo(lcWindowStacking) << "GNOME Shell does not tell which window has the focus: a dictation is pasted "
                                        "even where no window may be in front";
        return false;
    }
    return !focus->processId || *focus->processId == QCoreApplication::applicationPid();
}

} // namespace

bool noWindowActive()
{
    if (DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland) {
        if (!qEnvironmentVariableIsEmpty("SWAYSOCK"))
            return swayFocusesNoView();
        return inDesktop("GNOME") ? gnomeFocusesNoWindow() : kwinShowsNoActiveWindow();
    }
    if (DesktopSession::sessionKind() != DesktopSession::SessionKind::x11)
        return false;
    xcb_window_t root = XCB_WINDOW_NONE;
    const Connection c = connectToRoot(root);
    if (!c)
        return false;
    const auto active = property(c.get(), root, atom(c.get(), "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || active->type != XCB_ATOM_WINDOW || active->format != 32
        || xcb_get_property_value_length(active.get()) < 4)
        return false;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get())) == XCB_WINDOW_NONE;
}

std::optional<ActiveWindowOwner> activeWindowOwner()
{
    xcb_window_t root = XCB_WINDOW_NONE;
    const Connection c = connectToRoot(root);
    if (!c)
        return std::nullopt;
    const xcb_window_t window = activeWindowOn(c.get(), root);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    ActiveWindowOwner owner;
    owner.windowId = window;
    if (const auto pid = property(c.get(), window, atom(c.get(), "_NET_WM_PID"), XCB_ATOM_CARDINAL))
        owner.processId = WindowProperties::processIdOf(pid->format, valueOf(pid.get()));
    return owner;
}

std::optional<qint64> activeWindowProcess()
{
    const std::optional<ActiveWindowOwner> owner = activeWindowOwner();
    return owner ? owner->processId : std::nullopt;
}

} // namespace Platform
