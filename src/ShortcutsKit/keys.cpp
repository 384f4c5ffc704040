#include "ShortcutsKit/keys.h"

#include "ShortcutsKit/coding.h"
#include "ShortcutsKit/raw_values.h"

#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <utility>

namespace ShortcutsKit {

namespace {

constexpr std::array<std::pair<Key, int>, keyCount> keyTable{{
    {Key::a, 0},
    {Key::b, 11},
    {Key::c, 8},
    {Key::d, 2},
    {Key::e, 14},
    {Key::f, 3},
    {Key::g, 5},
    {Key::h, 4},
    {Key::i, 34},
    {Key::j, 38},
    {Key::k, 40},
    {Key::l, 37},
    {Key::m, 46},
    {Key::n, 45},
    {Key::o, 31},
    {Key::p, 35},
    {Key::q, 12},
    {Key::r, 15},
    {Key::s, 1},
    {Key::t, 17},
    {Key::u, 32},
    {Key::v, 9},
    {Key::w, 13},
    {Key::x, 7},
    {Key::y, 16},
    {Key::z, 6},
    {Key::one, 18},
    {Key::two, 19},
    {Key::three, 20},
    {Key::four, 21},
    {Key::five, 23},
    {Key::six, 22},
    {Key::seven, 26},
    {Key::eight, 28},
    {Key::nine, 25},
    {Key::zero, 29},
    {Key::equal, 24},
    {Key::minus, 27},
    {Key::rightBracket, 30},
    {Key::leftBracket, 33},
    {Key::quote, 39},
    {Key::semicolon, 41},
    {Key::backslash, 42},
    {Key::comma, 43},
    {Key::slash, 44},
    {Key::period, 47},
    {Key::grave, 50},
    {Key::keypadDecimal, 65},
    {Key::keypadMultiply, 67},
    {Key::keypadPlus, 69},
    {Key::keypadClear, 71},
    {Key::keypadDivide, 75},
    {Key::keypadEnter, 76},
    {Key::keypadMinus, 78},
    {Key::keypadEquals, 81},
    {Key::keypad0, 82},
    {Key::keypad1, 83},
    {Key::keypad2, 84},
    {Key::keypad3, 85},
    {Key::keypad4, 86},
    {Key::keypad5, 87},
    {Key::keypad6, 88},
    {Key::keypad7, 89},
    {Key::keypad8, 91},
    {Key::keypad9, 92},
    {Key::return_, 36},
    {Key::tab, 48},
    {Key::space, 49},
    {Key::delete_, 51},
    {Key::escape, 53},
    {Key::command, 55},
    {Key::shift, 56},
    {Key::capsLock, 57},
    {Key::option, 58},
    {Key::control, 59},
    {Key::rightCommand, 54},
    {Key::rightShift, 60},
    {Key::rightOption, 61},
    {Key::rightControl, 62},
    {Key::function, 63},
    {Key::f1, 122},
    {Key::f2, 120},
    {Key::f3, 99},
    {Key::f4, 118},
    {Key::f5, 96},
    {Key::f6, 97},
    {Key::f7, 98},
    {Key::f8, 100},
    {Key::f9, 101},
    {Key::f10, 109},
    {Key::f11, 103},
    {Key::f12, 111},
    {Key::f13, 105},
    {Key::f14, 107},
    {Key::f15, 113},
    {Key::f16, 106},
    {Key::f17, 64},
    {Key::f18, 79},
    {Key::f19, 80},
    {Key::f20, 90},
    {Key::volumeUp, 72},
    {Key::volumeDown, 73},
    {Key::mute, 74},
    {Key::help, 114},
    {Key::home, 115},
    {Key::pageUp, 116},
    {Key::forwardDelete, 117},
    {Key::end, 119},
    {Key::pageDown, 121},
    {Key::leftArrow, 123},
    {Key::rightArrow, 124},
    {Key::downArrow, 125},
    {Key::upArrow, 126},
}};

struct ModifierInfo
{
    const char* raw;
    int carbon;
    EventModifierFlags cocoa;
    const char* symbol;
    const char* name;
    std::uint64_t leftBit;
    std::uint64_t rightBit;
};

// Indexed by Modifier. The raw values stay as stored; the texts are the Linux key names. The fn
// key does not reach the desktop on PC keyboards, so Right Control stands in for it.
constexpr std::array<ModifierInfo, 5> modifierTable{{
    {"command", CarbonModifier::command, EventModifierFlag::command, "Super", "Super",
     NXDeviceModifierMask::leftCommand, NXDeviceModifierMask::rightCommand},
    {"option", CarbonModifier::option, EventModifierFlag::option, "Alt", "Alt", NXDeviceModifierMask::leftOption,
     NXDeviceModifierMask::rightOption},
    {"shift", CarbonModifier::shift, EventModifierFlag::shift, "Shift", "Shift", NXDeviceModifierMask::leftShift,
     NXDeviceModifierMask::rightShift},
    {"control", CarbonModifier::control, EventModifierFlag::control, "Ctrl", "Control",
     NXDeviceModifierMask::leftControl, NXDeviceModifierMask::rightControl},
    {"function", CarbonModifier::fn, EventModifierFlag::function, "Right Ctrl", "Right Control", 0, 0},
}};

const ModifierInfo& info(Modifier modifier)
{
    return modifierTable[static_cast<int>(modifier)];
}

constexpr std::array<const char*, 3> keySideRaw{"left", "right", "either"};

constexpr std::array<int, 20> functionKeyCodes{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                               103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

constexpr std::array<std::pair<int, int>, 9> fnLayerTable{{
    {145, 122},
    {144, 120},
    {160, 99},
    {177, 118},
    {176, 96},
    {178, 97},
    {74, 109},
    {73, 103},
    {72, 111},
}};

struct ModifierKey
{
    int keyCode;
    Modifier modifier;
    KeySide side;
};

// Caps lock (57) is deliberately absent; fn (63) has no side.
constexpr std::array<ModifierKey, 9> modifierKeys{{
    {54, Modifier::command, KeySide::right},
    {55, Modifier::command, KeySide::left},
    {56, Modifier::shift, KeySide::left},
    {58, Modifier::option, KeySide::left},
    {59, Modifier::control, KeySide::left},
    {60, Modifier::shift, KeySide::right},
    {61, Modifier::option, KeySide::right},
    {62, Modifier::control, KeySide::right},
    {63, Modifier::function, KeySide::either},
}};

const ModifierKey* modifierKey(int keyCode)
{
    const auto it = std::find_if(modifierKeys.begin(), modifierKeys.end(),
                                 [keyCode](const ModifierKey& key) { return key.keyCode == keyCode; });
    return it == modifierKeys.end() ? nullptr : &*it;
}

// Order of the conversions between the Carbon mask and the event flags.
constexpr std::array<Modifier, 5> conversionOrder{Modifier::command, Modifier::option, Modifier::control,
                                                  Modifier::shift, Modifier::function};

} // namespace

int keyCode(Key key)
{
    for (const auto& [k, code] : keyTable) {
        if (k == key)
            return code;
    }
    return -1; // unreachable: every case has an entry
}

const std::array<Key, keyCount>& allKeys()
{
    static const std::array<Key, keyCount> keys = [] {
        std::array<Key, keyCount> result{};
        for (std::size_t index = 0; index < keyCount; ++index)
            result[index] = keyTable[index].first;
        return result;
    }();
    return keys;
}

QString rawValue(KeySide side)
{
    return QString::fromLatin1(keySideRaw[static_cast<int>(side)]);
}

std::optional<KeySide> keySideFromRawValue(const QString& raw)
{
    return caseWithRawValue(allKeySides(), raw);
}

const std::array<KeySide, 3>& allKeySides()
{
    static constexpr std::array<KeySide, 3> sides{KeySide::left, KeySide::right, KeySide::either};
    return sides;
}

QString rawValue(Modifier modifier)
{
    return QString::fromLatin1(info(modifier).raw);
}

std::optional<Modifier> modifierFromRawValue(const QString& raw)
{
    return caseWithRawValue(allModifiers(), raw);
}

const std::array<Modifier, 5>& allModifiers()
{
    static constexpr std::array<Modifier, 5> modifiers{Modifier::command, Modifier::option, Modifier::shift,
                                                       Modifier::control, Modifier::function};
    return modifiers;
}

int carbonFlag(Modifier modifier)
{
    return info(modifier).carbon;
}

EventModifierFlags cocoaFlag(Modifier modifier)
{
    return info(modifier).cocoa;
}

std::optional<Modifier> modifierFromCocoaFlag(EventModifierFlags flag)
{
    for (const Modifier modifier : allModifiers()) {
        if (cocoaFlag(modifier) == flag)
            return modifier;
    }
    return std::nullopt;
}

bool hasSides(Modifier modifier)
{
    return modifier != Modifier::function;
}

template<typename Tag>
QJsonValue BasicModifierSpec<Tag>::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("modifier"), rawValue(modifier_));
    object.insert(QStringLiteral("side"), rawValue(side_));
    return object;
}

