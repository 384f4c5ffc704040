// The key maps typing on Wayland goes by, compiled from XKB layouts: where letters and shifted
// symbols sit, and what a layout lacks.
#include "Platform/Input/session_keymap.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace Platform::Input
