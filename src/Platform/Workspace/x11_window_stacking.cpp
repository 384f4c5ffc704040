#include "Platform/Workspace/window_stacking.h"

#include "Platform/Workspace/window_properties_p.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform {

namespace {

struct Free
{
    void operator()(void* p) const { std::free(p); }
};
template<typename T>
using Freed = std::unique_ptr<T, Free>;

struct Disconnect
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Freed<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    return Freed<xcb_get_property_reply_t>{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr)};
}

// The reply's bytes, valid while the reply is.
QByteArray valueOf(const xcb_get_property_reply_t* reply)
{
    return QByteArray::fromRawData(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
}

std::optional<QString> textProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const auto reply = property(c, window, name, type);
    if (!reply)
        return std::nullopt;
    return WindowProperties::textOf(reply->format, valueOf(reply.get()));
}

} // namespace

std::optional<std::vector<StackedWindow>> clientWindowsFrontToBack()
{
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, Disconnect> c{xcb_connect(nullptr, &screenNumber)};
    if (!c || xcb_connection_has_error(c.get()))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t stacking = atom(c.get(), "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t windowType = atom(c.get(), "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = atom(c.get(), "_NET_WM_WINDOW_TYPE_NORMAL");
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
        if (types && !WindowProperties::isNormalWindow(types->format, valueOf(types.get()), normalType))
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

} // namespace Platform
