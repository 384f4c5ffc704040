// Turns the session's raw key presses and releases (X key codes, in server order) into key
// events in design terms, keeping the held keys that give autorepeat and the flag word's sides.
#pragma once

#include "Platform/Keyboard/keyboard_event.h"

#include <bitset>
#include <cstdint>
#include <optional>

namespace Platform::Keyboard {

// X key code -> design key code; nullopt for keys without one. Right Control is fn (63).
std::optional<int> designKeyCodeOfXKeycode(int xKeycode);
// Design key code -> X key code.
std::optional<int> xKeycodeOfDesignKeyCode(int keyCode);

class KeyStateTracker
{
public:
    // Starts over from the keys the server reports down and the Caps Lock state.
    void reset(const std::bitset<256>& xKeysDown, bool capsLocked);

    // One press or release. Keys without a design key code, repeats of modifier keys and the
    // release of Caps Lock change the state but give no event.
    std::optional<KeyEvent> handle(int xKeycode, bool down, std::uint32_t serverMilliseconds, std::int64_t sourcePid);

    // The modifiers held now and the Caps Lock bit.
    std::uint64_t flags() const;
    bool isDown(int xKeycode) const;

private:
    std::bitset<256> m_down;
    bool m_capsLocked = false;
};

} // namespace Platform::Keyboard
