#include "Shortcuts/shortcut_health_telemetry.h"

#include "Foundation/clock.h"

#include <type_traits>

namespace vorela {

using ShortcutsKit::ShortcutsHealthEvent;

namespace {
TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

bool isReportedHealthStatus(const QString& status)
{
    static const QSet<QString> reported{QStringLiteral("secure_input_active"), QStringLiteral("tap_disabled"),
                                        QStringLiteral("tap_disabled_secure_input"),
                                        QStringLiteral("tap_recreation_requested"), QStringLiteral("degraded")};
    return reported.contains(status);
}

struct HealthEventOutput
{
    const char* name;
    TelemetrySeverity severity;
    TelemetryCardinality cardinality;
    TelemetryAttributes attributes;
};

// None when the gate or the status holds the report back.
std::optional<HealthEventOutput> outputFor(const ShortcutsHealthEvent& event, ShortcutHealthEmissionGate& gate,
                                           const QDateTime& now)
{
    using S = TelemetrySeverity;
    using C = TelemetryCardinality;
    return std::visit(
        [&](const auto& e) -> std::optional<HealthEventOutput> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ShortcutsHealthEvent::RegistrationSucceeded>) {
                return HealthEventOutput{"shortcut.registration.succeeded",
                                         S::info,
                                         C::medium,
                                         {{key("shortcut.consumed_combo_count"), qint64(e.consumedCombos)},
                                          {key("shortcut.consume_fn_key"), e.consumeFnKey}}};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::RegistrationFailed>) {
                return HealthEventOutput{
                    "shortcut.registration.failed", S::error, C::medium, {{key("shortcut.health_reason"), e.reason}}};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::HealthChanged>) {
                // The gate is asked first, so an unreported status may still record its time.
                if (!gate.shouldEmit(e.status, e.reason, e.secureInputActive, now) || !isReportedHealthStatus(e.status))
                    return std::nullopt;
                TelemetryAttributes attributes{{key("shortcut.health_status"), e.status},
                                               {key("shortcut.secure_input_active"), e.secureInputActive}};
                if (e.reason)
                    attributes[key("shortcut.health_reason")] = *e.reason;
                return HealthEventOutput{"shortcut.health.changed", S::warning, C::medium, std::move(attributes)};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::StaleKeyRecovered>) {
                const QString status = QStringLiteral("stale_key_recovered");
                if (!gate.shouldEmit(status, std::nullopt, e.secureInputActive, now))
                    return std::nullopt;
                return HealthEventOutput{"shortcut.health.changed",
                                         S::warning,
                                         C::medium,
                                         {{key("shortcut.health_status"), status},
                                          {key("shortcut.stale_modifier"), ShortcutsKit::rawValue(e.modifier)},
                                          {key("shortcut.stale_side"), ShortcutsKit::rawValue(e.side)},
                                          {key("shortcut.secure_input_active"), e.secureInputActive}}};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::PhantomKeyReaped>) {
                const QString status = QStringLiteral("phantom_key_reaped");
                if (!gate.shouldEmit(status, std::nullopt, false, now))
                    return std::nullopt;
                return HealthEventOutput{"shortcut.health.changed",
                                         S::warning,
                                         C::medium,
                                         {{key("shortcut.health_status"), status},
                                          {key("shortcut.phantom_key_code"), qint64(e.keyCode)},
                                          {key("shortcut.phantom_modifiers"), qint64(e.carbonModifiers)},
                                          {key("shortcut.phantom_age_seconds"), qint64(e.ageSeconds)}}};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::SideMismatchSuppressed>) {
                return HealthEventOutput{"shortcut.side_mismatch_suppressed",
                                         S::warning,
                                         C::medium,
                                         {{key("shortcut.mismatch_modifier"), ShortcutsKit::rawValue(e.modifier)},
                                          {key("shortcut.expected_side"), ShortcutsKit::rawValue(e.expectedSide)},
                                          {key("shortcut.observed_side"), ShortcutsKit::rawValue(e.observedSide)}}};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::CodableMigrationEncountered>) {
                return HealthEventOutput{
                    "shortcut.codable_migration_encountered",
                    S::info,
                    C::low,
                    {{key("shortcut.migration_from"), e.from}, {key("shortcut.migration_to"), e.to}}};
            } else if constexpr (std::is_same_v<T, ShortcutsHealthEvent::SidedRecordingCommitted>) {
                return HealthEventOutput{"shortcut.sided_recording_committed",
                                         S::info,
                                         C::medium,
                                         {{key("shortcut.committed_modifier"), ShortcutsKit::rawValue(e.modifier)},
                                          {key("shortcut.committed_side"), ShortcutsKit::rawValue(e.side)}}};
            } else {
                return HealthEventOutput{
                    "shortcut.registration.failed",
                    S::error,
                    C::medium,
                    {{key("shortcut.health_reason"), QStringLiteral("carbon_hot_key_registration_failed")},
                     {key("shortcut.carbon_key_code"), qint64(e.keyCode)},
                     {key("shortcut.carbon_modifiers"), qint64(e.carbonModifiers)},
                     {key("shortcut.carbon_status"), qint64(e.status)}}};
            }
        },
        event.value);
}
} // namespace

void recordShortcutHealthEvent(const ShortcutsHealthEvent& event, const AppObservability& observability,
                               ShortcutHealthEmissionGate& gate, const TelemetryAttributes& extraAttributes,
                               const QDateTime& now)
{
    const ObservabilityScope scope = observability.makeScope(TelemetryFeatureArea::shortcuts);
    std::optional<HealthEventOutput> output = outputFor(event, gate, now);
    if (!output)
        return;
    TelemetryAttributes attributes = extraAttributes;
    for (auto& [k, v] : output->attributes)
        attributes[k] = std::move(v);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(output->name), output->severity, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, output->cardinality},
               attributes);
}

void recordShortcutHealthEvent(const ShortcutsHealthEvent& event, const AppObservability& observability,
                               ShortcutHealthEmissionGate& gate, const TelemetryAttributes& extraAttributes)
{
    recordShortcutHealthEvent(event, observability, gate, extraAttributes, fdn::defaultClock().wallNow());
}

} // namespace vorela
