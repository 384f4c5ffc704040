#include "ShortcutsKit/keys.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <set>

namespace ShortcutsKit {
namespace {

QJsonValue parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(Key, CodesAreUniqueAndMatchTheNamedKeys)
{
    std::set<int> codes;
    for (const Key key : allKeys())
        codes.insert(keyCode(key));
    EXPECT_EQ(codes.size(), keyCount);
    EXPECT_EQ(allKeys().front(), Key::a);
    EXPECT_EQ(allKeys().back(), Key::upArrow);
    EXPECT_EQ(keyCode(Key::k), 40);
    EXPECT_EQ(keyCode(Key::space), 49);
    EXPECT_EQ(keyCode(Key::function), 63);
    EXPECT_EQ(keyCode(Key::f1), 122);
    EXPECT_EQ(keyCode(Key::keypad8), 91);
    EXPECT_EQ(keyCode(Key::rightCommand), 54);
}

TEST(Modifier, RawValuesAndFlags)
{
    EXPECT_EQ(modifierFromRawValue(QStringLiteral("option")), Modifier::option);
    EXPECT_EQ(modifierFromRawValue(QStringLiteral("Option")), std::nullopt);
    EXPECT_EQ(keySideFromRawValue(QStringLiteral("either")), KeySide::either);
    EXPECT_EQ(keySideFromRawValue(QStringLiteral("both")), std::nullopt);
    EXPECT_EQ(modifierFromCocoaFlag(0x20000), Modifier::shift);
    EXPECT_EQ(modifierFromCocoaFlag(0x120000), std::nullopt);
    EXPECT_EQ(carbonFlag(Modifier::function), 0x20000);
    EXPECT_EQ(cocoaFlag(Modifier::function), 0x800000u);
    EXPECT_FALSE(hasSides(Modifier::function));
    EXPECT_TRUE(hasSides(Modifier::control));
}

TEST(ModifierSpec, FunctionHasNoSide)
{
    EXPECT_EQ(ModifierSpec(Modifier::function, KeySide::left).side(), KeySide::either);
    EXPECT_EQ(DoubledModifierSpec(Modifier::function, KeySide::right).side(), KeySide::either);
    EXPECT_EQ(ModifierSpec(Modifier::shift, KeySide::right).side(), KeySide::right);
}

TEST(ModifierSpec, StoredForm)
{
    const QJsonObject written = ModifierSpec(Modifier::command, KeySide::right).toJson().toObject();
    EXPECT_EQ(written, parse(R"({"modifier":"command","side":"right"})").toObject());

    EXPECT_EQ(ModifierSpec::fromJson(parse(R"({"modifier":"function","side":"right"})")),
              ModifierSpec(Modifier::function, KeySide::either));
    EXPECT_EQ(ModifierSpec::fromJson(parse(R"({"modifier":"shift"})")), ModifierSpec(Modifier::shift, KeySide::either));
    EXPECT_EQ(DoubledModifierSpec::fromJson(parse(R"({"modifier":"option","side":"left"})")),
              DoubledModifierSpec(Modifier::option, KeySide::left));
}

TEST(ModifierSpec, DecodingFailures)
{
    const char* cases[] = {
        R"({"modifier":"hyper","side":"left"})",
        R"({"modifier":"shift","side":"middle"})",
        R"({"side":"left"})",
        R"({"modifier":3})",
    };
    for (const char* json : cases)
        EXPECT_THROW(ModifierSpec::fromJson(parse(json)), fdn::DecodingError) << json;

    try {
        ModifierSpec::fromJson(parse(R"({"modifier":"hyper"})"));
        FAIL();
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), QStringList{QStringLiteral("modifier")});
    }
}

struct SideCase
{
    Modifier modifier;
    std::uint64_t deviceFlags;
    std::optional<KeySide> expected;
};