template<typename Tag>
BasicModifierSpec<Tag> BasicModifierSpec<Tag>::fromJson(const QJsonValue& value)
{
    const KeyedReader reader(value);
    const QString modifierRaw = reader.require<QString>(QStringLiteral("modifier"));
    const auto modifier = modifierFromRawValue(modifierRaw);
    if (!modifier) {
        reader.throwCorrupted(
            QStringLiteral("modifier"),
            QStringLiteral("Cannot initialize Modifier from invalid String value %1").arg(modifierRaw));
    }
    KeySide side = KeySide::either;
    if (reader.contains(QStringLiteral("side"))) {
        const QString sideRaw = reader.require<QString>(QStringLiteral("side"));
        const auto parsed = keySideFromRawValue(sideRaw);
        if (!parsed) {
            reader.throwCorrupted(
                QStringLiteral("side"),
                QStringLiteral("Cannot initialize KeySide from invalid String value %1").arg(sideRaw));
        }
        side = *parsed;
    }
    return BasicModifierSpec(*modifier, side);
}

template class BasicModifierSpec<ModifierSpecTag>;
template class BasicModifierSpec<DoubledModifierSpecTag>;

namespace NXDeviceModifierMask {

std::uint64_t mask(Modifier modifier, KeySide side)
{
    const ModifierInfo& i = info(modifier);
    switch (side) {
    case KeySide::left:
        return i.leftBit;
    case KeySide::right:
        return i.rightBit;
    case KeySide::either:
        return i.leftBit | i.rightBit;
    }
    return 0;
}

std::optional<KeySide> side(Modifier modifier, std::uint64_t deviceFlags)
{
    if (!hasSides(modifier))
        return std::nullopt;
    const bool left = (deviceFlags & info(modifier).leftBit) != 0;
    const bool right = (deviceFlags & info(modifier).rightBit) != 0;
    if (left == right)
        return std::nullopt;
    return left ? KeySide::left : KeySide::right;
}

} // namespace NXDeviceModifierMask

