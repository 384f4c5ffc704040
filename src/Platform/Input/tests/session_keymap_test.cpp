// The key maps typing on Wayland goes by, compiled from XKB layouts: where letters and shifted
// symbols sit, and what a layout lacks.
#include "Platform/Input/session_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

namespace Platform::Input {
namespace {

// The X key code (evdev + 8) and level that carry `keysym`, or {0, -1}.
std::pair<Keycode, int> positionOf(const KeyboardMapping& mapping, Keysym keysym)
{
    for (Keycode keycode = mapping.minKeycode; keycode <= mapping.maxKeycode(); ++keycode) {
        const std::vector<Keysym> symbols = mapping.symbolsOf(keycode);
        for (int level = 0; level < int(symbols.size()); ++level) {
            if (symbols[std::size_t(level)] == keysym)
                return {keycode, level};
        }
    }
    return {0, -1};
}

TEST(SessionKeymapTest, LayoutsPutSymbolsOnTheirKeysAndLevels)
{
    struct Case
    {
        const char* layout;
        Keysym keysym;
        Keycode keycode;
        int level;
    };
    const Case cases[] = {
        {"us", 0x61 /* a */, 38, 0},          {"us", 0x41 /* A */, 38, 1},        {"us", 0x79 /* y */, 29, 0},
        {"us", 0x21 /* ! */, 10, 1},          {"us", 0xff0d /* Return */, 36, 0}, {"us", 0xffe1 /* Shift_L */, 50, 0},
        {"us", 0xe9 /* eacute */, 0, -1},     {"de", 0x79 /* y */, 52, 0},        {"de", 0x7a /* z */, 29, 0},
        {"de", 0xfc /* udiaeresis */, 34, 0}, {"fr", 0xe9 /* eacute */, 11, 0},
    };
    for (const Case& c : cases) {
        const std::optional<KeyboardMapping> mapping = mappingForLayout(QString::fromLatin1(c.layout));
        ASSERT_TRUE(mapping) << c.layout;
        EXPECT_EQ(mapping->keysymsPerKeycode, 2);
        EXPECT_EQ(positionOf(*mapping, c.keysym), std::make_pair(c.keycode, c.level))
            << c.layout << " " << std::hex << c.keysym;
    }
}

TEST(SessionKeymapTest, KeymapTextThatDoesNotCompileGivesNoMap)
{
    EXPECT_FALSE(mappingFromKeymapText("xkb_keymap { not a key map"));
    EXPECT_FALSE(mappingFromKeymapText({}));
}

// What a keyboard of our own hands the compositor reads back as the very map it was made from,
// with a symbol off the layout bound to a spare key code as typing binds one.
TEST(SessionKeymapTest, KeymapTextOfAMappingReadsBackAsThatMapping)
{
    for (const char* layout : {"us", "de", "fr"}) {
        std::optional<KeyboardMapping> mapping = mappingForLayout(QString::fromLatin1(layout));
        ASSERT_TRUE(mapping) << layout;
        Keycode spare = mapping->maxKeycode();
        while (spare > mapping->minKeycode && mapping->symbolsOf(spare) != std::vector<Keysym>{0, 0})
            --spare;
        ASSERT_GT(spare, mapping->minKeycode) << layout;
        const std::size_t at = std::size_t(spare - mapping->minKeycode) * 2;
        mapping->keysyms[at] = mapping->keysyms[at + 1] = 0x10020ac; // U+20AC by its code point
        const std::optional<QByteArray> text = keymapTextOf(*mapping);
        ASSERT_TRUE(text) << layout;
        const std::optional<KeyboardMapping> back = mappingFromKeymapText(*text);
        ASSERT_TRUE(back) << layout;
        for (Keycode keycode = mapping->minKeycode; keycode <= mapping->maxKeycode(); ++keycode)
            EXPECT_EQ(back->symbolsOf(keycode), mapping->symbolsOf(keycode)) << layout << " key code " << keycode;
    }
}

// A receiving application finds Shift and Control by the modifiers their keys set.
TEST(SessionKeymapTest, KeymapTextBindsTheModifierKeysToTheirModifiers)
{
    const std::optional<KeyboardMapping> mapping = mappingForLayout(QStringLiteral("us"));
    ASSERT_TRUE(mapping);
    const std::optional<QByteArray> text = keymapTextOf(*mapping);
    ASSERT_TRUE(text);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, text->constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_TRUE(keymap);
    struct Case
    {
        Keycode keycode;
        const char* modifier;
    };
    for (const Case& c : {Case{50, XKB_MOD_NAME_SHIFT}, Case{37, XKB_MOD_NAME_CTRL}, Case{64, XKB_MOD_NAME_ALT}}) {
        xkb_state* state = xkb_state_new(keymap);
        EXPECT_EQ(xkb_state_mod_name_is_active(state, c.modifier, XKB_STATE_MODS_EFFECTIVE), 0) << c.modifier;
        xkb_state_update_key(state, xkb_keycode_t(c.keycode), XKB_KEY_DOWN);
        EXPECT_EQ(xkb_state_mod_name_is_active(state, c.modifier, XKB_STATE_MODS_EFFECTIVE), 1) << c.modifier;
        // Shift gives the shifted level of a letter.
        if (c.keycode == 50) {
            EXPECT_EQ(xkb_state_key_get_one_sym(state, 38), xkb_keysym_t(0x41));
        }
        xkb_state_unref(state);
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}

TEST(SessionKeymapTest, MappingsOutsideTheKeyCodeRangeGiveNoKeymapText)
{
    EXPECT_FALSE(keymapTextOf(KeyboardMapping{}));
    EXPECT_FALSE(keymapTextOf(KeyboardMapping{8, 2, std::vector<Keysym>(2 * 300, 0)}));
    EXPECT_FALSE(keymapTextOf(KeyboardMapping{0, 2, std::vector<Keysym>(2 * 10, 0)}));
}

} // namespace
} // namespace Platform::Input
