// Who owns a selection: the owner window's process and class, told from the window itself, its
// client leader or its top-level window, over an xcb connection of the caller's (one thread).
#pragma once

#include "Platform/Clipboard/primary_selection.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <functional>
#include <utility>

namespace Platform::Clipboard {

// The instance and class parts of a WM_CLASS value ("xterm\0XTerm\0").
std::pair<QString, QString> windowClassParts(const QByteArray& value);

// Describes `owner`; `atom` interns a name on `connection`. X errors (a window gone meanwhile)
// leave the facts they would have given out.
SelectionOwner describeSelectionOwner(xcb_connection_t* connection, xcb_window_t owner,
                                      const std::function<xcb_atom_t(const QByteArray&)>& atom);

} // namespace Platform::Clipboard
