#include "Platform/Keyboard/key_state_tracker.h"

#include "Platform/KeyboardLayout/virtual_key_map.h"

#include <array>

namespace Platform::Keyboard {

namespace {

constexpr int xKeycodeOffset = 8;
constexpr int designKeyCodeCount = 128;

struct Tables
{
    std::array<int, 256> designOfX{};
    std::array<int, designKeyCodeCount> xOfDesign{};

    Tables()
    {
        designOfX.fill(-1);
        xOfDesign.fill(-1);
        // Ascending, so that where two design codes share a key (62 and 63 on Right Control)
        // the later one, fn, is the one reported.
        for (int keyCode = 0; keyCode < designKeyCodeCount; ++keyCode) {
            const std::optional<int> evdev = Platform::evdevKeyCode(keyCode);
            if (!evdev)
                continue;
            const int x = *evdev + xKeycodeOffset;
            if (x < 0 || x > 255)
                continue;
            designOfX[std::size_t(x)] = keyCode;
            xOfDesign[std::size_t(keyCode)] = x;
        }
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

} // namespace

std::optional<int> designKeyCodeOfXKeycode(int xKeycode)
{
    if (xKeycode < 0 || xKeycode > 255)
        return std::nullopt;
    const int keyCode = tables().designOfX[std::size_t(xKeycode)];
    return keyCode < 0 ? std::nullopt : std::optional<int>(keyCode);
}

std::optional<int> xKeycodeOfDesignKeyCode(int keyCode)
{
    if (keyCode < 0 || keyCode >= designKeyCodeCount)
        return std::nullopt;
    const int x = tables().xOfDesign[std::size_t(keyCode)];
    return x < 0 ? std::nullopt : std::optional<int>(x);
}

void KeyStateTracker::reset(const std::bitset<256>& xKeysDown, bool capsLocked)
{
    m_down = xKeysDown;
    m_capsLocked = capsLocked;
}

std::optional<KeyEvent> KeyStateTracker::handle(int xKeycode, bool down, std::uint32_t serverMilliseconds,
                                                std::int64_t sourcePid)
{
    if (xKeycode < 0 || xKeycode > 255)
        return std::nullopt;
    const bool wasDown = m_down.test(std::size_t(xKeycode));
    m_down.set(std::size_t(xKeycode), down);
    const std::optional<int> keyCode = designKeyCodeOfXKeycode(xKeycode);
    if (!keyCode)
        return std::nullopt;

    KeyEvent event;
    event.keyCode = *keyCode;
    event.timestampNs = timestampNsFromServerTime(serverMilliseconds);
    event.sourcePid = sourcePid;
    if (*keyCode == KeyCode::capsLock) {
        if (!down || wasDown)
            return std::nullopt;
        m_capsLocked = !m_capsLocked;
        event.type = EventType::flagsChanged;
    } else if (isModifierKey(*keyCode)) {
        if (down && wasDown)
            return std::nullopt;
        event.type = EventType::flagsChanged;
    } else {
        event.type = down ? EventType::keyDown : EventType::keyUp;
        event.autorepeat = down && wasDown;
    }
    event.flags = flags();
    return event;
}

std::uint64_t KeyStateTracker::flags() const
{
    std::uint64_t flags = m_capsLocked ? EventFlag::capsLock : 0;
    for (int x = 0; x < 256; ++x) {
        if (!m_down.test(std::size_t(x)))
            continue;
        if (const std::optional<int> keyCode = designKeyCodeOfXKeycode(x))
            flags |= modifierFlagOfKey(*keyCode);
    }
    return flags;
}

bool KeyStateTracker::isDown(int xKeycode) const
{
    return xKeycode >= 0 && xKeycode <= 255 && m_down.test(std::size_t(xKeycode));
}

} // namespace Platform::Keyboard
