#pragma once

// Reading other clients' windows through a connection of the caller's own: replies freed by
// their owner, atoms by name, properties as bytes. Internal to the module.

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform::XcbReads {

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
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

inline xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

inline Freed<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                                xcb_atom_t type)
{
    return Freed<xcb_get_property_reply_t>{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr)};
}

// The reply's bytes, valid while the reply is.
inline QByteArray valueOf(const xcb_get_property_reply_t* reply)
{
    return QByteArray::fromRawData(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
}

// The default display's root window over a new connection; a null connection without a display.
inline Connection connectToRoot(xcb_window_t& root)
{
    int screenNumber = 0;
    Connection c{xcb_connect(nullptr, &screenNumber)};
    if (!c || xcb_connection_has_error(c.get()))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return {};
    root = screens.data->root;
    return c;
}

} // namespace Platform::XcbReads
