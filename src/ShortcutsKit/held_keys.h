#pragma once

// The service's press bookkeeping between events: keys delivered as pressed and not yet as
// released, the modifiers currently down, and the last clean tap of a single modifier.

#include "ShortcutsKit/keys.h"
#include "ShortcutsKit/shortcut_events.h"

#include <QDateTime>
#include <QHash>

#include <cstdint>
#include <functional>
#include <optional>

namespace ShortcutsKit {

enum class ModifierPhysicalSide { left, right };

struct HeldKeyKey
{
    // 63 for fn when it is delivered as a key.
    int keyCode = 0;
    // Carbon modifier mask of the press.
    int modifiers = 0;

    friend bool operator==(const HeldKeyKey&, const HeldKeyKey&) = default;
};

inline size_t qHash(const HeldKeyKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.keyCode, key.modifiers);
}

struct HeldKeyInfo
{
    // The key-up of the same key is delivered with this identifier.
    ShortcutIdentifier shortcut;
    QDateTime pressedAt;
};

struct ModifierPressState
{
    // Absent when the press named no physical key.
    std::optional<ModifierPhysicalSide> side;
    bool sawNonModifierKeyWhileHeld = false;
    // Another modifier was down at the press or went down later.
    bool sawOtherModifierWhileHeld = false;
    bool doubledTapTriggeredOnKeyDown = false;
    // From a modifier event without a physical key code (65535); never stale.
    bool virtualSource = false;

    // A release that finds any of these, or another modifier still down, records no standalone tap.
    bool isDirty() const
    {
        return sawNonModifierKeyWhileHeld || sawOtherModifierWhileHeld || doubledTapTriggeredOnKeyDown;
    }
};

struct StandaloneModifierTap
{
    // The modifier's event flag bit: command 0x100000, option 0x80000, control 0x40000, shift 0x20000.
    std::uint64_t modifierRawValue = 0;
    std::optional<ModifierPhysicalSide> side;
    QDateTime upTime;
};

// The key code of a modifier event that came with no physical key.
inline constexpr int kVirtualModifierKeyCode = 65535;

using HeldKeys = QHash<HeldKeyKey, HeldKeyInfo>;
// Keyed by the modifier's event flag bit.
using ActiveModifierPresses = QHash<std::uint64_t, ModifierPressState>;

} // namespace ShortcutsKit

template<>
struct std::hash<ShortcutsKit::HeldKeyKey>
{
    std::size_t operator()(const ShortcutsKit::HeldKeyKey& key) const { return ShortcutsKit::qHash(key); }
};
