#include "Platform/Input/session_keymap.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace Platform::Input {

namespace {

struct ContextDeleter
{
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

KeyboardMapping mappingOf(xkb_keymap* keymap)
{
    KeyboardMapping mapping;
    mapping.minKeycode = Keycode(xkb_keymap_min_keycode(keymap));
    mapping.keysymsPerKeycode = 2;
    const Keycode last = std::min<Keycode>(Keycode(xkb_keymap_max_keycode(keymap)), 255);
    for (Keycode keycode = mapping.minKeycode; keycode <= last; ++keycode) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(keycode), 0, level, &symbols);
            mapping.keysyms.push_back(count == 1 ? Keysym(symbols[0]) : 0);
        }
    }
    return mapping;
}

// Just enough of a Wayland client to be sent the keyboard's key map.
struct KeymapClient
{
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    QByteArray keymap;
    bool noKeyboard = false;
};

void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* client = static_cast<KeymapClient*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends in a NUL the compositor counts in the size.
            client->keymap = QByteArray(static_cast<const char*>(mapped),
                                        qsizetype(::strnlen(static_cast<const char*>(mapped), size)));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
}
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener{onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto* client = static_cast<KeymapClient*>(data);
    if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
        client->noKeyboard = true;
        return;
    }
    if (!client->keyboard) {
        client->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(client->keyboard, &keyboardListener, client);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{onCapabilities, onSeatName};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* client = static_cast<KeymapClient*>(data);
    if (client->seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    client->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 4u)));
    wl_seat_add_listener(client->seat, &seatListener, client);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// A key map keeps its context alive.
Keymap compiledText(const QByteArray& text)
{
    const Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return nullptr;
    return Keymap(xkb_keymap_new_from_buffer(context.get(), text.constData(), std::size_t(text.size()),
                                             XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

} // namespace

std::optional<KeyboardMapping> mappingFromKeymapText(const QByteArray& keymap)
{
    const Keymap compiled = compiledText(keymap);
    if (!compiled)
        return std::nullopt;
    return mappingOf(compiled.get());
}

std::optional<QByteArray> keymapTextOf(const KeyboardMapping& mapping)
{
    if (mapping.keysymsPerKeycode <= 0 || mapping.minKeycode < 8 || mapping.maxKeycode() > 255)
        return std::nullopt;
    const auto nameOf = [](Keysym keysym) {
        if (keysym == 0)
            return QByteArray("NoSymbol");
        char name[64];
        const int length = xkb_keysym_get_name(xkb_keysym_t(keysym), name, sizeof(name));
        return length > 0 ? QByteArray(name, length) : QByteArray("NoSymbol");
    };
    // The modifier each modifier key sets, by the symbol of its plain level.
    const auto modifierOf = [](Keysym keysym) -> const char* {
        switch (keysym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            return "Shift";
        case XKB_KEY_Caps_Lock:
            return "Lock";
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
            return "Control";
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
            return "Mod1";
        case XKB_KEY_Num_Lock:
            return "Mod2";
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
            return "Mod4";
        case XKB_KEY_ISO_Level3_Shift:
            return "Mod5";
        default:
            return nullptr;
        }
    };
    QByteArray keycodes = "xkb_keycodes \"vorela\" {\n  minimum = 8;\n  maximum = 255;\n";
    QByteArray symbols = "xkb_symbols \"vorela\" {\n";
    for (Keycode keycode = mapping.minKeycode; keycode <= mapping.maxKeycode(); ++keycode) {
        const QByteArray key = "<K" + QByteArray::number(keycode) + ">";
        keycodes += "  " + key + " = " + QByteArray::number(keycode) + ";\n";
        std::vector<Keysym> levels = mapping.symbolsOf(keycode);
        levels.resize(2, 0);
        if (levels[0] == 0 && levels[1] == 0)
            continue;
        symbols += "  key " + key + " { [ " + nameOf(levels[0]);
        if (levels[1] != 0)
            symbols += ", " + nameOf(levels[1]);
        symbols += " ] };\n";
        if (const char* modifier = modifierOf(levels[0]))
            symbols += "  modifier_map " + QByteArray(modifier) + " { " + key + " };\n";
    }
    const QByteArray text = "xkb_keymap {\n" + keycodes + "};\nxkb_types \"vorela\" { include \"complete\" };\n"
        + "xkb_compat \"vorela\" { include \"complete\" };\n" + symbols + "};\n};\n";
    // Compiled once here, so that the text handed on is whole (no includes left to resolve) and known good.
    const Keymap compiled = compiledText(text);
    if (!compiled)
        return std::nullopt;
    char* whole = xkb_keymap_get_as_string(compiled.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!whole)
        return std::nullopt;
    QByteArray result(whole);
    std::free(whole);
    return result;
}

std::optional<KeyboardMapping> mappingForLayout(const QString& layout, const QString& variant)
{
    const Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return std::nullopt;
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    xkb_rule_names names{};
    names.layout = layout.isEmpty() ? nullptr : layoutName.constData();
    names.variant = variant.isEmpty() ? nullptr : variantName.constData();
    const Keymap compiled(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!compiled)
        return std::nullopt;
    return mappingOf(compiled.get());
}

std::optional<KeyboardMapping> compositorMapping()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    KeymapClient client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &client);
    // The seat, its capabilities, then the keyboard's key map: a round trip each.
    for (int i = 0; i < 3 && client.keymap.isEmpty() && !client.noKeyboard; ++i) {
        if (wl_display_roundtrip(display) < 0)
            break;
    }
    if (client.keyboard && wl_keyboard_get_version(client.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(client.keyboard);
    else if (client.keyboard)
        wl_keyboard_destroy(client.keyboard);
    if (client.seat)
        wl_seat_destroy(client.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (client.keymap.isEmpty())
        return std::nullopt;
    return mappingFromKeymapText(client.keymap);
}

} // namespace Platform::Input
