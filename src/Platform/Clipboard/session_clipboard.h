// The session's clipboard and PRIMARY selection, by the kind of session: X11 selections on an X
// display; on Wayland the data-control protocol where the compositor offers it, else the X11 one
// through its Xwayland (GNOME), else our own copies only, and no PRIMARY without data control.
#pragma once

#include "Platform/Clipboard/clipboard.h"
#include "Platform/Clipboard/primary_selection.h"

#include <memory>

namespace fdn {
class ShutdownSequence;
} // namespace fdn

namespace Platform::Clipboard {

// On X each clipboard is a connection and a thread: the application makes one for the process
// and hands it to every feature that borrows the clipboard, which then share the one owner window.
std::shared_ptr<Clipboard> makeSessionClipboard(fdn::ShutdownSequence* shutdown = nullptr);
// The clipboard a reading's copy route copies over: `session`, but where the compositor offers
// no data control (GNOME) our own copies only, so that the route finds the user's clipboard
// unavailable and is left out: its copy keys would stop the reading for GNOME's consent dialog,
// and the accessibility bus reads the selection there.
std::shared_ptr<Clipboard> copyRouteClipboard(std::shared_ptr<Clipboard> session);
// Null where PRIMARY cannot be read.
std::shared_ptr<PrimarySelection> makeSessionPrimarySelection();

} // namespace Platform::Clipboard
