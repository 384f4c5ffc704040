#pragma once

// Keys, modifiers and their three encodings. Key codes are the virtual key codes that every
// stored combination keeps; the platform layer translates them to the display server's codes.
//
// Encodings of modifiers, never to be mixed up (0x20000 is fn in one and shift in the other):
// - Carbon modifier mask (int): the stored and registered form, see CarbonModifier.
// - Event modifier flags (uint64): the device-independent bits of a key event's flag word.
// - Device-dependent bits: the low bits of the same word, telling left from right.

#include "Foundation/json.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ShortcutsKit {

using EventModifierFlags = std::uint64_t;

namespace CarbonModifier {
inline constexpr int command = 0x100;
inline constexpr int shift = 0x200;
inline constexpr int alphaLock = 0x400;
inline constexpr int option = 0x800;
inline constexpr int control = 0x1000;
inline constexpr int fn = 0x20000;
} // namespace CarbonModifier

namespace EventModifierFlag {
inline constexpr EventModifierFlags capsLock = 0x10000;
inline constexpr EventModifierFlags shift = 0x20000;
inline constexpr EventModifierFlags control = 0x40000;
inline constexpr EventModifierFlags option = 0x80000;
inline constexpr EventModifierFlags command = 0x100000;
inline constexpr EventModifierFlags numericPad = 0x200000;
inline constexpr EventModifierFlags help = 0x400000;
inline constexpr EventModifierFlags function = 0x800000;
} // namespace EventModifierFlag

// `return` and `delete` carry a trailing underscore: both are C++ keywords.
enum class Key {
    a,
    b,
    c,
    d,
    e,
    f,
    g,
    h,
    i,
    j,
    k,
    l,
    m,
    n,
    o,
    p,
    q,
    r,
    s,
    t,
    u,
    v,
    w,
    x,
    y,
    z,
    one,
    two,
    three,
    four,
    five,
    six,
    seven,
    eight,
    nine,
    zero,
    equal,
    minus,
    rightBracket,
    leftBracket,
    quote,
    semicolon,
    backslash,
    comma,
    slash,
    period,
    grave,
    keypadDecimal,
    keypadMultiply,
    keypadPlus,
    keypadClear,
    keypadDivide,
    keypadEnter,
    keypadMinus,
    keypadEquals,
    keypad0,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    return_,
    tab,
    space,
    delete_,
    escape,
    command,
    shift,
    capsLock,
    option,
    control,
    rightCommand,
    rightShift,
    rightOption,
    rightControl,
    function,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    volumeUp,
    volumeDown,
    mute,
    help,
    home,
    pageUp,
    forwardDelete,
    end,
    pageDown,
    leftArrow,
    rightArrow,
    downArrow,
    upArrow,
};

inline constexpr std::size_t keyCount = 113;

int keyCode(Key key);
// Every key, in declaration order.
const std::array<Key, keyCount>& allKeys();

enum class KeySide { left, right, either };

QString rawValue(KeySide side);
std::optional<KeySide> keySideFromRawValue(const QString& raw);
const std::array<KeySide, 3>& allKeySides();

enum class Modifier { command, option, shift, control, function };

QString rawValue(Modifier modifier);
std::optional<Modifier> modifierFromRawValue(const QString& raw);
const std::array<Modifier, 5>& allModifiers();
int carbonFlag(Modifier modifier);
EventModifierFlags cocoaFlag(Modifier modifier);
// Exact match only: a word holding two flags gives none.
std::optional<Modifier> modifierFromCocoaFlag(EventModifierFlags flag);
bool hasSides(Modifier modifier);

// A modifier with the side it must come from. fn has no sides: its side is always `either`.
// ModifierSpec and DoubledModifierSpec share this shape but are distinct types.
template<typename Tag>
class BasicModifierSpec
{
public:
    BasicModifierSpec(Modifier modifier, KeySide side)
        : modifier_(modifier)
        , side_(modifier == Modifier::function ? KeySide::either : side)
    {
    }

