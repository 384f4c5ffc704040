#pragma once

// Registers key combinations as hot keys: the path that keeps shortcuts working while another
// client holds the keyboard. On X11 the registered combinations become the keyboard layer's
// hot-key set, the only key events it still passes on during a foreign grab; their presses come
// back through the event tap's hot-key handler, which the owner routes to handleHotKey() on the
// main thread.

#include "ShortcutsKit/key_combo.h"

#include "Platform/Keyboard/keyboard_event.h"
#include "Platform/Keyboard/keyboard_layer.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace ShortcutsKit {

class EventTapManager;

struct CarbonHotKeyRegistrationKey
{
    int keyCode = 0;
    int carbonModifiers = 0;

    friend bool operator==(const CarbonHotKeyRegistrationKey&, const CarbonHotKeyRegistrationKey&) = default;
};

inline size_t qHash(const CarbonHotKeyRegistrationKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.keyCode, key.carbonModifiers);
}

// The keyboard layer's side of hot keys.
struct HotKeyLayer
{
    // Makes sure hot-key events can reach us; false when they cannot (no event tap).
    std::function<bool()> installHandler;
    std::function<void()> removeHandler;
    // Replaces the combinations delivered during a foreign grab.
    std::function<void(const std::vector<Platform::Keyboard::Combination>&)> setHotKeyCombinations;

    // The hot-key set of the event tap `tap()` returns (none while it returns null).
    static HotKeyLayer forEventTap(std::function<Platform::Keyboard::EventTap*()> tap);
    // The tap manager's hot-key set, which its rebuilt taps keep; available while it has a main
    // tap. Its onHotKey hook carries the presses.
    static HotKeyLayer forTapManager(std::function<EventTapManager*()> manager);
};

// Main thread only.
class CarbonHotKeyRegistrar
{
public:
    // The program's own four-character code, the first half of every hot key's identifier.
    static constexpr std::uint32_t kSignature = 0x5A454C4B; // 'ZELK'
    static constexpr int kEventHotKeyPressed = 5;
    static constexpr int kEventHotKeyReleased = 6;
    static constexpr int kNoErr = 0;
    // A combination the keyboard layer can never see (its key has no physical key code).
    static constexpr int kEventHotKeyInvalidErr = -9879;
    static constexpr int kEventNotHandledErr = -9874;

    struct HotKeyID
    {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
    };

    explicit CarbonHotKeyRegistrar(HotKeyLayer layer);
    ~CarbonHotKeyRegistrar();
    CarbonHotKeyRegistrar(const CarbonHotKeyRegistrar&) = delete;
    CarbonHotKeyRegistrar& operator=(const CarbonHotKeyRegistrar&) = delete;

    std::function<void(int keyCode, int carbonModifiers)> onPressed;
    std::function<void(int keyCode, int carbonModifiers)> onReleased;
    std::function<void(int keyCode, int carbonModifiers, std::int32_t status)> onRegistrationFailed;
    std::function<void()> onHandlerUnavailable;
    std::function<void(const QString& message)> log;

    // Replaces whatever was registered before; fresh ids every pass.
    void registerHotKeys(const std::vector<KeyComboPtr>& combos);
    // The handler stays installed.
    void unregisterAll();
    // Unregisters everything and removes the handler.
    void tearDown();

    // A hot-key event from the keyboard layer: kNoErr when a registered combination's,
    // kEventNotHandledErr for anything else (unregistered since, for one).
    int handleHotKey(const Platform::Keyboard::Combination& combination, bool pressed);
    int hotKeyEventHandler(HotKeyID hotKeyID, int kind);
    bool handleHotKeyEvent(std::uint32_t id, int kind);

    int registeredCount() const { return m_registeredCount; }
    const QSet<CarbonHotKeyRegistrationKey>& requestedKeys() const { return m_requestedKeys; }
    bool isHandlerInstalled() const { return m_handlerInstalled; }
    // The id each registered combination has now.
    std::vector<std::uint32_t> registeredIDs() const;

private:
    struct Registration
    {
        int keyCode = 0;
        int carbonModifiers = 0;
    };

    bool installEventHandlerIfNeeded();

    HotKeyLayer m_layer;
    QHash<std::uint32_t, Registration> m_registrations;
    bool m_handlerInstalled = false;
    int m_registeredCount = 0;
    QSet<CarbonHotKeyRegistrationKey> m_requestedKeys;
};

} // namespace ShortcutsKit
