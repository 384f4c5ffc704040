#include "ShortcutsKit/consumed_combos.h"

namespace ShortcutsKit {

namespace {

struct SideBits
{
    std::uint64_t left;
    std::uint64_t right;
};

// fn has no device bits.
std::optional<SideBits> sideBits(Modifier modifier)
{
    switch (modifier) {
    case Modifier::command:
        return SideBits{NXDeviceModifierMask::leftCommand, NXDeviceModifierMask::rightCommand};
    case Modifier::option:
        return SideBits{NXDeviceModifierMask::leftOption, NXDeviceModifierMask::rightOption};
    case Modifier::shift:
        return SideBits{NXDeviceModifierMask::leftShift, NXDeviceModifierMask::rightShift};
    case Modifier::control:
        return SideBits{NXDeviceModifierMask::leftControl, NXDeviceModifierMask::rightControl};
    case Modifier::function:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<RequiredNXMask> RequiredNXMask::forSpec(const ModifierSpec& spec)
{
    const auto bits = sideBits(spec.modifier());
    if (!bits || spec.side() == KeySide::either)
        return std::nullopt;
    return RequiredNXMask{spec.modifier(), spec.side(), spec.side() == KeySide::left ? bits->left : bits->right};
}

size_t qHash(const RequiredNXMask& required, size_t seed)
{
    return ::qHashMulti(seed, rawValue(required.modifier), rawValue(required.side), required.mask);
}

ConsumedComboSpec ConsumedComboSpec::make(int keyCode, int carbonModifiers, std::vector<ModifierSpec> modifierSpecs,
                                          std::optional<DoubledModifierSpec> doubledSpec)
{
    std::vector<RequiredNXMask> required;
    for (const ModifierSpec& spec : modifierSpecs) {
        if (const auto mask = RequiredNXMask::forSpec(spec))
            required.push_back(*mask);
    }
    return ConsumedComboSpec{keyCode, carbonModifiers, std::move(modifierSpecs), doubledSpec, std::move(required)};
}

size_t qHash(const ConsumedComboSpec& spec, size_t seed)
{
    size_t hash = ::qHashMulti(seed, spec.keyCode, spec.carbonModifiers);
    for (const ModifierSpec& modifierSpec : spec.modifierSpecs)
        hash = ::qHashMulti(hash, rawValue(modifierSpec.modifier()), rawValue(modifierSpec.side()));
    if (spec.doubledSpec)
        hash = ::qHashMulti(hash, rawValue(spec.doubledSpec->modifier()), rawValue(spec.doubledSpec->side()));
    for (const RequiredNXMask& required : spec.requiredNXMaskBySpec)
        hash = qHash(required, hash);
    return hash;
}

bool ConsumedSpecStore::matches(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const
{
    if (specs.empty())
        return true;
    bool anyForCombination = false;
    for (const ConsumedComboSpec& spec : specs) {
        if (spec.keyCode != keyCode || spec.carbonModifiers != carbonModifiers)
            continue;
        anyForCombination = true;
        bool failed = false;
        for (const RequiredNXMask& required : spec.requiredNXMaskBySpec) {
            const auto bits = sideBits(required.modifier);
            if (!bits)
                continue;
            // Given that the modifier is held, "the other side is up" means "only this side".
            const std::uint64_t opposite = required.side == KeySide::left ? bits->right : bits->left;
            if (rawFlags & opposite) {
                failed = true;
                break;
            }
        }
        if (!failed)
            return true;
    }
    return !anyForCombination;
}

std::vector<SideMismatch> ConsumedSpecStore::sideMismatches(int keyCode, int carbonModifiers,
                                                            std::uint64_t rawFlags) const
{
    std::vector<SideMismatch> mismatches;
    for (const ConsumedComboSpec& spec : specs) {
        if (spec.keyCode != keyCode || spec.carbonModifiers != carbonModifiers)
            continue;
        for (const RequiredNXMask& required : spec.requiredNXMaskBySpec) {
            const auto bits = sideBits(required.modifier);
            if (!bits)
                continue;
            const bool left = rawFlags & bits->left;
            const bool right = rawFlags & bits->right;
            if (!left && !right)
                continue;
            const KeySide observed = left && right ? KeySide::either : (left ? KeySide::left : KeySide::right);
            if (observed != required.side)
                mismatches.push_back({required.modifier, required.side, observed});
        }
    }
    return mismatches;
}

} // namespace ShortcutsKit
