// The few keyboard requests synthetic input needs from the window system, apart from the
// typing rules, so that the rules run against a recording fake in tests.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace Platform::Input {

using Keysym = std::uint32_t;
using Keycode = int;

// The core key map: `keysymsPerKeycode` symbols for each key code from `minKeycode` on; 0 is
// no symbol. Index 0 is the plain level, index 1 the shifted one.
struct KeyboardMapping
{
    Keycode minKeycode = 8;
    int keysymsPerKeycode = 0;
    std::vector<Keysym> keysyms;

    Keycode maxKeycode() const
    {
        return keysymsPerKeycode > 0 ? minKeycode + int(keysyms.size()) / keysymsPerKeycode - 1 : minKeycode - 1;
    }
    // The symbols of one key code (empty outside the map).
    std::vector<Keysym> symbolsOf(Keycode keycode) const;
    bool operator==(const KeyboardMapping&) const = default;
};

// Every request answers whether it could be made; none waits for another application.
class KeyboardDevice
{
public:
    virtual ~KeyboardDevice() = default;

    virtual std::optional<KeyboardMapping> mapping() = 0;
    // The key codes down at this moment, all devices together.
    virtual std::optional<std::bitset<256>> keysDown() = 0;
    virtual bool capsLockOn() = 0;
    // Replaces the symbols of one key code (keysymsPerKeycode of them).
    virtual bool changeMapping(Keycode keycode, const std::vector<Keysym>& keysyms) = 0;
    virtual bool sendKey(Keycode keycode, bool down) = 0;
    // A device that can send a symbol itself (the window system finds it a key) types the
    // characters off the key map that way instead of binding spare key codes.
    virtual bool sendsKeysyms() const { return false; }
    virtual bool sendKeysym(Keysym /*keysym*/, bool /*down*/) { return false; }
    // Waits until the window system has handled every request sent so far.
    virtual bool sync() = 0;
};

} // namespace Platform::Input
