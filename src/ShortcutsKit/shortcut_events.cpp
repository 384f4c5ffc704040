#include "ShortcutsKit/shortcut_events.h"

#include "ShortcutsKit/coding.h"
#include "ShortcutsKit/raw_values.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace ShortcutsKit {

namespace {

struct ActivationTypeInfo
{
    ShortcutActivationType type;
    const char* raw;
    const char* displayName;
};

constexpr std::array<ActivationTypeInfo, 3> activationTypes{{
    {ShortcutActivationType::hold, "hold", "Hold"},
    {ShortcutActivationType::tap, "tap", "Tap"},
    {ShortcutActivationType::doubleTap, "doubleTap", "Double Tap"},
}};

QString actionName(ShortcutAction::Kind kind)
{
    switch (kind) {
    case ShortcutAction::Kind::tap:
        return QStringLiteral("tap");
    case ShortcutAction::Kind::doubleTap:
        return QStringLiteral("double_tap");
    case ShortcutAction::Kind::holdStarted:
        return QStringLiteral("hold_started");
    case ShortcutAction::Kind::holdEnded:
        return QStringLiteral("hold_ended");
    }
    return {};
}

// Whole milliseconds, truncated; none for a value no recogniser can produce.
std::optional<qint64> milliseconds(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    if (!std::isfinite(ms) || ms < -9223372036854775808.0 || ms >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(ms);
}

} // namespace

QString rawValue(ShortcutDeliverySource source)
{
    return source == ShortcutDeliverySource::eventTap ? QStringLiteral("event_tap") : QStringLiteral("carbon_hot_key");
}

std::optional<ShortcutDeliverySource> shortcutDeliverySourceFromRawValue(const QString& raw)
{
    return caseWithRawValue(allShortcutDeliverySources(), raw);
}

const std::array<ShortcutDeliverySource, 2>& allShortcutDeliverySources()
{
    static constexpr std::array<ShortcutDeliverySource, 2> sources{ShortcutDeliverySource::eventTap,
                                                                   ShortcutDeliverySource::carbonHotKey};
    return sources;
}

EventModifierFlags ShortcutEventMetadata::modifierFlags() const
{
    return KeyTransformer::cocoaModifierFlags(modifiers);
}

ShortcutEvent::ShortcutEvent(QUuid id_, ShortcutIdentifier shortcut_, ShortcutAction action_,
                             ShortcutDeliverySource deliverySource_, QDateTime timestamp_,
                             std::optional<QDateTime> originTimestamp_, std::optional<std::uint64_t> eventTimestampNs_,
                             ShortcutEventMetadata metadata_)
    : id(id_)
    , shortcut(std::move(shortcut_))
    , action(action_)
    , deliverySource(deliverySource_)
    , timestamp(timestamp_)
    , originTimestamp(originTimestamp_.value_or(timestamp_))
    , eventTimestampNs(eventTimestampNs_)
    , metadata(std::move(metadata_))
{
}

std::map<QString, ShortcutObservationValue> ShortcutEvent::observationAttributes() const
{
    std::map<QString, ShortcutObservationValue> attributes{
        {QStringLiteral("shortcut.action"), actionName(action.kind())},
        {QStringLiteral("shortcut.delivery_source"), rawValue(deliverySource)},
        {QStringLiteral("shortcut.key_code"), qint64{shortcut.keyCode}},
        {QStringLiteral("shortcut.modifiers"), qint64{shortcut.modifiers}},
        {QStringLiteral("shortcut.metadata_key_code"), qint64{metadata.keyCode}},
        {QStringLiteral("shortcut.metadata_modifiers"), qint64{metadata.modifiers}},
        {QStringLiteral("shortcut.is_modifier_only"), shortcut.id.startsWith(QStringLiteral("modifier_"))},
        {QStringLiteral("shortcut.is_repeat"), metadata.isRepeat},
        {QStringLiteral("shortcut.tap_count"), qint64{metadata.tapCount}},
        {QStringLiteral("shortcut.source_application_present"), metadata.sourceApplication.has_value()},
        {QStringLiteral("shortcut.observed_raw_flags_present"), metadata.observedRawFlags.has_value()},
    };
    const std::optional<double> duration = action.kind() == ShortcutAction::Kind::holdEnded ? action.duration()
                                                                                            : metadata.pressDuration;
    if (duration) {
        if (const auto ms = milliseconds(*duration))
            attributes.emplace(QStringLiteral("shortcut.hold_duration_ms"), *ms);
    }
    return attributes;
}

QString rawValue(ShortcutActivationType type)
{
    return QString::fromLatin1(activationTypes[static_cast<int>(type)].raw);
}

QString displayName(ShortcutActivationType type)
{
    return QString::fromLatin1(activationTypes[static_cast<int>(type)].displayName);
}

std::optional<ShortcutActivationType> shortcutActivationTypeFromRawValue(const QString& raw)
{
    return caseWithRawValue(allShortcutActivationTypes(), raw);
}

const std::array<ShortcutActivationType, 3>& allShortcutActivationTypes()
{
    static constexpr std::array<ShortcutActivationType, 3> types{
        ShortcutActivationType::hold, ShortcutActivationType::tap, ShortcutActivationType::doubleTap};
    return types;
}

ShortcutActivationType decodeShortcutActivationType(const QJsonValue& value)
{
    const QString text = fdn::JsonDecoder().fromValue<QString>(value);
    if (const auto type = shortcutActivationTypeFromRawValue(text))
        return *type;
    for (const ShortcutActivationType type : allShortcutActivationTypes()) {
        if (displayName(type) == text)
            return type;
    }
    throw fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted,
                             QStringLiteral("Unknown ShortcutActivationType: ") + text);
}

const ShortcutSetting& ShortcutSetting::empty()
{
    static const ShortcutSetting setting{
        ShortcutActivationType::tap, KeyCombo::empty(), false, {ShortcutActivationType::tap}};
    return setting;
}

QJsonObject ShortcutSetting::toJson() const
{
    QJsonArray available;
    for (const ShortcutActivationType type : availableActivationTypes)
        available.append(rawValue(type));
    QJsonObject object;
    object.insert(QStringLiteral("activationType"), rawValue(activationType));
    object.insert(QStringLiteral("keyCombo"), keyCombo->toJson());
    object.insert(QStringLiteral("isActivationModifiable"), isActivationModifiable);
    object.insert(QStringLiteral("availableActivationTypes"), available);
    return object;
}

ShortcutSetting ShortcutSetting::fromJson(const QJsonValue& value)
{
    const KeyedReader reader(value);
    ShortcutSetting setting;
    setting.activationType = reader.require<ShortcutActivationType>(QStringLiteral("activationType"));
    setting.keyCombo = reader.require<KeyComboPtr>(QStringLiteral("keyCombo"));
    setting.isActivationModifiable = reader.optional<bool>(QStringLiteral("isActivationModifiable")).value_or(false);
    setting.availableActivationTypes =
        reader.optional<std::vector<ShortcutActivationType>>(QStringLiteral("availableActivationTypes"))
            .value_or(std::vector<ShortcutActivationType>(allShortcutActivationTypes().begin(),
                                                          allShortcutActivationTypes().end()));
    return setting;
}

bool operator==(const ShortcutSetting& a, const ShortcutSetting& b)
{
    const bool sameCombo = a.keyCombo == b.keyCombo || (a.keyCombo && b.keyCombo && *a.keyCombo == *b.keyCombo);
    return a.activationType == b.activationType && sameCombo && a.isActivationModifiable == b.isActivationModifiable
        && a.availableActivationTypes == b.availableActivationTypes;
}

} // namespace ShortcutsKit
