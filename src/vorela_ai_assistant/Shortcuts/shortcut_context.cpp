#include "Shortcuts/shortcut_context.h"

#include "VoiceStore/source_app_family.h"

#include <cmath>
#include <limits>

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeySide;
namespace DeviceMask = ShortcutsKit::NXDeviceModifierMask;

ShortcutGesture ShortcutGesture::from(const ShortcutsKit::ShortcutAction& action)
{
    switch (action.kind()) {
    case ShortcutsKit::ShortcutAction::Kind::holdEnded:
        return holdEnded(action.duration().value_or(0));
    case ShortcutsKit::ShortcutAction::Kind::tap:
        return tap();
    case ShortcutsKit::ShortcutAction::Kind::doubleTap:
        return doubleTap();
    case ShortcutsKit::ShortcutAction::Kind::holdStarted:
        return holdStarted();
    }
    return tap();
}

QString ShortcutGesture::name() const
{
    switch (m_kind) {
    case Kind::holdEnded:
        return QStringLiteral("hold_ended");
    case Kind::tap:
        return QStringLiteral("tap");
    case Kind::doubleTap:
        return QStringLiteral("double_tap");
    case Kind::holdStarted:
        return QStringLiteral("hold_started");
    case Kind::fnDown:
        return QStringLiteral("fn_down");
    case Kind::fnUp:
        return QStringLiteral("fn_up");
    }
    return {};
}

QString ShortcutGesture::activationType() const
{
    switch (m_kind) {
    case Kind::holdEnded:
    case Kind::holdStarted:
        return QStringLiteral("hold");
    case Kind::tap:
        return QStringLiteral("tap");
    case Kind::doubleTap:
        return QStringLiteral("doubleTap");
    case Kind::fnDown:
    case Kind::fnUp:
        return QStringLiteral("modifier");
    }
    return {};
}

QString ShortcutGesture::description() const
{
    switch (m_kind) {
    case Kind::holdEnded:
        return QStringLiteral("holdEnded(") + QString::number(m_duration) + QLatin1Char(')');
    case Kind::tap:
        return QStringLiteral("tap");
    case Kind::doubleTap:
        return QStringLiteral("doubleTap");
    case Kind::holdStarted:
        return QStringLiteral("holdStarted");
    case Kind::fnDown:
        return QStringLiteral("fnDown");
    case Kind::fnUp:
        return QStringLiteral("fnUp");
    }
    return {};
}

