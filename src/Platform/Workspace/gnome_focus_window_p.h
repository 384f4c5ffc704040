#pragma once

// Which process's window has GNOME Shell's keyboard focus, asked of the shell extension of ours
// that tells window places (GNOME tells no client of another's window).

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace Platform::GnomeFocusWindow {

struct Focus
{
    // Nothing on the bare desktop (every window minimised); 0 where the window tells no process.
    std::optional<qint64> processId;
};

// The shell's focus; nothing when the extension did not answer within `timeout` (not running, or
// a copy from before it told the focus). Blocking; any thread.
std::optional<Focus> focus(std::chrono::milliseconds timeout);

} // namespace Platform::GnomeFocusWindow