    Modifier modifier() const { return modifier_; }
    KeySide side() const { return side_; }

    friend bool operator==(const BasicModifierSpec&, const BasicModifierSpec&) = default;

    // Keys "modifier" then "side".
    QJsonValue toJson() const;
    // A missing "side" reads as `either`. Throws fdn::DecodingError.
    static BasicModifierSpec fromJson(const QJsonValue& value);

private:
    Modifier modifier_;
    KeySide side_;
};

struct ModifierSpecTag;
struct DoubledModifierSpecTag;
using ModifierSpec = BasicModifierSpec<ModifierSpecTag>;
using DoubledModifierSpec = BasicModifierSpec<DoubledModifierSpecTag>;

namespace NXDeviceModifierMask {
inline constexpr std::uint64_t leftControl = 0x1;
inline constexpr std::uint64_t leftShift = 0x2;
inline constexpr std::uint64_t rightShift = 0x4;
inline constexpr std::uint64_t leftCommand = 0x8;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
inline constexpr std::uint64_t rightControl = 0x2000;

// Both bits for `either`; 0 for function, which has no device bit.
std::uint64_t mask(Modifier modifier, KeySide side);
// Left or right when exactly one of the modifier's two bits is set, otherwise none.
std::optional<KeySide> side(Modifier modifier, std::uint64_t deviceFlags);
} // namespace NXDeviceModifierMask

// What the physical modifier keys mean. Caps lock (57) is not a modifier here.
namespace ModifierKeyCode {
std::optional<Modifier> modifier(int keyCode);
std::optional<KeySide> side(int keyCode);
std::optional<ModifierSpec> spec(int keyCode);
EventModifierFlags cocoaFlag(int keyCode);
} // namespace ModifierKeyCode

// Display texts: key-cap names ("Super", "Alt", "Shift", "Ctrl"; fn is "Right Ctrl") and full
// names ("Control", "Right Control"). Only the right side is named: a bare name is the usual,
// left key, and a requirement of the left side reads the same as one of either side.
namespace ModifierSymbol {
QString symbol(Modifier modifier);
QString name(Modifier modifier);
// "Right " for the right side, "" otherwise.
QString sidePrefix(KeySide side);
// "Right Alt" for option on the right; fn has no side and stays "Right Ctrl".
QString symbol(Modifier modifier, KeySide side);
template<typename Tag>
QString symbol(const BasicModifierSpec<Tag>& spec)
{
    return symbol(spec.modifier(), spec.side());
}
QStringList symbols(const std::vector<ModifierSpec>& specs);
} // namespace ModifierSymbol

namespace KeyTransformer {
EventModifierFlags cocoaModifierFlags(int carbonModifiers);
int carbonModifiers(EventModifierFlags cocoaFlags);
// The platform sets the function flag on F-keys and arrows by itself, so for those keys fn
// survives only when the caller knows it is physically held.
int carbonModifiers(EventModifierFlags cocoaFlags, int keyCode, bool functionKeyHeld);
bool isFunctionKey(int keyCode);
bool isArrowKey(int keyCode);
bool hasImplicitFunctionFlag(int keyCode);
bool containsModifiers(EventModifierFlags flags);
// Exactly one of command, option, control and shift; function is not counted.
bool isSingleModifier(EventModifierFlags flags);
// The F-key under a special top-row key, or none.
std::optional<int> fnLayerKeyCode(int keyCode);
} // namespace KeyTransformer

} // namespace ShortcutsKit

template<typename Tag>
struct fdn::JsonCoding<ShortcutsKit::BasicModifierSpec<Tag>>
{
    static QJsonValue encode(const ShortcutsKit::BasicModifierSpec<Tag>& spec, const JsonEncoder&)
    {
        return spec.toJson();
    }
    static ShortcutsKit::BasicModifierSpec<Tag> decode(const QJsonValue& value, const JsonDecoder&)
    {
        return ShortcutsKit::BasicModifierSpec<Tag>::fromJson(value);
    }
};
