#include "Platform/Input/fake_keyboard_device.h"

#include "Platform/Input/keyboard_input.h"

#include <algorithm>

namespace Platform::Input {

namespace {

constexpr Keysym rightArrow = 0xff53;

QString symbolName(Keysym keysym)
{
    struct Named
    {
        Keysym keysym;
        const char* name;
    };
    static constexpr Named names[] = {
        {Keysyms::shiftLeft, "Shift_L"},     {Keysyms::shiftRight, "Shift_R"},
        {Keysyms::controlLeft, "Control_L"}, {Keysyms::controlRight, "Control_R"},
        {Keysyms::altLeft, "Alt_L"},         {Keysyms::altRight, "Alt_R"},
        {Keysyms::superLeft, "Super_L"},     {Keysyms::superRight, "Super_R"},
        {Keysyms::returnKey, "Return"},      {rightArrow, "Right"},
    };
    for (const Named& named : names) {
        if (named.keysym == keysym)
            return QString::fromLatin1(named.name);
    }
    if (keysym >= 0x20 && keysym < 0x100)
        return QString(QChar(char16_t(keysym)));
    if ((keysym & 0xff000000) == 0x01000000) {
        const char32_t codePoint = keysym & 0xffffff;
        return QString::fromUcs4(&codePoint, 1);
    }
    return QStringLiteral("<%1>").arg(keysym, 0, 16);
}

} // namespace

KeyboardMapping FakeKeyboardDevice::smallMapping(int spareKeycodes)
{
    std::vector<std::pair<Keysym, Keysym>> keys;
    for (char32_t letter = U'a'; letter <= U'z'; ++letter)
        keys.emplace_back(letter, letter - 0x20);
    keys.emplace_back(U'1', U'!');
    for (char32_t digit = U'2'; digit <= U'9'; ++digit)
        keys.emplace_back(digit, 0);
    keys.emplace_back(U'0', 0);
    keys.emplace_back(U' ', 0);
    for (const Keysym modifier :
         {Keysyms::shiftLeft, Keysyms::shiftRight, Keysyms::controlLeft, Keysyms::controlRight, Keysyms::altLeft,
          Keysyms::altRight, Keysyms::superLeft, Keysyms::superRight, Keysyms::returnKey, rightArrow})
        keys.emplace_back(modifier, 0);
    for (int i = 0; i < spareKeycodes; ++i)
        keys.emplace_back(0, 0);
    KeyboardMapping mapping;
    mapping.minKeycode = 8;
    mapping.keysymsPerKeycode = 2;
    for (const auto& [plain, shifted] : keys) {
        mapping.keysyms.push_back(plain);
        mapping.keysyms.push_back(shifted);
    }
    return mapping;
}

bool FakeKeyboardDevice::fails()
{
    return failAt && m_requests++ == *failAt;
}

bool FakeKeyboardDevice::changeMapping(Keycode keycode, const std::vector<Keysym>& keysyms)
{
    if (fails() || int(keysyms.size()) != m_mapping.keysymsPerKeycode || keycode < m_mapping.minKeycode
        || keycode > m_mapping.maxKeycode())
        return false;
    std::copy(keysyms.begin(), keysyms.end(),
              m_mapping.keysyms.begin() + (keycode - m_mapping.minKeycode) * m_mapping.keysymsPerKeycode);
    const bool unbound = std::all_of(keysyms.begin(), keysyms.end(), [](Keysym s) { return s == 0; });
    log.append(unbound ? QStringLiteral("unbind %1").arg(keycode)
                       : QStringLiteral("bind %1 %2").arg(keycode).arg(symbolName(keysyms[0])));
    return true;
}

bool FakeKeyboardDevice::sendKey(Keycode keycode, bool down)
{
    if (fails())
        return false;
    m_down.set(std::size_t(keycode), down);
    log.append(QStringLiteral("%1 %2").arg(down ? QStringLiteral("down") : QStringLiteral("up"), nameOf(keycode)));
    return true;
}

bool FakeKeyboardDevice::sendKeysym(Keysym keysym, bool down)
{
    if (!keysymRequests || fails())
        return false;
    log.append(
        QStringLiteral("sym %1 %2").arg(down ? QStringLiteral("down") : QStringLiteral("up"), symbolName(keysym)));
    return true;
}

bool FakeKeyboardDevice::sync()
{
    if (fails())
        return false;
    log.append(QStringLiteral("sync"));
    return true;
}

Keycode FakeKeyboardDevice::keycodeOf(Keysym keysym) const
{
    for (Keycode keycode = m_mapping.minKeycode; keycode <= m_mapping.maxKeycode(); ++keycode) {
        if (m_mapping.symbolsOf(keycode)[0] == keysym)
            return keycode;
    }
    return 0;
}

QString FakeKeyboardDevice::nameOf(Keycode keycode) const
{
    const std::vector<Keysym> symbols = m_mapping.symbolsOf(keycode);
    return symbols.empty() || symbols[0] == 0 ? QStringLiteral("#%1").arg(keycode) : symbolName(symbols[0]);
}

} // namespace Platform::Input
