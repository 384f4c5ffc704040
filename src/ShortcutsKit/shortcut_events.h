#pragma once

// Values passed between global shortcut delivery and the application: identities, raw presses,
// recognised gestures with their telemetry attributes, and the stored per-action settings.

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/keys.h"

#include "Foundation/json.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace ShortcutsKit {

// Ids: "key_<code>_mod_<mask>", "modifier_<name>", "doubled_<name>", "modonly_0_mod_<mask>",
// with the names "cmd", "opt", "ctrl" and "shift". Compared and hashed by `id` alone.
struct ShortcutIdentifier
{
    QString id;
    int keyCode = 0;
    int modifiers = 0;
    bool isDoubledModifier = false;

    friend bool operator==(const ShortcutIdentifier& a, const ShortcutIdentifier& b) { return a.id == b.id; }
};

inline size_t qHash(const ShortcutIdentifier& identifier, size_t seed = 0)
{
    return qHash(identifier.id, seed);
}

enum class ShortcutDeliverySource { eventTap, carbonHotKey };

QString rawValue(ShortcutDeliverySource source);
std::optional<ShortcutDeliverySource> shortcutDeliverySourceFromRawValue(const QString& raw);
const std::array<ShortcutDeliverySource, 2>& allShortcutDeliverySources();

struct RawKeyEvent
{
    enum class EventType { keyDown, keyUp };

    EventType type;
    ShortcutIdentifier shortcut;
    int keyCode;
    int modifiers;
    QDateTime timestamp;
    bool isRepeat;
    std::optional<QString> sourceApplication;
    bool isDoubledModifier;
    std::optional<std::uint64_t> observedRawFlags;
    std::optional<std::vector<int>> concurrentlyHeldKeyCodes;
    std::optional<std::uint64_t> eventTimestampNs;
    ShortcutDeliverySource deliverySource;
};

class ShortcutAction
{
public:
    enum class Kind { tap, doubleTap, holdStarted, holdEnded };

    static ShortcutAction tap() { return ShortcutAction(Kind::tap, 0); }
    static ShortcutAction doubleTap() { return ShortcutAction(Kind::doubleTap, 0); }
    static ShortcutAction holdStarted() { return ShortcutAction(Kind::holdStarted, 0); }
    static ShortcutAction holdEnded(double duration) { return ShortcutAction(Kind::holdEnded, duration); }

    Kind kind() const { return kind_; }
    // Seconds; only holdEnded has one.
    std::optional<double> duration() const
    {
        return kind_ == Kind::holdEnded ? std::optional(duration_) : std::nullopt;
    }

    friend bool operator==(const ShortcutAction& a, const ShortcutAction& b)
    {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::holdEnded || a.duration_ == b.duration_);
    }

private:
    ShortcutAction(Kind kind, double duration) : kind_(kind), duration_(duration) {}
    Kind kind_;
    double duration_;
};

struct ShortcutEventMetadata
{
    int keyCode = 0;
    int modifiers = 0;
    std::optional<double> pressDuration;
    int tapCount = 0;
    bool isRepeat = false;
    std::optional<QString> sourceApplication;
    bool isDoubledModifier = false;
    std::optional<std::uint64_t> observedRawFlags;
    std::optional<std::vector<int>> concurrentlyHeldKeyCodes;

    // Event modifier flags of `modifiers`.
    EventModifierFlags modifierFlags() const;

    friend bool operator==(const ShortcutEventMetadata&, const ShortcutEventMetadata&) = default;
};

using ShortcutObservationValue = std::variant<QString, qint64, bool>;

struct ShortcutEvent
{
    // Without an origin time the gesture began at `timestamp`.
    ShortcutEvent(QUuid id, ShortcutIdentifier shortcut, ShortcutAction action, ShortcutDeliverySource deliverySource,
                  QDateTime timestamp, std::optional<QDateTime> originTimestamp,
                  std::optional<std::uint64_t> eventTimestampNs, ShortcutEventMetadata metadata);

    QUuid id;
    ShortcutIdentifier shortcut;
    ShortcutAction action;
    ShortcutDeliverySource deliverySource;
    QDateTime timestamp;
    QDateTime originTimestamp;
    std::optional<std::uint64_t> eventTimestampNs;
    ShortcutEventMetadata metadata;

    // Telemetry attributes, keys beginning with "shortcut.".
    std::map<QString, ShortcutObservationValue> observationAttributes() const;

    friend bool operator==(const ShortcutEvent&, const ShortcutEvent&) = default;
};

enum class ShortcutActivationType { hold, tap, doubleTap };

QString rawValue(ShortcutActivationType type);
QString displayName(ShortcutActivationType type);
// Raw values only; display names give none.
std::optional<ShortcutActivationType> shortcutActivationTypeFromRawValue(const QString& raw);
const std::array<ShortcutActivationType, 3>& allShortcutActivationTypes();
// The stored form: the raw value, or a display name written by older versions.
// Throws fdn::DecodingError "Unknown ShortcutActivationType: <text>".
ShortcutActivationType decodeShortcutActivationType(const QJsonValue& value);

struct ShortcutSetting
{
    ShortcutActivationType activationType = ShortcutActivationType::tap;
    KeyComboPtr keyCombo = KeyCombo::empty();
    bool isActivationModifiable = false;
    std::vector<ShortcutActivationType> availableActivationTypes;

    static const ShortcutSetting& empty();

    QJsonObject toJson() const;
    // Older forms without the last two keys read with their defaults. Throws fdn::DecodingError.
    static ShortcutSetting fromJson(const QJsonValue& value);

    // Combinations compare by value, the available types in order.
    friend bool operator==(const ShortcutSetting& a, const ShortcutSetting& b);
};

} // namespace ShortcutsKit

template<>
struct std::hash<ShortcutsKit::ShortcutIdentifier>
{
    std::size_t operator()(const ShortcutsKit::ShortcutIdentifier& identifier) const { return qHash(identifier.id); }
};

template<>
struct fdn::JsonCoding<ShortcutsKit::ShortcutActivationType>
{
    static QJsonValue encode(ShortcutsKit::ShortcutActivationType type, const JsonEncoder&)
    {
        return ShortcutsKit::rawValue(type);
    }
    static ShortcutsKit::ShortcutActivationType decode(const QJsonValue& value, const JsonDecoder&)
    {
        return ShortcutsKit::decodeShortcutActivationType(value);
    }
};

template<>
struct fdn::JsonCoding<ShortcutsKit::ShortcutSetting>
{
    static QJsonValue encode(const ShortcutsKit::ShortcutSetting& setting, const JsonEncoder&)
    {
        return setting.toJson();
    }
    static ShortcutsKit::ShortcutSetting decode(const QJsonValue& value, const JsonDecoder&)
    {
        return ShortcutsKit::ShortcutSetting::fromJson(value);
    }
};
