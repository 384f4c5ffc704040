// The session's clipboard and PRIMARY selection, by the kind of session: X11 selections on an X
// display; on Wayland the data-control protocol where the compositor offers it, else our own
// copies only (the copy route then finds the clipboard unavailable) and no PRIMARY.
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
// Null where PRIMARY cannot be read.
std::shared_ptr<PrimarySelection> makeSessionPrimarySelection();

} // namespace Platform::Clipboard
