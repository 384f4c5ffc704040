#include "Platform/Keyboard/keyboard_event.h"

namespace Platform::Keyboard {

std::uint64_t timestampNsFromServerTime(std::uint32_t serverMilliseconds)
{
    return std::uint64_t(serverMilliseconds) * 1'000'000;
}

std::uint64_t modifierFlagOfKey(int keyCode)
{
    switch (keyCode) {
    case KeyCode::leftCommand:
        return EventFlag::command | EventFlag::leftCommand;
    case KeyCode::rightCommand:
        return EventFlag::command | EventFlag::rightCommand;
    case KeyCode::leftShift:
        return EventFlag::shift | EventFlag::leftShift;
    case KeyCode::rightShift:
        return EventFlag::shift | EventFlag::rightShift;
    case KeyCode::leftOption:
        return EventFlag::option | EventFlag::leftOption;
    case KeyCode::rightOption:
        return EventFlag::option | EventFlag::rightOption;
    case KeyCode::leftControl:
        return EventFlag::control | EventFlag::leftControl;
    case KeyCode::fn:
        return EventFlag::function;
    default:
        return 0;
    }
}

bool isModifierKey(int keyCode)
{
    return keyCode == KeyCode::capsLock || modifierFlagOfKey(keyCode) != 0;
}

int carbonModifiersOf(std::uint64_t flags)
{
    int mask = 0;
    if (flags & EventFlag::command)
        mask |= CarbonMask::command;
    if (flags & EventFlag::shift)
        mask |= CarbonMask::shift;
    if (flags & EventFlag::option)
        mask |= CarbonMask::option;
    if (flags & EventFlag::control)
        mask |= CarbonMask::control;
    if (flags & EventFlag::function)
        mask |= CarbonMask::fn;
    return mask;
}

} // namespace Platform::Keyboard
