#include "Onboarding/Adapters/app_onboarding_shortcut_observability.h"

#include "Telemetry/Service/app_environment.h"
#include "Telemetry/Service/observability.h"

#include <utility>

namespace vorela {

using OnboardingFlow::OnboardingShortcutObservation;

AppOnboardingShortcutObservability::AppOnboardingShortcutObservability(
    std::function<std::shared_ptr<AppObservability>()> resolve)
    : m_resolve(std::move(resolve))
{
}

void AppOnboardingShortcutObservability::recordPhase(const OnboardingShortcutObservation& observation)
{
    record(QStringLiteral("onboarding.shortcut.lifecycle"), observation);
}

void AppOnboardingShortcutObservability::recordEvent(const OnboardingShortcutObservation& observation)
{
    record(QStringLiteral("onboarding.shortcut.event"), observation);
}

void AppOnboardingShortcutObservability::record(const QString& name, const OnboardingShortcutObservation& observation)
{
    if (!m_observability && m_resolve)
        m_observability = std::exchange(m_resolve, {})();
    if (!m_observability)
        return;
    const auto key = [](const QString& text) { return TelemetryAttributeKey(text); };
    TelemetryAttributes attributes;
    attributes[key(QStringLiteral("onboarding.step"))] = TelemetryValue(observation.screen);
    attributes[key(QStringLiteral("onboarding.shortcut.phase"))] = TelemetryValue(observation.phase);
    attributes[key(QStringLiteral("shortcut.domain"))] = TelemetryValue(QStringLiteral("onboarding"));
    attributes[key(QStringLiteral("shortcut.source"))] = TelemetryValue(QStringLiteral("onboarding"));
    for (auto it = observation.attributes.begin(); it != observation.attributes.end(); ++it) {
        attributes[key(it.key())] = std::visit([](const auto& value) { return TelemetryValue(value); },
                                               it.value().value);
    }
    const ObservabilityEventSpec spec{TelemetryEventName(name), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    m_observability->makeScope(TelemetryFeatureArea::onboarding).emit(spec, attributes);
}

} // namespace vorela
