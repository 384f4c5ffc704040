#pragma once

// The combinations whose key events the taps swallow, and the sided requirements that decide
// whether a held modifier counts (for example: left option only).

#include "ShortcutsKit/keys.h"

#include <QHash>
#include <QSet>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace ShortcutsKit {

// The device bit of one side of a sided modifier. Never made for fn or for `either`.
struct RequiredNXMask
{
    Modifier modifier;
    KeySide side;
    std::uint64_t mask;

    friend bool operator==(const RequiredNXMask&, const RequiredNXMask&) = default;

    // The requirement of one modifier spec, none for fn or a spec of either side.
    static std::optional<RequiredNXMask> forSpec(const ModifierSpec& spec);
};

size_t qHash(const RequiredNXMask& required, size_t seed = 0);

struct ConsumedCombo
{
    int keyCode;
    int carbonModifiers;

    friend bool operator==(const ConsumedCombo&, const ConsumedCombo&) = default;
};

inline size_t qHash(const ConsumedCombo& combo, size_t seed = 0)
{
    return ::qHashMulti(seed, combo.keyCode, combo.carbonModifiers);
}

using ConsumedComboSet = QSet<ConsumedCombo>;

struct ConsumedComboSpec
{
    int keyCode;
    int carbonModifiers;
    std::vector<ModifierSpec> modifierSpecs;
    std::optional<DoubledModifierSpec> doubledSpec;
    // One entry per sided, non-fn spec, in the order of `modifierSpecs`.
    std::vector<RequiredNXMask> requiredNXMaskBySpec;

    friend bool operator==(const ConsumedComboSpec&, const ConsumedComboSpec&) = default;

    // A spec whose requirements are derived from its modifier specs.
    static ConsumedComboSpec make(int keyCode, int carbonModifiers, std::vector<ModifierSpec> modifierSpecs,
                                  std::optional<DoubledModifierSpec> doubledSpec = std::nullopt);
};

size_t qHash(const ConsumedComboSpec& spec, size_t seed = 0);

struct SideMismatch
{
    Modifier modifier;
    KeySide expected;
    KeySide observed;

    friend bool operator==(const SideMismatch&, const SideMismatch&) = default;
};

struct ConsumedSpecStore
{
    std::vector<ConsumedComboSpec> specs;

    friend bool operator==(const ConsumedSpecStore&, const ConsumedSpecStore&) = default;

    // True unless every spec of this combination needs a side whose opposite key is down. A
    // combination without specs, and an empty store, match.
    bool matches(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const;
    // Each required side that the held keys contradict, in spec order; sides not held at all
    // are skipped.
    std::vector<SideMismatch> sideMismatches(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const;
};

} // namespace ShortcutsKit
