// A keyboard device in memory that records what would be sent: key events, key map changes
// and syncs, with a key map to start from and a request to fail on.
#pragma once

#include "Platform/Input/keyboard_device.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Platform::Input {

class FakeKeyboardDevice final : public KeyboardDevice
{
public:
    // A small US-like map from key code 8 on, two symbols each, with `spareKeycodes` unbound
    // key codes at its end: a-z, 0-9, space, shift, control, alt, super on both sides, v, Return,
    // Right, and ! on shift+1.
    static KeyboardMapping smallMapping(int spareKeycodes);

    explicit FakeKeyboardDevice(KeyboardMapping mapping) : m_mapping(std::move(mapping)) {}

    std::optional<KeyboardMapping> mapping() override { return m_mapping; }
    std::optional<std::bitset<256>> keysDown() override { return m_down; }
    bool capsLockOn() override { return capsLock; }
    bool changeMapping(Keycode keycode, const std::vector<Keysym>& keysyms) override;
    bool sendKey(Keycode keycode, bool down) override;
    bool sync() override;
    bool sendsKeysyms() const override { return keysymRequests; }
    bool sendKeysym(Keysym keysym, bool down) override;

    // The key code that has `keysym` first (0 for none).
    Keycode keycodeOf(Keysym keysym) const;
    void hold(Keysym keysym) { m_down.set(std::size_t(keycodeOf(keysym))); }
    const KeyboardMapping& currentMapping() const { return m_mapping; }

    // "down <keysym name>", "up <name>", "bind <keycode> <name>", "unbind <keycode>", "sync";
    // names are the characters typed or the hex symbol in angle brackets.
    QStringList log;
    bool capsLock = false;
    // Sends symbols itself ("sym down <name>", "sym up <name>"), as a remote-desktop portal does.
    bool keysymRequests = false;
    // The request with this number (0 = the first, of any kind) fails and changes nothing.
    std::optional<int> failAt;

private:
    bool fails();
    QString nameOf(Keycode keycode) const;

    KeyboardMapping m_mapping;
    std::bitset<256> m_down;
    int m_requests = 0;
};

} // namespace Platform::Input
