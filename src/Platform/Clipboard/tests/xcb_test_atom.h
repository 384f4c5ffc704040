// An atom looked up on a test's own xcb connection.
#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Platform::Clipboard {

// None when the server does not answer.
inline xcb_atom_t internedAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace Platform::Clipboard
