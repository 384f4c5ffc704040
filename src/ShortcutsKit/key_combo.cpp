#include "ShortcutsKit/key_combo.h"

#include "Foundation/notification_center.h"
#include "ShortcutsKit/coding.h"
#include "ShortcutsKit/key_code_transformer.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <climits>

namespace ShortcutsKit {

namespace {

// Modifier keys typed alone become modifier-only combinations; caps lock and fn stay keys.
std::optional<Modifier> comboModifierKey(int keyCode)
{
    const auto modifier = ModifierKeyCode::modifier(keyCode);
    if (!modifier || *modifier == Modifier::function)
        return std::nullopt;
    return modifier;
}

bool compatible(KeySide a, KeySide b)
{
    return a == b || a == KeySide::either || b == KeySide::either;
}

const ModifierSpec* firstSpecOf(Modifier modifier, const std::vector<ModifierSpec>& specs)
{
    const auto it = std::find_if(specs.begin(), specs.end(),
                                 [modifier](const ModifierSpec& s) { return s.modifier() == modifier; });
    return it == specs.end() ? nullptr : &*it;
}

// Every required spec finds the other list's first spec of its modifier on a compatible side.
bool specsCovered(const std::vector<ModifierSpec>& required, const std::vector<ModifierSpec>& in)
{
    return std::all_of(required.begin(), required.end(), [&in](const ModifierSpec& spec) {
        const ModifierSpec* match = firstSpecOf(spec.modifier(), in);
        return match && compatible(spec.side(), match->side());
    });
}

bool sameSpecSet(const std::vector<ModifierSpec>& a, const std::vector<ModifierSpec>& b)
{
    const auto within = [](const std::vector<ModifierSpec>& x, const std::vector<ModifierSpec>& y) {
        return std::all_of(x.begin(), x.end(),
                           [&y](const ModifierSpec& spec) { return std::find(y.begin(), y.end(), spec) != y.end(); });
    };
    return within(a, b) && within(b, a);
}

EventModifierFlags unionOf(const std::vector<EventModifierFlags>& values)
{
    EventModifierFlags flags = 0;
    for (const EventModifierFlags value : values)
        flags |= value;
    return flags;
}

void combineHash(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

void KeyCombo::postMigrationEncountered(fdn::NotificationCenter& center)
{
    QVariantMap userInfo;
    userInfo.insert(QString::fromLatin1(KeyComboMigrationNotificationKey::fromKey),
                    QString::fromLatin1(KeyComboMigrationNotificationKey::legacyFormat));
    userInfo.insert(QString::fromLatin1(KeyComboMigrationNotificationKey::toKey),
                    QString::fromLatin1(KeyComboMigrationNotificationKey::sidedFormat));
    center.post(migrationEncountered(), nullptr, userInfo);
}

KeyCombo::KeyCombo(int keyCode, int modifiers, bool doubledModifiers, bool isModifierOnly,
                   std::optional<std::vector<EventModifierFlags>> orderedModifierRawValues,
                   std::vector<ModifierSpec> modifierSpecs, std::optional<DoubledModifierSpec> doubledSpec)
    : keyCode_(keyCode)
    , modifiers_(modifiers)
    , doubledModifiers_(doubledModifiers)
    , isModifierOnly_(isModifierOnly)
    , orderedModifierRawValues_(std::move(orderedModifierRawValues))
    , modifierSpecs_(std::move(modifierSpecs))
    , doubledSpec_(doubledSpec)
{
}

KeyComboPtr KeyCombo::create(int keyCode, int modifiers, bool doubledModifiers, bool isModifierOnly,
                             std::optional<std::vector<EventModifierFlags>> orderedModifierRawValues,
                             std::vector<ModifierSpec> modifierSpecs, std::optional<DoubledModifierSpec> doubledSpec)
{
    return KeyComboPtr(new KeyCombo(keyCode, modifiers, doubledModifiers, isModifierOnly,
                                    std::move(orderedModifierRawValues), std::move(modifierSpecs), doubledSpec));
}

const QString& KeyCombo::migrationEncountered()
{
    static const QString name = QStringLiteral("ShortcutsKit.KeyCombo.migrationEncountered");
    return name;
}

const KeyComboPtr& KeyCombo::empty()
{
    static const KeyComboPtr combo = [] {
        if (KeyComboPtr made = make(0, 0))
            return made;
        return create(0, 0, false, false, std::nullopt, {}, std::nullopt);
    }();
    return combo;
}

KeyComboPtr KeyCombo::plainOrModifierOnly(int keyCode, int carbonModifiers,
                                          std::optional<std::vector<EventModifierFlags>> ordered)
{
    int code = keyCode;
    int bits = carbonModifiers;
    bool modifierOnly = false;
    if (const auto modifier = comboModifierKey(keyCode); modifier && carbonModifiers == 0) {
        code = 0;
        bits = carbonFlag(*modifier);
        modifierOnly = true;
    }
    auto specs = ordered ? modifierSpecs(*ordered, bits) : modifierSpecs(bits);
    return create(code, bits, false, modifierOnly, std::move(ordered), std::move(specs), std::nullopt);
}

KeyComboPtr KeyCombo::make(int keyCode, int modifiers)
{
    if (keyCode < 0 || modifiers < 0)
        return nullptr;
    return plainOrModifierOnly(keyCode, modifiers, std::nullopt);
}

KeyComboPtr KeyCombo::fromRawModifiers(int keyCode, EventModifierFlags rawModifiers)
{
    if (keyCode < 0)
        return nullptr;
    return plainOrModifierOnly(keyCode, KeyTransformer::carbonModifiers(rawModifiers), std::nullopt);
}

KeyComboPtr KeyCombo::fromOrderedModifiers(int keyCode, std::vector<EventModifierFlags> orderedModifierRawValues)
{
    if (keyCode < 0)
        return nullptr;
    const int bits = KeyTransformer::carbonModifiers(unionOf(orderedModifierRawValues));
    return plainOrModifierOnly(keyCode, bits, std::move(orderedModifierRawValues));
}

KeyComboPtr KeyCombo::doubled(EventModifierFlags doubledModifierFlags)
{
    if (!KeyTransformer::isSingleModifier(doubledModifierFlags))
        return nullptr;
    const int bits = KeyTransformer::carbonModifiers(doubledModifierFlags);
    std::optional<DoubledModifierSpec> spec;
    for (const Modifier modifier : allModifiers()) {
        if (bits & carbonFlag(modifier)) {
            spec = DoubledModifierSpec(modifier, KeySide::either);
            break;
        }
    }
    return create(0, bits, true, false, std::nullopt, {}, spec);
}

KeyComboPtr KeyCombo::modifierOnly(EventModifierFlags modifierOnlyFlags)
{
    const int bits = KeyTransformer::carbonModifiers(modifierOnlyFlags);
    return create(0, bits, false, true, std::nullopt, modifierSpecs(bits), std::nullopt);
}

KeyComboPtr KeyCombo::modifierOnlyOrdered(std::vector<EventModifierFlags> orderedRawValues)
{
    if (orderedRawValues.empty())
        return nullptr;
    const int bits = KeyTransformer::carbonModifiers(unionOf(orderedRawValues));
    if (bits == 0)
        return nullptr;
    auto specs = modifierSpecs(orderedRawValues, bits);
    return create(0, bits, false, true, std::move(orderedRawValues), std::move(specs), std::nullopt);
}

KeyComboPtr KeyCombo::fromSpecs(int keyCode, std::vector<ModifierSpec> specs,
                                std::optional<DoubledModifierSpec> doubledSpec, bool isModifierOnly)
{
    if (static_cast<unsigned>(keyCode) > 127)
        return nullptr;
    std::vector<ModifierSpec> normalized = normalizedModifierSpecs(specs);
    if (doubledSpec) {
        if (!normalized.empty() || keyCode != 0)
            return nullptr;
        return create(0, carbonFlag(doubledSpec->modifier()), true, false, std::nullopt, {}, doubledSpec);
    }
    if (normalized.empty()) {
        if (keyCode == 0 || isModifierOnly)
            return nullptr;
        return create(keyCode, 0, false, false, std::nullopt, {}, std::nullopt);
    }
    int bits = 0;
    std::vector<EventModifierFlags> ordered;
    for (const ModifierSpec& spec : normalized) {
        bits |= carbonFlag(spec.modifier());
        ordered.push_back(cocoaFlag(spec.modifier()));
    }
    return create(isModifierOnly ? 0 : keyCode, bits, false, isModifierOnly, std::move(ordered), std::move(normalized),
                  std::nullopt);
}

std::vector<ModifierSpec> KeyCombo::modifierSpecs(int carbonModifiers)
{
    static constexpr std::array<Modifier, 5> order{Modifier::function, Modifier::control, Modifier::option,
                                                   Modifier::shift, Modifier::command};
    std::vector<ModifierSpec> specs;
    for (const Modifier modifier : order) {
        if (carbonModifiers & carbonFlag(modifier))
            specs.emplace_back(modifier, KeySide::either);
    }
    return specs;
}

std::vector<ModifierSpec> KeyCombo::modifierSpecs(const std::vector<EventModifierFlags>& orderedRawValues,
                                                  int carbonModifiers)
{
    std::vector<ModifierSpec> specs;
    for (const EventModifierFlags value : orderedRawValues) {
        const auto modifier = modifierFromCocoaFlag(value);
        if (!modifier || firstSpecOf(*modifier, specs))
            continue;
        specs.emplace_back(*modifier, KeySide::either);
    }
    return specs.empty() ? modifierSpecs(carbonModifiers) : specs;
}

std::vector<ModifierSpec> KeyCombo::normalizedModifierSpecs(const std::vector<ModifierSpec>& specs)
{
    std::vector<ModifierSpec> result;
    for (const ModifierSpec& spec : specs) {
        const auto it = std::find_if(result.begin(), result.end(),
                                     [&spec](const ModifierSpec& s) { return s.modifier() == spec.modifier(); });
        if (it == result.end())
            result.push_back(spec);
        else
            *it = spec;
    }
    return result;
}

QJsonObject KeyCombo::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), keyCode_);
    object.insert(QStringLiteral("modifiers"), modifiers_);
    object.insert(QStringLiteral("doubledModifiers"), doubledModifiers_);
    if (orderedModifierRawValues_) {
        QJsonArray values;
        for (const EventModifierFlags value : *orderedModifierRawValues_)
            values.append(fdn::JsonEncoder().toValue(value));
        object.insert(QStringLiteral("orderedModifierRawValues"), values);
    }
    object.insert(QStringLiteral("isModifierOnly"), isModifierOnly_);
    QJsonArray specs;
    for (const ModifierSpec& spec : modifierSpecs_)
        specs.append(spec.toJson());
    object.insert(QStringLiteral("modifierSpecs"), specs);
    if (doubledSpec_)
        object.insert(QStringLiteral("doubledSpec"), doubledSpec_->toJson());
    return object;
}

