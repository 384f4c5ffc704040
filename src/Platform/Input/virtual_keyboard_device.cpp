#include "Platform/Input/virtual_keyboard_device.h"
#include "Platform/Input/session_keymap.h"

#include "Foundation/log.h"

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Platform::Input {

namespace {

using namespace std::chrono_literals;

constexpr Keycode evdevOffset = 8;
constexpr Keysym shiftLeft = 0xffe1;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.input.VirtualKeyboard"));
    return instance;
}

struct Globals
{
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (!globals->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!globals->manager && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

class VirtualKeyboardDevice final : public KeyboardDevice
{
public:
    VirtualKeyboardDevice(wl_display* display, Globals globals, zwp_virtual_keyboard_v1* keyboard,
                          KeyboardMapping mapping)
        : m_display(display)
        , m_globals(globals)
        , m_keyboard(keyboard)
        , m_mapping(std::move(mapping))
    {
    }
    ~VirtualKeyboardDevice() override
    {
        for (std::size_t keycode = 0; keycode < m_down.size(); ++keycode) {
            if (m_down.test(keycode))
                sendKey(Keycode(keycode), false);
        }
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        zwp_virtual_keyboard_manager_v1_destroy(m_globals.manager);
        wl_seat_destroy(m_globals.seat);
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }

    std::optional<KeyboardMapping> mapping() override { return m_mapping; }
    // Another program's keys are not ours to see on Wayland: only the keys this device holds.
    std::optional<std::bitset<256>> keysDown() override { return m_down; }
    bool capsLockOn() override { return false; }
    // The map is ours: a changed one goes to the compositor before the next key or at the sync.
    bool changeMapping(Keycode keycode, const std::vector<Keysym>& keysyms) override
    {
        if (keycode < m_mapping.minKeycode || keycode > m_mapping.maxKeycode()
            || int(keysyms.size()) != m_mapping.keysymsPerKeycode)
            return false;
        std::copy(keysyms.begin(), keysyms.end(),
                  m_mapping.keysyms.begin() + (keycode - m_mapping.minKeycode) * m_mapping.keysymsPerKeycode);
        m_changed = true;
        return true;
    }
    bool sendKey(Keycode keycode, bool down) override
    {
        if (keycode < evdevOffset || keycode > 255 || !sendChangedMapping())
            return false;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        zwp_virtual_keyboard_v1_key(m_keyboard, uint32_t(now.count()), uint32_t(keycode - evdevOffset),
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        m_down.set(std::size_t(keycode), down);
        if (m_state) {
            xkb_state_update_key(m_state.get(), xkb_keycode_t(keycode), down ? XKB_KEY_DOWN : XKB_KEY_UP);
            sendModifiers();
        }
        return wl_display_flush(m_display) >= 0;
    }
    bool sync() override { return sendChangedMapping() && wl_display_roundtrip(m_display) >= 0; }

    // The compositor refuses keys before a key map; the map in a sealed memory file it maps.
    bool sendMapping()
    {
        const std::optional<QByteArray> text = keymapTextOf(m_mapping);
        if (!text)
            return false;
        const int fd = ::memfd_create("vorela-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return false;
        // The size counts the closing NUL the receivers expect.
        const std::size_t size = std::size_t(text->size()) + 1;
        bool written = ::ftruncate(fd, off_t(size)) == 0;
        for (std::size_t done = 0; written && done < size - 1;) {
            const ssize_t n = ::write(fd, text->constData() + done, size - 1 - done);
            written = n > 0;
            done += written ? std::size_t(n) : 0;
        }
        if (written)
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        if (written) {
            zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
            trackModifiers(*text);
        }
        ::close(fd);
        m_changed = !written;
        return written && wl_display_flush(m_display) >= 0;
    }

    // A new virtual keyboard loses its first key: a Shift tap, harmless anywhere, takes that place.
    bool warmUp()
    {
        Keycode shift = 0;
        for (Keycode keycode = m_mapping.minKeycode; keycode <= m_mapping.maxKeycode() && !shift; ++keycode) {
            if (m_mapping.symbolsOf(keycode).front() == shiftLeft)
                shift = keycode;
        }
        if (!shift)
            return sync();
        const bool sent = sendKey(shift, true) && sendKey(shift, false) && sync();
        std::this_thread::sleep_for(50ms);
        return sent;
    }

private:
    struct KeymapDeleter
    {
        void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
    };
    struct StateDeleter
    {
        void operator()(xkb_state* state) const { xkb_state_unref(state); }
    };

    bool sendChangedMapping() { return !m_changed || sendMapping(); }

    // The compositor takes a virtual keyboard's modifiers from the keyboard, not from its keys:
    // our own state of the map follows the keys we send (those down carried over to a new map).
    void trackModifiers(const QByteArray& text)
    {
        if (!m_context)
            m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        m_state.reset();
        m_keymap.reset(m_context
                           ? xkb_keymap_new_from_buffer(m_context.get(), text.constData(), std::size_t(text.size()),
                                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                           : nullptr);
        if (!m_keymap)
            return;
        m_state.reset(xkb_state_new(m_keymap.get()));
        for (std::size_t keycode = 0; m_state && keycode < m_down.size(); ++keycode) {
            if (m_down.test(keycode))
                xkb_state_update_key(m_state.get(), xkb_keycode_t(keycode), XKB_KEY_DOWN);
        }
        if (m_state)
            sendModifiers();
    }
    void sendModifiers()
    {
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(m_state.get(), XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(m_state.get(), XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(m_state.get(), XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(m_state.get(), XKB_STATE_LAYOUT_EFFECTIVE));
    }

    wl_display* m_display;
    Globals m_globals;
    zwp_virtual_keyboard_v1* m_keyboard;
    KeyboardMapping m_mapping;
    bool m_changed = false;
    std::bitset<256> m_down;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> m_context{nullptr, xkb_context_unref};
    std::unique_ptr<xkb_keymap, KeymapDeleter> m_keymap;
    std::unique_ptr<xkb_state, StateDeleter> m_state;
};

} // namespace

std::unique_ptr<KeyboardDevice> makeVirtualKeyboardDevice()
{
    // Our keys are read through our own map, so no layout has to match the user's: the
    // environment's is taken, not the seat's current map, which may be another virtual
    // keyboard's with only the keys it typed.
    std::optional<KeyboardMapping> mapping = mappingForLayout({});
    if (!mapping) {
        logger().warning("Virtual keyboard: no key map could be made; keys cannot be typed");
        return nullptr;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    if (!answered || !globals.seat || !globals.manager) {
        if (globals.manager)
            zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
        if (globals.seat)
            wl_seat_destroy(globals.seat);
        wl_display_disconnect(display);
        return nullptr;
    }
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager,
                                                                                                globals.seat);
    auto device = std::make_unique<VirtualKeyboardDevice>(display, globals, keyboard, std::move(*mapping));
    if (!device->sendMapping() || !device->warmUp()) {
        logger().warning("Virtual keyboard: the compositor refused our keyboard; keys cannot be typed");
        return nullptr;
    }
    logger().info("Virtual keyboard: made, typing by its own key map");
    return device;
}

} // namespace Platform::Input