TEST(NXDeviceModifierMask, SideFromDeviceBits)
{
    const SideCase cases[] = {
        {Modifier::control, 0x2001, std::nullopt},  {Modifier::control, 0x2000, KeySide::right},
        {Modifier::control, 0x1, KeySide::left},    {Modifier::command, 0x10, KeySide::right},
        {Modifier::shift, 0x2, KeySide::left},      {Modifier::option, 0x0, std::nullopt},
        {Modifier::function, 0xFFFF, std::nullopt}, {Modifier::option, 0x80040, KeySide::right},
    };
    for (const SideCase& c : cases) {
        EXPECT_EQ(NXDeviceModifierMask::side(c.modifier, c.deviceFlags), c.expected)
            << rawValue(c.modifier).toStdString() << " " << c.deviceFlags;
    }
}

TEST(NXDeviceModifierMask, MaskPerSide)
{
    EXPECT_EQ(NXDeviceModifierMask::mask(Modifier::control, KeySide::right), 0x2000u);
    EXPECT_EQ(NXDeviceModifierMask::mask(Modifier::control, KeySide::either), 0x2001u);
    EXPECT_EQ(NXDeviceModifierMask::mask(Modifier::option, KeySide::either), 0x60u);
    EXPECT_EQ(NXDeviceModifierMask::mask(Modifier::command, KeySide::left), 0x8u);
    for (const KeySide side : allKeySides())
        EXPECT_EQ(NXDeviceModifierMask::mask(Modifier::function, side), 0u);
}

TEST(ModifierKeyCode, PhysicalKeys)
{
    EXPECT_EQ(ModifierKeyCode::spec(54), ModifierSpec(Modifier::command, KeySide::right));
    EXPECT_EQ(ModifierKeyCode::spec(59), ModifierSpec(Modifier::control, KeySide::left));
    EXPECT_EQ(ModifierKeyCode::cocoaFlag(61), 0x80000u);
    EXPECT_EQ(ModifierKeyCode::spec(57), std::nullopt);
    EXPECT_EQ(ModifierKeyCode::modifier(57), std::nullopt);
    EXPECT_EQ(ModifierKeyCode::cocoaFlag(57), 0u);
    EXPECT_EQ(ModifierKeyCode::spec(63), ModifierSpec(Modifier::function, KeySide::either));
    EXPECT_EQ(ModifierKeyCode::modifier(63), Modifier::function);
    EXPECT_EQ(ModifierKeyCode::side(63), std::nullopt);
    EXPECT_EQ(ModifierKeyCode::cocoaFlag(63), 0u);
    EXPECT_EQ(ModifierKeyCode::modifier(40), std::nullopt);
}

struct SymbolCase
{
    Modifier modifier;
    KeySide side;
    const char* symbol;
};