KeyComboPtr KeyCombo::fromJson(const QJsonValue& value)
{
    const KeyedReader reader(value);
    const qint64 storedKeyCode = reader.require<qint64>(QStringLiteral("keyCode"));
    const qint64 storedModifiers = reader.require<qint64>(QStringLiteral("modifiers"));
    const bool doubledModifiers = reader.require<bool>(QStringLiteral("doubledModifiers"));

    if (static_cast<quint64>(storedKeyCode) > 127) {
        reader.throwCorrupted(QStringLiteral("keyCode"),
                              QStringLiteral("keyCode must be 0...127, got ") + QString::number(storedKeyCode));
    }
    if (storedModifiers < 0) {
        reader.throwCorrupted(QStringLiteral("modifiers"),
                              QStringLiteral("modifiers must be non-negative, got ")
                                  + QString::number(storedModifiers));
    }
    if (storedModifiers > INT_MAX) {
        reader.throwCorrupted(QStringLiteral("modifiers"),
                              QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(storedModifiers));
    }

    const int storedCode = static_cast<int>(storedKeyCode);
    const bool functionKey = KeyTransformer::isFunctionKey(storedCode);
    int keyCode = storedCode;
    int modifiers = static_cast<int>(storedModifiers);
    bool isModifierOnly = false;
    const auto modifierKey = comboModifierKey(storedCode);
    if (modifierKey && modifiers == 0 && !doubledModifiers) {
        keyCode = 0;
        modifiers = carbonFlag(*modifierKey);
        isModifierOnly = true;
    } else {
        if (functionKey)
            modifiers &= ~CarbonModifier::fn;
        isModifierOnly = reader.optional<bool>(QStringLiteral("isModifierOnly")).value_or(false);
    }

    auto ordered = reader.optional<std::vector<EventModifierFlags>>(QStringLiteral("orderedModifierRawValues"));
    if (ordered && functionKey)
        std::erase(*ordered, EventModifierFlag::function);

    const auto storedSpecs = reader.optional<std::vector<ModifierSpec>>(QStringLiteral("modifierSpecs"));
    std::vector<ModifierSpec> specs = storedSpecs ? normalizedModifierSpecs(*storedSpecs) : modifierSpecs(modifiers);

    auto doubledSpec = reader.optional<DoubledModifierSpec>(QStringLiteral("doubledSpec"));
    if (!doubledSpec && doubledModifiers) {
        static constexpr std::array<Modifier, 5> order{Modifier::command, Modifier::option, Modifier::shift,
                                                       Modifier::control, Modifier::function};
        for (const Modifier modifier : order) {
            if (modifiers & carbonFlag(modifier)) {
                doubledSpec = DoubledModifierSpec(modifier, KeySide::either);
                break;
            }
        }
    }

    const bool legacyForm = !reader.contains(QStringLiteral("modifierSpecs"))
        && !reader.contains(QStringLiteral("doubledSpec"));
    auto combo = std::shared_ptr<KeyCombo>(new KeyCombo(keyCode, modifiers, doubledModifiers, isModifierOnly,
                                                        std::move(ordered), std::move(specs), doubledSpec));
    combo->readFromLegacyForm_ = legacyForm && (modifiers != 0 || doubledModifiers);
    return combo;
}

