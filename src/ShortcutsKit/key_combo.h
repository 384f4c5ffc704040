#pragma once

// A key combination: a key with modifiers, modifiers pressed alone, or one modifier pressed
// twice. Immutable once built and shared by reference (KeyComboPtr).

#include "ShortcutsKit/keys.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace fdn {
class NotificationCenter;
} // namespace fdn

namespace ShortcutsKit {

class KeyCodeTransformer;

class KeyCombo;
using KeyComboPtr = std::shared_ptr<const KeyCombo>;

namespace KeyComboMigrationNotificationKey {
inline constexpr const char* fromKey = "from";
inline constexpr const char* toKey = "to";
inline constexpr const char* legacyFormat = "v0";
inline constexpr const char* sidedFormat = "v1";
} // namespace KeyComboMigrationNotificationKey

class KeyCombo : public std::enable_shared_from_this<KeyCombo>
{
public:
    // The notice for a combination read from the stored form that has no sided specs; whoever
    // reads stored combinations posts it (readFromLegacyForm) on the centre it was given.
    static const QString& migrationEncountered();
    static void postMigrationEncountered(fdn::NotificationCenter& center);

    // Key code 0 without modifiers: no shortcut at all.
    static const KeyComboPtr& empty();

    // The factories return null where no combination can be made.

    // Carbon bits. A modifier key typed alone becomes a modifier-only combination.
    static KeyComboPtr make(int keyCode, int modifiers);
    // Event modifier flags.
    static KeyComboPtr fromRawModifiers(int keyCode, EventModifierFlags rawModifiers);
    // Event flags in press order; the order is kept (also when empty).
    static KeyComboPtr fromOrderedModifiers(int keyCode, std::vector<EventModifierFlags> orderedModifierRawValues);
    // Exactly one of command, option, control and shift.
    static KeyComboPtr doubled(EventModifierFlags doubledModifierFlags);
    // Never null, even without any known flag.
    static KeyComboPtr modifierOnly(EventModifierFlags modifierOnlyFlags);
    static KeyComboPtr modifierOnlyOrdered(std::vector<EventModifierFlags> orderedRawValues);
    static KeyComboPtr fromSpecs(int keyCode, std::vector<ModifierSpec> modifierSpecs,
                                 std::optional<DoubledModifierSpec> doubledSpec, bool isModifierOnly);

    // Reads the stored form, older forms included. Throws fdn::DecodingError.
    static KeyComboPtr fromJson(const QJsonValue& value);
    // Read by fromJson from the form without sided specs, with modifiers or doubled: a migration.
    bool readFromLegacyForm() const { return readFromLegacyForm_; }
    QJsonObject toJson() const;

    // Rule D: one side-less spec per set bit, in the order fn, control, option, shift, command.
    static std::vector<ModifierSpec> modifierSpecs(int carbonModifiers);
    // Rule O: specs in press order; rule D when the list names no modifier.
    static std::vector<ModifierSpec> modifierSpecs(const std::vector<EventModifierFlags>& orderedRawValues,
                                                   int carbonModifiers);
    // Rule N: each modifier once, at its first position, with its last side.
    static std::vector<ModifierSpec> normalizedModifierSpecs(const std::vector<ModifierSpec>& specs);

    int keyCode() const { return keyCode_; }
    int modifiers() const { return modifiers_; }
    bool doubledModifiers() const { return doubledModifiers_; }
    bool isModifierOnly() const { return isModifierOnly_; }
    bool isEnabled() const { return isEnabled_; }
    const std::optional<std::vector<EventModifierFlags>>& orderedModifierRawValues() const
    {
        return orderedModifierRawValues_;
    }
    const std::vector<ModifierSpec>& modifierSpecs() const { return modifierSpecs_; }
    const std::optional<DoubledModifierSpec>& doubledSpec() const { return doubledSpec_; }

    // Label texts come from `transformer`, which follows the keyboard layout: main thread only.
    QString keyLabel(KeyCodeTransformer& transformer) const;
    QStringList displayComponents(KeyCodeTransformer& transformer) const;
    QString displayString(KeyCodeTransformer& transformer) const;

    // Equality where a side of `either` matches any side.
    bool isEquivalent(const KeyCombo& other) const;
    // Whether this modifier-only combination (or fn alone) is held within `other`.
    bool isModifierOnlyCovered(const KeyCombo& other) const;
    bool isEmpty() const;
    bool hasKeyModifiers() const;
    bool isFnKeyAlone() const;
    bool isModifierSubset(const KeyCombo& other) const;
    bool isSameShortcut(const KeyCombo& other) const;
    // The sided-spec factory applied to this combination's parts; itself when that fails.
    KeyComboPtr rebuilt() const;

    // Spec order, ordered raw values and isEnabled play no part.
    friend bool operator==(const KeyCombo& lhs, const KeyCombo& rhs);
    std::size_t hashValue() const;

private:
    KeyCombo(int keyCode, int modifiers, bool doubledModifiers, bool isModifierOnly,
             std::optional<std::vector<EventModifierFlags>> orderedModifierRawValues,
             std::vector<ModifierSpec> modifierSpecs, std::optional<DoubledModifierSpec> doubledSpec);

    static KeyComboPtr create(int keyCode, int modifiers, bool doubledModifiers, bool isModifierOnly,
                              std::optional<std::vector<EventModifierFlags>> orderedModifierRawValues,
                              std::vector<ModifierSpec> modifierSpecs, std::optional<DoubledModifierSpec> doubledSpec);
    static KeyComboPtr plainOrModifierOnly(int keyCode, int carbonModifiers,
                                           std::optional<std::vector<EventModifierFlags>> ordered);
    QStringList symbols() const;

    int keyCode_;
    int modifiers_;
    bool doubledModifiers_;
    bool isModifierOnly_;
    bool isEnabled_ = true;
    bool readFromLegacyForm_ = false;
    std::optional<std::vector<EventModifierFlags>> orderedModifierRawValues_;
    std::vector<ModifierSpec> modifierSpecs_;
    std::optional<DoubledModifierSpec> doubledSpec_;
};

} // namespace ShortcutsKit

template<>
struct fdn::JsonCoding<ShortcutsKit::KeyComboPtr>
{
    static QJsonValue encode(const ShortcutsKit::KeyComboPtr& combo, const JsonEncoder&) { return combo->toJson(); }
    static ShortcutsKit::KeyComboPtr decode(const QJsonValue& value, const JsonDecoder&)
    {
        return ShortcutsKit::KeyCombo::fromJson(value);
    }
};

template<>
struct std::hash<ShortcutsKit::KeyCombo>
{
    std::size_t operator()(const ShortcutsKit::KeyCombo& combo) const { return combo.hashValue(); }
};
