#pragma once

// Whether KWin has an active window, asked of a script of ours that KWin runs for one question
// and that calls back on the session bus. Blocking: the answer is heard on a thread of its own.

#include <chrono>
#include <optional>

namespace Platform::KwinActiveWindow {

// Whether a window is active; nothing when KWin did not answer within `timeout`. Any thread.
std::optional<bool> windowActive(std::chrono::milliseconds timeout);

} // namespace Platform::KwinActiveWindow