QString KeyCombo::keyLabel(KeyCodeTransformer& transformer) const
{
    if (doubledModifiers_ || isModifierOnly_ || (keyCode_ == 0 && modifiers_ == 0))
        return {};
    // Reading the generation ties bound views to layout changes.
    (void)transformer.layoutGeneration();
    return transformer.transform(keyCode_, modifiers_);
}

QStringList KeyCombo::symbols() const
{
    if (doubledSpec_)
        return {ModifierSymbol::symbol(*doubledSpec_)};
    return ModifierSymbol::symbols(modifierSpecs_);
}

QStringList KeyCombo::displayComponents(KeyCodeTransformer& transformer) const
{
    QStringList components = symbols();
    if (doubledModifiers_)
        return components + components;
    if (const QString label = keyLabel(transformer); !label.isEmpty())
        components.append(label);
    return components;
}

QString KeyCombo::displayString(KeyCodeTransformer& transformer) const
{
    const QStringList components = symbols();
    if (doubledModifiers_)
        return components.isEmpty() ? QString() : components.first() + QStringLiteral(" + ") + components.first();
    return displayComponents(transformer).join(QStringLiteral(" + "));
}

bool KeyCombo::isEquivalent(const KeyCombo& other) const
{
    if (keyCode_ != other.keyCode_ || modifiers_ != other.modifiers_ || isModifierOnly_ != other.isModifierOnly_
        || doubledModifiers_ != other.doubledModifiers_) {
        return false;
    }
    if (modifierSpecs_.size() != other.modifierSpecs_.size() || !specsCovered(modifierSpecs_, other.modifierSpecs_)) {
        return false;
    }
    if (doubledSpec_.has_value() != other.doubledSpec_.has_value())
        return false;
    return !doubledSpec_
        || (doubledSpec_->modifier() == other.doubledSpec_->modifier()
            && compatible(doubledSpec_->side(), other.doubledSpec_->side()));
}

