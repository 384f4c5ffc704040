#include "ShortcutsKit/carbon_hot_key_eligibility.h"

#include "ShortcutsKit/raw_values.h"

namespace ShortcutsKit::CarbonHotKeyEligibility {

namespace {

constexpr std::array<const char*, 7> rawValues{
    "modifier_only", "doubled_modifier",     "key_code_out_of_range",
    "no_modifiers",  "unsupported_modifier", "text_producing_modifiers_only",
    "not_consumed",
};

constexpr int classicModifiers = CarbonModifier::command | CarbonModifier::shift | CarbonModifier::option
    | CarbonModifier::control;

} // namespace

QString rawValue(Rejection rejection)
{
    return QString::fromLatin1(rawValues[static_cast<int>(rejection)]);
}

std::optional<Rejection> rejectionFromRawValue(const QString& raw)
{
    return caseWithRawValue(allRejections(), raw);
}

const std::array<Rejection, 7>& allRejections()
{
    static constexpr std::array<Rejection, 7> rejections{
        Rejection::modifierOnly, Rejection::doubledModifier,     Rejection::keyCodeOutOfRange,
        Rejection::noModifiers,  Rejection::unsupportedModifier, Rejection::textProducingModifiersOnly,
        Rejection::notConsumed,
    };
    return rejections;
}

std::optional<Rejection> rejection(const KeyCombo& combo, bool isConsumed)
{
    const int modifiers = combo.modifiers();
    if (combo.isModifierOnly())
        return Rejection::modifierOnly;
    if (combo.doubledModifiers() || combo.doubledSpec())
        return Rejection::doubledModifier;
    if (static_cast<unsigned>(combo.keyCode()) > 127)
        return Rejection::keyCodeOutOfRange;
    if (modifiers == 0)
        return Rejection::noModifiers;
    if (modifiers & ~classicModifiers)
        return Rejection::unsupportedModifier;
    if ((modifiers & (CarbonModifier::command | CarbonModifier::control)) == 0)
        return Rejection::textProducingModifiersOnly;
    if (!isConsumed)
        return Rejection::notConsumed;
    return std::nullopt;
}

} // namespace ShortcutsKit::CarbonHotKeyEligibility