namespace ModifierKeyCode {

std::optional<Modifier> modifier(int keyCode)
{
    const ModifierKey* key = modifierKey(keyCode);
    return key ? std::optional(key->modifier) : std::nullopt;
}

std::optional<KeySide> side(int keyCode)
{
    const ModifierKey* key = modifierKey(keyCode);
    if (!key || key->modifier == Modifier::function)
        return std::nullopt;
    return key->side;
}

std::optional<ModifierSpec> spec(int keyCode)
{
    const ModifierKey* key = modifierKey(keyCode);
    return key ? std::optional(ModifierSpec(key->modifier, key->side)) : std::nullopt;
}

EventModifierFlags cocoaFlag(int keyCode)
{
    const ModifierKey* key = modifierKey(keyCode);
    // The fn key's own press carries no flag of its own kind here.
    if (!key || key->modifier == Modifier::function)
        return 0;
    return ShortcutsKit::cocoaFlag(key->modifier);
}

} // namespace ModifierKeyCode

namespace ModifierSymbol {

QString symbol(Modifier modifier)
{
    return QString::fromLatin1(info(modifier).symbol);
}

QString name(Modifier modifier)
{
    return QString::fromLatin1(info(modifier).name);
}

QString sidePrefix(KeySide side)
{
    return side == KeySide::right ? QStringLiteral("Right ") : QString();
}

QString symbol(Modifier modifier, KeySide side)
{
    // fn is already the right key and has no side of its own.
    if (!hasSides(modifier))
        return symbol(modifier);
    return sidePrefix(side) + symbol(modifier);
}

QStringList symbols(const std::vector<ModifierSpec>& specs)
{
    QStringList result;
    for (const ModifierSpec& spec : specs)
        result.append(symbol(spec));
    return result;
}

} // namespace ModifierSymbol

namespace KeyTransformer {

EventModifierFlags cocoaModifierFlags(int carbonModifiers)
{
    EventModifierFlags flags = 0;
    for (const Modifier modifier : conversionOrder) {
        if (carbonModifiers & carbonFlag(modifier))
            flags |= cocoaFlag(modifier);
    }
    return flags;
}

int carbonModifiers(EventModifierFlags cocoaFlags)
{
    int mask = 0;
    for (const Modifier modifier : conversionOrder) {
        if (cocoaFlags & cocoaFlag(modifier))
            mask |= carbonFlag(modifier);
    }
    return mask;
}

int carbonModifiers(EventModifierFlags cocoaFlags, int keyCode, bool functionKeyHeld)
{
    const int mask = carbonModifiers(cocoaFlags);
    if (functionKeyHeld)
        return mask | CarbonModifier::fn;
    if (hasImplicitFunctionFlag(keyCode))
        return mask & ~CarbonModifier::fn;
    return mask;
}

bool isFunctionKey(int keyCode)
{
    return std::find(functionKeyCodes.begin(), functionKeyCodes.end(), keyCode) != functionKeyCodes.end();
}

bool isArrowKey(int keyCode)
{
    return keyCode >= 123 && keyCode <= 126;
}

bool hasImplicitFunctionFlag(int keyCode)
{
    return isFunctionKey(keyCode) || isArrowKey(keyCode);
}

bool containsModifiers(EventModifierFlags flags)
{
    constexpr EventModifierFlags all = EventModifierFlag::shift | EventModifierFlag::control | EventModifierFlag::option
        | EventModifierFlag::command | EventModifierFlag::function;
    return (flags & all) != 0;
}

bool isSingleModifier(EventModifierFlags flags)
{
    constexpr EventModifierFlags counted = EventModifierFlag::shift | EventModifierFlag::control
        | EventModifierFlag::option | EventModifierFlag::command;
    return std::popcount(flags & counted) == 1;
}

std::optional<int> fnLayerKeyCode(int keyCode)
{
    for (const auto& [special, function] : fnLayerTable) {
        if (special == keyCode)
            return function;
    }
    return std::nullopt;
}

} // namespace KeyTransformer

} // namespace ShortcutsKit
