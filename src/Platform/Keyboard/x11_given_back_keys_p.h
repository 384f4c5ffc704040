#pragma once

// Which keys our grab took go back to the focus through XTest. A process stopped or hung while
// its grab held the keys of a hold (Ctrl+Z, a debugger) hands them back when it runs again: by
// then the focus may be on another window, which would get a letter typed elsewhere, or the
// user has long moved on in the same one.

#include <chrono>
#include <cstdint>
#include <optional>

namespace Platform::Keyboard::X11 {

// How long after it was typed a key may still reach its window.
inline constexpr std::chrono::milliseconds giveBackWithin{1000};

// The focus window at one moment, and the server's time then (none where the server cannot
// tell it).
struct FocusNow
{
    unsigned long window = 0;
    std::optional<std::uint32_t> serverTime;
};

// Whether a key typed at server time `typedAt`, while the focus was on `typedIn`, goes back to
// the focus of `now`: only when that is the same window and the key was typed at most
// giveBackWithin before (or after) that moment; without the server's time the focus alone
// decides. Server times are milliseconds that wrap around.
bool givesBack(std::uint32_t typedAt, unsigned long typedIn, const FocusNow& now);

} // namespace Platform::Keyboard::X11