TEST(ModifierSymbol, LinuxNamesWithTheRightSideNamed)
{
    const SymbolCase cases[] = {
        {Modifier::command, KeySide::either, "Super"},
        {Modifier::command, KeySide::left, "Super"},
        {Modifier::command, KeySide::right, "Right Super"},
        {Modifier::option, KeySide::either, "Alt"},
        {Modifier::option, KeySide::left, "Alt"},
        {Modifier::option, KeySide::right, "Right Alt"},
        {Modifier::shift, KeySide::either, "Shift"},
        {Modifier::shift, KeySide::left, "Shift"},
        {Modifier::shift, KeySide::right, "Right Shift"},
        {Modifier::control, KeySide::either, "Ctrl"},
        {Modifier::control, KeySide::left, "Ctrl"},
        {Modifier::control, KeySide::right, "Right Ctrl"},
        // fn is the Right Control key; it has no side of its own to add.
        {Modifier::function, KeySide::either, "Right Ctrl"},
        {Modifier::function, KeySide::right, "Right Ctrl"},
    };
    for (const SymbolCase& c : cases) {
        EXPECT_EQ(ModifierSymbol::symbol(c.modifier, c.side), QString::fromLatin1(c.symbol))
            << rawValue(c.modifier).toStdString() << " " << rawValue(c.side).toStdString();
    }
    EXPECT_EQ(ModifierSymbol::symbols(
                  {ModifierSpec(Modifier::control, KeySide::left), ModifierSpec(Modifier::command, KeySide::right)}),
              (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Right Super")}));
    EXPECT_EQ(ModifierSymbol::symbol(DoubledModifierSpec(Modifier::option, KeySide::right)),
              QStringLiteral("Right Alt"));
    EXPECT_EQ(ModifierSymbol::name(Modifier::control), QStringLiteral("Control"));
    EXPECT_EQ(ModifierSymbol::name(Modifier::function), QStringLiteral("Right Control"));
    EXPECT_EQ(ModifierSymbol::name(Modifier::command), QStringLiteral("Super"));
}

TEST(KeyTransformer, EncodingsDifferForTheSameNumber)
{
    EXPECT_EQ(KeyTransformer::cocoaModifierFlags(0x20000), EventModifierFlag::function);
    EXPECT_EQ(KeyTransformer::carbonModifiers(EventModifierFlags{0x20000}), CarbonModifier::shift);
    EXPECT_EQ(KeyTransformer::carbonModifiers(EventModifierFlag::capsLock), 0);
    EXPECT_EQ(KeyTransformer::cocoaModifierFlags(CarbonModifier::alphaLock), 0u);
    EXPECT_EQ(KeyTransformer::cocoaModifierFlags(0x1900 | 0xE000), 0x140000u | 0x80000u);
    EXPECT_EQ(KeyTransformer::carbonModifiers(EventModifierFlags{0x9E0000 | 0x7F | 0x600000}), 0x21B00);
}

struct FnRuleCase
{
    EventModifierFlags flags;
    int keyCode;
    bool functionKeyHeld;
    int expected;
};

TEST(KeyTransformer, FnRule)
{
    const FnRuleCase cases[] = {
        {EventModifierFlag::function, 122, false, 0},
        {EventModifierFlag::function, 0, false, 0x20000},
        {0, 122, true, 0x20000},
        {0, 40, true, 0x20000},
        {EventModifierFlag::command | EventModifierFlag::function, 126, false, 0x100},
        {EventModifierFlag::command | EventModifierFlag::function, 126, true, 0x20100},
    };
    for (const FnRuleCase& c : cases) {
        EXPECT_EQ(KeyTransformer::carbonModifiers(c.flags, c.keyCode, c.functionKeyHeld), c.expected) << c.keyCode;
    }
}

TEST(KeyTransformer, KeyClassesAndFlagQueries)
{
    EXPECT_TRUE(KeyTransformer::isFunctionKey(90));
    EXPECT_TRUE(KeyTransformer::isFunctionKey(64));
    EXPECT_FALSE(KeyTransformer::isFunctionKey(123));
    EXPECT_TRUE(KeyTransformer::hasImplicitFunctionFlag(123));
    EXPECT_FALSE(KeyTransformer::isArrowKey(127));
    EXPECT_TRUE(KeyTransformer::isSingleModifier(EventModifierFlag::shift | EventModifierFlag::function));
    EXPECT_FALSE(KeyTransformer::isSingleModifier(EventModifierFlag::function));
    EXPECT_FALSE(KeyTransformer::isSingleModifier(EventModifierFlag::command | EventModifierFlag::shift));
    EXPECT_TRUE(KeyTransformer::containsModifiers(EventModifierFlag::function));
    EXPECT_FALSE(KeyTransformer::containsModifiers(EventModifierFlag::capsLock | 0xFF));
    EXPECT_EQ(KeyTransformer::fnLayerKeyCode(145), 122);
    EXPECT_EQ(KeyTransformer::fnLayerKeyCode(72), 111);
    EXPECT_EQ(KeyTransformer::fnLayerKeyCode(122), std::nullopt);
    EXPECT_EQ(KeyTransformer::fnLayerKeyCode(98), std::nullopt);
}

} // namespace
} // namespace ShortcutsKit
