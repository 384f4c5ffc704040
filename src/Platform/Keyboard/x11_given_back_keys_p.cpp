#include "Platform/Keyboard/x11_given_back_keys_p.h"

namespace Platform::Keyboard::X11 {

bool givesBack(std::uint32_t typedAt, unsigned long typedIn, const FocusNow& now)
{
    if (typedIn != now.window)
        return false;
    if (!now.serverTime)
        return true;
    // Keys typed after the moment (taken from the queue once it was read) are newer still.
    const std::int32_t age = std::int32_t(*now.serverTime - typedAt);
    return age <= std::int32_t(giveBackWithin.count());
}

} // namespace Platform::Keyboard::X11