qint64 wholeMillisecondsOf(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    if (std::isnan(ms))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (ms >= limit)
        return std::numeric_limits<qint64>::max();
    if (ms < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(ms);
}

const std::array<ShortcutDomain, 4>& allShortcutDomains()
{
    static const std::array<ShortcutDomain, 4> all{ShortcutDomain::application, ShortcutDomain::dictation,
                                                   ShortcutDomain::playback, ShortcutDomain::screenshot};
    return all;
}

int priority(ShortcutDomain domain)
{
    return 4 - static_cast<int>(domain);
}

QString rawValue(ShortcutDomain domain)
{
    switch (domain) {
    case ShortcutDomain::application:
        return QStringLiteral("application");
    case ShortcutDomain::dictation:
        return QStringLiteral("dictation");
    case ShortcutDomain::playback:
        return QStringLiteral("playback");
    case ShortcutDomain::screenshot:
        return QStringLiteral("screenshot");
    }
    return {};
}

QString rawValue(ShortcutDispatchOutcome outcome)
{
    switch (outcome) {
    case ShortcutDispatchOutcome::accepted:
        return QStringLiteral("accepted");
    case ShortcutDispatchOutcome::ignored:
        return QStringLiteral("ignored");
    case ShortcutDispatchOutcome::blocked:
        return QStringLiteral("blocked");
    case ShortcutDispatchOutcome::noHandler:
        return QStringLiteral("no_handler");
    case ShortcutDispatchOutcome::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<ShortcutDispatchOutcome> shortcutDispatchOutcomeFromRawValue(const QString& raw)
{
    for (auto outcome :
         {ShortcutDispatchOutcome::accepted, ShortcutDispatchOutcome::ignored, ShortcutDispatchOutcome::blocked,
          ShortcutDispatchOutcome::noHandler, ShortcutDispatchOutcome::failed}) {
        if (rawValue(outcome) == raw)
            return outcome;
    }
    return std::nullopt;
}

namespace {
TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

void overlay(TelemetryAttributes& attributes, const TelemetryAttributes& extra)
{
    for (const auto& [k, v] : extra)
        attributes[k] = v;
}

// No answer (neither or both sides down) passes.
bool sideAllows(ShortcutsKit::Modifier modifier, KeySide required, std::uint64_t flags)
{
    if (required == KeySide::either)
        return true;
    const std::optional<KeySide> observed = DeviceMask::side(modifier, flags);
    return !observed || *observed == required;
}
} // namespace

bool ShortcutContext::matches(const KeyCombo& combo) const
{
    if (combo.isEmpty())
        return false;
    const bool modifierOnly = shortcut.id.startsWith(QLatin1String("modifier_"))
        || shortcut.id.startsWith(QLatin1String("modonly_"));
    if (modifierOnly != combo.isModifierOnly() || combo.keyCode() != shortcut.keyCode
        || combo.modifiers() != shortcut.modifiers || combo.doubledModifiers() != shortcut.isDoubledModifier)
        return false;
    if (!observedRawFlags)
        return true;
    for (const auto& spec : combo.modifierSpecs()) {
        if (!sideAllows(spec.modifier(), spec.side(), *observedRawFlags))
            return false;
    }
    if (const auto& doubled = combo.doubledSpec())
        return sideAllows(doubled->modifier(), doubled->side(), *observedRawFlags);
    return true;
}

TelemetryAttributes ShortcutContext::telemetryAttributes(const QString& source) const
{
    TelemetryAttributes attributes;
    attributes[key("shortcut.gesture")] = gesture.name();
    attributes[key("shortcut.source")] = source;
    if (sourceApplication) {
        attributes[key("shortcut.source_application")] = *sourceApplication;
        attributes[key("shortcut.source_application_family")] = voices::sourceAppFamily(sourceApplication);
    }
    if (deliverySource) {
        attributes[key("shortcut.delivery_source")] = *deliverySource == ShortcutsKit::ShortcutDeliverySource::eventTap
            ? QStringLiteral("event_tap")
            : QStringLiteral("carbon_hot_key");
    }
    if (const auto duration = gesture.duration())
        attributes[key("shortcut.hold_duration_ms")] = wholeMillisecondsOf(*duration);
    return attributes;
}

TelemetryAttributes ShortcutContext::actionTelemetryAttributes(const QString& name, const QString& domain,
                                                               const std::optional<QString>& activationType,
                                                               const QString& actionOutcome, const QString& source,
                                                               const TelemetryAttributes& extra) const
{
    TelemetryAttributes attributes = telemetryAttributes(source);
    attributes[key("shortcut.name")] = name;
    attributes[key("shortcut.domain")] = domain;
    attributes[key("shortcut.action_outcome")] = actionOutcome;
    if (activationType)
        attributes[key("shortcut.activation_type")] = *activationType;
    overlay(attributes, extra);
    return attributes;
}

TelemetryAttributes ShortcutContext::capturedTelemetryAttributes(
    const QString& source, const std::optional<ShortcutDispatchResolution>& resolution) const
{
    TelemetryAttributes attributes = telemetryAttributes(source);
    if (resolution) {
        attributes[key("shortcut.name")] = resolution->shortcutName;
        attributes[key("shortcut.domain")] = resolution->shortcutDomain;
    } else {
        attributes[key("shortcut.name")] = shortcut.id == QLatin1String("modifier_fn") ? QStringLiteral("fn")
                                                                                       : shortcut.id;
        attributes[key("shortcut.domain")] = QStringLiteral("unresolved");
    }
    attributes[key("shortcut.activation_type")] = resolution && resolution->activationType ? *resolution->activationType
                                                                                           : gesture.activationType();
    return attributes;
}

TelemetryAttributes ShortcutDispatchResolution::telemetryAttributes(const QString& source, qint64 durationMs,
                                                                    const ShortcutContext& context) const
{
    TelemetryAttributes attributes = context.telemetryAttributes(source);
    attributes[key("shortcut.name")] = shortcutName;
    attributes[key("shortcut.domain")] = shortcutDomain;
    attributes[key("shortcut.outcome")] = rawValue(outcome);
    attributes[key("duration_ms")] = durationMs;
    if (activationType)
        attributes[key("shortcut.activation_type")] = *activationType;
    overlay(attributes, extraAttributes);
    return attributes;
}

const QSet<QString>& sessionOnlyTransportSettingKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("playback.increaseSpeedShortcut"), QStringLiteral("playback.decreaseSpeedShortcut"),
        QStringLiteral("playback.forwardShortcut"), QStringLiteral("playback.backwardShortcut")};
    return keys;
}

} // namespace vorela
