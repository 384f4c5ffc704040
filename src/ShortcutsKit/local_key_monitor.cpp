#include "ShortcutsKit/local_key_monitor.h"

#include "Platform/Keyboard/keyboard_event.h"
#include "Platform/KeyboardLayout/virtual_key_map.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace ShortcutsKit {

LocalKeyMonitors::~LocalKeyMonitors() = default;

fdn::Subscription LocalKeyMonitors::addMonitor(std::uint64_t eventMask, LocalKeyEventHandler handler)
{
    auto monitor = std::make_shared<Monitor>(Monitor{eventMask, std::move(handler)});
    const bool first = m_monitors->empty();
    m_monitors->insert(m_monitors->begin(), monitor);
    if (first)
        monitoringChanged(true);
    std::weak_ptr<std::vector<std::shared_ptr<Monitor>>> weakList = m_monitors;
    std::weak_ptr<Monitor> weakMonitor = monitor;
    return fdn::Subscription([this, weakList, weakMonitor] {
        const auto list = weakList.lock();
        const auto removed = weakMonitor.lock();
        if (!list || !removed)
            return;
        removed->handler = nullptr;
        std::erase(*list, removed);
        if (list->empty())
            monitoringChanged(false);
    });
}

std::size_t LocalKeyMonitors::monitorCount() const
{
    return m_monitors->size();
}

bool LocalKeyMonitors::dispatch(const LocalKeyEvent& event)
{
    const std::uint64_t bit = event.type == LocalKeyEventType::keyDown ? LocalKeyEventMask::keyDown
                                                                       : LocalKeyEventMask::flagsChanged;
    // A handler may add or remove monitors: the ones present when the event came see it, unless
    // removed before their turn.
    const std::vector<std::shared_ptr<Monitor>> monitors = *m_monitors;
    for (const auto& monitor : monitors) {
        if (!(monitor->eventMask & bit))
            continue;
        const LocalKeyEventHandler handler = monitor->handler;
        if (handler && handler(event))
            return true;
    }
    return false;
}

void LocalKeyMonitors::monitoringChanged(bool) {}

namespace {

// X key codes (evdev + 8) to virtual key codes. Right Control is the fn key only.
std::optional<int> virtualKeyCode(quint32 xKeycode)
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> codes;
        codes.fill(-1);
        for (int virtualCode = 0; virtualCode < 128; ++virtualCode) {
            if (virtualCode == 62)
                continue;
            if (const auto evdev = Platform::evdevKeyCode(virtualCode); evdev && *evdev + 8 < 256)
                codes[std::size_t(*evdev + 8)] = virtualCode;
        }
        return codes;
    }();
    if (xKeycode >= table.size() || table[xKeycode] < 0)
        return std::nullopt;
    return table[xKeycode];
}

// Keys no layout puts a character on: Escape, Return, Tab, Delete, keypad Enter, forward delete.
bool isCharacterlessKey(int keyCode)
{
    return keyCode == 53 || keyCode == 36 || keyCode == 48 || keyCode == 51 || keyCode == 76 || keyCode == 117
        || KeyTransformer::hasImplicitFunctionFlag(keyCode);
}

// Latin-1's printable symbols and every Unicode one.
bool isCharacterKeysym(quint32 keysym)
{
    return (keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff) || keysym >= 0x01000000;
}

// Core X modifier state bits.
constexpr quint32 xShiftMask = 1 << 0;
constexpr quint32 xLockMask = 1 << 1;
constexpr quint32 xControlMask = 1 << 2;
constexpr quint32 xMod1Mask = 1 << 3;
constexpr quint32 xMod4Mask = 1 << 6;
constexpr quint32 xMod5Mask = 1 << 7;

// The state bits a held modifier key shows in; AltGr shows as Mod5.
quint32 xStateBits(int keyCode)
{
    const std::uint64_t flag = Platform::Keyboard::modifierFlagOfKey(keyCode);
    if (flag & Platform::Keyboard::EventFlag::shift)
        return xShiftMask;
    if (flag & (Platform::Keyboard::EventFlag::control | Platform::Keyboard::EventFlag::function))
        return xControlMask;
    if (flag & Platform::Keyboard::EventFlag::option)
        return xMod1Mask | xMod5Mask;
    if (flag & Platform::Keyboard::EventFlag::command)
        return xMod4Mask;
    return 0;
}

// Reads the application's key events where they first arrive, at the window, so that each is
// seen once and a consumed one reaches no widget.
class ApplicationKeyMonitors final : public QObject, public LocalKeyMonitors
{
protected:
    void monitoringChanged(bool active) override
    {
        if (!QCoreApplication::instance())
            return;
        if (active)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const auto translated = m_translator.translate({event->type() == QEvent::KeyPress, key->nativeScanCode(),
                                                        key->nativeModifiers(), key->isAutoRepeat(),
                                                        key->nativeVirtualKey()});
        return translated && dispatch(*translated);
    }

private:
    ApplicationKeyTranslator m_translator;
};

} // namespace

std::optional<LocalKeyEvent> ApplicationKeyTranslator::translate(const RawKey& key)
{
    const auto keyCode = virtualKeyCode(key.xKeycode);
    if (!keyCode)
        return std::nullopt;
    // The state holds the modifiers down before this event: a key we saw go down whose
    // modifier is no longer down was released while another program had the keyboard.
    std::erase_if(m_held, [&](int held) { return held != *keyCode && !(key.xState & xStateBits(held)); });
    const EventModifierFlags capsLock = (key.xState & xLockMask) ? EventModifierFlag::capsLock : 0;

    if (*keyCode == Platform::Keyboard::KeyCode::capsLock) {
        if (key.autorepeat)
            return std::nullopt;
        // The lock goes on at a press and off at the release that follows a press made while on.
        if (key.press)
            m_capsLockOnAtPress = capsLock != 0;
        const bool on = key.press || !m_capsLockOnAtPress;
        return LocalKeyEvent{LocalKeyEventType::flagsChanged, *keyCode,
                             heldFlags() | (on ? EventModifierFlag::capsLock : 0)};
    }
    if (Platform::Keyboard::isModifierKey(*keyCode)) {
        if (key.press == m_held.contains(*keyCode))
            return std::nullopt;
        if (key.press)
            m_held.insert(*keyCode);
        else
            m_held.erase(*keyCode);
        return LocalKeyEvent{LocalKeyEventType::flagsChanged, *keyCode, heldFlags() | capsLock};
    }
    if (!key.press)
        return std::nullopt;
    // A virtual keyboard's own key map puts what it types on key codes of its choosing (wtype
    // starts at Escape's): a key that types a character is no Escape, Return or F-key, whatever
    // its place on a PC keyboard.
    if (isCharacterKeysym(key.keysym) && isCharacterlessKey(*keyCode))
        return std::nullopt;
    const EventModifierFlags implicitFunction = KeyTransformer::hasImplicitFunctionFlag(*keyCode)
        ? EventModifierFlag::function
        : 0;
    return LocalKeyEvent{LocalKeyEventType::keyDown, *keyCode, heldFlags() | capsLock | implicitFunction};
}

EventModifierFlags ApplicationKeyTranslator::heldFlags() const
{
    EventModifierFlags flags = 0;
    for (const int held : m_held)
        flags |= Platform::Keyboard::modifierFlagOfKey(held);
    return flags;
}

std::shared_ptr<LocalKeyMonitors> applicationLocalKeyMonitors()
{
    static const std::shared_ptr<LocalKeyMonitors> monitors = std::make_shared<ApplicationKeyMonitors>();
    return monitors;
}

} // namespace ShortcutsKit
