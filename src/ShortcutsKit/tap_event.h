#pragma once

// One event as a keyboard tap callback sees it, the callback's answer, and the tap a callback
// re-enables. The keyboard layer fills these in from the display server (or a fake).

#include <cstdint>

namespace ShortcutsKit {

enum class TapEventType {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    // The system turned the tap off: a callback was too slow, or user input asked for it.
    tapDisabledByTimeout = -2,
    tapDisabledByUserInput = -1,
};

// A key event without a key (key code 0xFFFF).
inline constexpr int noKeyCode = 0xFFFF;

struct TapEvent
{
    TapEventType type;
    int keyCode = 0;
    // The flag word: device-independent modifier bits and the device bits of the sides held.
    std::uint64_t flags = 0;
    // The posting process, 0 for the hardware.
    std::int64_t sourcePid = 0;
    bool autorepeat = false;
    // Nanoseconds since system start; 0 when the event carries none.
    std::uint64_t timestampNs = 0;
};

enum class TapVerdict { pass, swallow };

// The port of a created tap, through which it is turned on and off.
class TapPort
{
public:
    virtual ~TapPort() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

} // namespace ShortcutsKit