bool KeyCombo::isModifierOnlyCovered(const KeyCombo& other) const
{
    int requiredBits = 0;
    std::vector<ModifierSpec> requiredSpecs;
    if (isModifierOnly_) {
        if (modifiers_ == 0)
            return false;
        requiredBits = modifiers_;
        requiredSpecs = modifierSpecs_;
    } else if (isFnKeyAlone()) {
        requiredBits = CarbonModifier::fn;
        requiredSpecs = {ModifierSpec(Modifier::function, KeySide::either)};
    } else {
        return false;
    }
    return (other.modifiers_ & requiredBits) == requiredBits && specsCovered(requiredSpecs, other.modifierSpecs_);
}

bool KeyCombo::isEmpty() const
{
    return keyCode_ == 0 && modifiers_ == 0 && !isModifierOnly_ && !doubledModifiers_;
}

bool KeyCombo::hasKeyModifiers() const
{
    return !isModifierOnly_ && !doubledModifiers_ && modifiers_ != 0;
}

bool KeyCombo::isFnKeyAlone() const
{
    return keyCode_ == 63 && modifiers_ == 0 && !isModifierOnly_ && !doubledModifiers_;
}

bool KeyCombo::isModifierSubset(const KeyCombo& other) const
{
    return modifiers_ != 0 && (modifiers_ & other.modifiers_) == modifiers_;
}

