#include "ShortcutsKit/held_keys.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

TEST(HeldKeys, KeyedByKeyCodeAndMask)
{
    HeldKeys held;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    held.insert({40, 0x100}, {ShortcutIdentifier{QStringLiteral("key_40_mod_256"), 40, 0x100, false}, now});
    held.insert({40, 0x900}, {ShortcutIdentifier{QStringLiteral("key_40_mod_2304"), 40, 0x900, false}, now});
    EXPECT_EQ(held.size(), 2);
    // A second press of the same key and mask replaces the entry.
    held.insert({40, 0x100}, {ShortcutIdentifier{QStringLiteral("key_40_mod_256"), 40, 0x100, false}, now.addSecs(1)});
    EXPECT_EQ(held.size(), 2);
    EXPECT_EQ(held.value({40, 0x100}).pressedAt, now.addSecs(1));
}

TEST(HeldKeys, DirtyPressesRecordNoStandaloneTap)
{
    struct Case
    {
        ModifierPressState state;
        bool dirty;
    };
    const Case cases[] = {
        {{ModifierPhysicalSide::left, false, false, false, false}, false},
        {{ModifierPhysicalSide::left, true, false, false, false}, true},
        {{ModifierPhysicalSide::right, false, true, false, false}, true},
        {{std::nullopt, false, false, true, false}, true},
        {{std::nullopt, false, false, false, true}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.state.isDirty(), c.dirty);
}

} // namespace
} // namespace ShortcutsKit
