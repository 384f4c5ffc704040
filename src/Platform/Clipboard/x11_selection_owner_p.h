// Who owns a selection: the owner window's process and class, told from the window itself, its
// client leader or its top-level window, over an xcb connection of the caller's (one thread).
#pragma once

#include "Platform/Clipboard/primary_selection.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <functional>
#include <string>
#include <utility>

struct _XDisplay;

namespace Platform::Clipboard {

// The instance and class parts of a WM_CLASS value ("xterm\0XTerm\0").
std::pair<QString, QString> windowClassParts(const QByteArray& value);

// The process of the X client that created a window, from the X-Resource extension (local
// clients only), over an Xlib connection of its own (one thread).
class ClientProcessQuery
{
public:
    explicit ClientProcessQuery(const std::string& display);
    ~ClientProcessQuery();
    ClientProcessQuery(const ClientProcessQuery&) = delete;
    ClientProcessQuery& operator=(const ClientProcessQuery&) = delete;
    // 0 when the server does not tell.
    qint32 processOf(xcb_window_t window);

private:
    _XDisplay* m_display = nullptr;
};

// Describes `owner`; `atom` interns a name on `connection`; `clientProcess` (when given) tells
// the owner's process when none of its windows names one. X errors (a window gone meanwhile)
// leave the facts they would have given out.
SelectionOwner describeSelectionOwner(xcb_connection_t* connection, xcb_window_t owner,
                                      const std::function<xcb_atom_t(const QByteArray&)>& atom,
                                      const std::function<qint32(xcb_window_t)>& clientProcess = {});

} // namespace Platform::Clipboard
