// What the keyboard layer reports, in the terms the shortcut code uses everywhere: design key
// codes (those of virtual_key_map.h), event types 10/11/12 and a 64-bit flag word whose side bits
// come from the physical modifier keys held. Right Control is the fn key only (key code 63, flag
// 0x800000); Super is command; Alt and AltGr are option; Left Control is control.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace Platform::Keyboard {

enum class EventType : int { keyDown = 10, keyUp = 11, flagsChanged = 12 };

namespace EventFlag {
// Device-independent bits.
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
// Side bits. Right control (0x2000) never appears: that key is fn here.
inline constexpr std::uint64_t leftControl = 0x01;
inline constexpr std::uint64_t leftShift = 0x02;
inline constexpr std::uint64_t rightShift = 0x04;
inline constexpr std::uint64_t leftCommand = 0x08;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
} // namespace EventFlag

// The stored and registered modifier form (command 0x100, shift 0x200, option 0x800, control
// 0x1000, fn 0x20000); combinations are matched in it.
namespace CarbonMask {
inline constexpr int command = 0x100;
inline constexpr int shift = 0x200;
inline constexpr int option = 0x800;
inline constexpr int control = 0x1000;
inline constexpr int fn = 0x20000;
} // namespace CarbonMask

namespace KeyCode {
inline constexpr int rightCommand = 54;
inline constexpr int leftCommand = 55;
inline constexpr int leftShift = 56;
inline constexpr int capsLock = 57;
inline constexpr int leftOption = 58;
inline constexpr int leftControl = 59;
inline constexpr int rightShift = 60;
inline constexpr int rightOption = 61;
inline constexpr int fn = 63;
} // namespace KeyCode

struct KeyEvent
{
    EventType type = EventType::keyDown;
    int keyCode = 0;
    // The flags after the event: a modifier's own press is already in its flagsChanged word.
    std::uint64_t flags = 0;
    // A press of a key that is already down.
    bool autorepeat = false;
    // X11: server milliseconds x 10^6, which wrap with the server clock after 2^32 ms (49.7 days);
    // the portal layer: nanoseconds of the monotonic clock, strictly increasing. 0: none.
    std::uint64_t timestampNs = 0;
    // The process of the client that synthesized the event; 0 for the hardware, -1 for a
    // synthesizing client whose process could not be told.
    std::int64_t sourcePid = 0;

    bool operator==(const KeyEvent&) const = default;
};

// A key together with the exact modifiers (Carbon mask) that must be down with it.
struct Combination
{
    int keyCode = 0;
    int carbonModifiers = 0;

    auto operator<=>(const Combination&) const = default;
};

std::uint64_t timestampNsFromServerTime(std::uint32_t serverMilliseconds);

// The modifier bit (with its side bit) a modifier key contributes; 0 for other keys. Caps Lock
// is a lock, not a held modifier, and also gives 0.
std::uint64_t modifierFlagOfKey(int keyCode);
bool isModifierKey(int keyCode);

// The Carbon mask of a flag word (no fn translation rules: fn is just the 0x800000 bit).
int carbonModifiersOf(std::uint64_t flags);

} // namespace Platform::Keyboard