bool KeyCombo::isSameShortcut(const KeyCombo& other) const
{
    return keyCode_ == other.keyCode_ && isModifierOnly_ == other.isModifierOnly_ && doubledSpec_ == other.doubledSpec_
        && sameSpecSet(modifierSpecs_, other.modifierSpecs_);
}

KeyComboPtr KeyCombo::rebuilt() const
{
    if (KeyComboPtr combo = fromSpecs(keyCode_, modifierSpecs_, doubledSpec_, isModifierOnly_))
        return combo;
    return shared_from_this();
}

bool operator==(const KeyCombo& lhs, const KeyCombo& rhs)
{
    return lhs.keyCode_ == rhs.keyCode_ && lhs.modifiers_ == rhs.modifiers_
        && lhs.doubledModifiers_ == rhs.doubledModifiers_ && lhs.isModifierOnly_ == rhs.isModifierOnly_
        && lhs.doubledSpec_ == rhs.doubledSpec_ && sameSpecSet(lhs.modifierSpecs_, rhs.modifierSpecs_);
}

std::size_t KeyCombo::hashValue() const
{
    std::size_t seed = 0;
    combineHash(seed, std::hash<int>()(keyCode_));
    combineHash(seed, std::hash<int>()(modifiers_));
    combineHash(seed, doubledModifiers_ ? 1 : 0);
    combineHash(seed, isModifierOnly_ ? 1 : 0);
    // Sorted so that spec order, which equality ignores, does not change the hash.
    std::vector<ModifierSpec> sorted = modifierSpecs_;
    std::sort(sorted.begin(), sorted.end(), [](const ModifierSpec& a, const ModifierSpec& b) {
        const QString ma = rawValue(a.modifier()), mb = rawValue(b.modifier());
        return ma != mb ? ma < mb : rawValue(a.side()) < rawValue(b.side());
    });
    for (const ModifierSpec& spec : sorted) {
        combineHash(seed, qHash(rawValue(spec.modifier())));
        combineHash(seed, qHash(rawValue(spec.side())));
    }
    combineHash(seed, doubledSpec_ ? 1 : 0);
    if (doubledSpec_) {
        combineHash(seed, qHash(rawValue(doubledSpec_->modifier())));
        combineHash(seed, qHash(rawValue(doubledSpec_->side())));
    }
    return seed;
}

} // namespace ShortcutsKit
