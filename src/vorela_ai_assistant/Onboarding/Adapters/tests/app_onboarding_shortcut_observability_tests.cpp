// The shortcut steps' observations as the telemetry events they become.
#include "Onboarding/Adapters/app_onboarding_shortcut_observability.h"

#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using OnboardingFlow::OnboardingShortcutObservation;
using OnboardingFlow::OnboardingShortcutObservationValue;

QString valueOf(const TelemetryEvent& event, const QString& key)
{
    const auto found = event.attributes().find(TelemetryAttributeKey(key));
    return found == event.attributes().end() ? QStringLiteral("<absent>") : found->second.description();
}

TEST(AppOnboardingShortcutObservability, PhasesAndEventsBecomeOnboardingTelemetry)
{
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    int resolutions = 0;
    AppOnboardingShortcutObservability observability([&] {
        ++resolutions;
        return std::make_shared<DefaultAppObservability>(telemetry);
    });
    OnboardingShortcutObservation observation{
        QStringLiteral("dictation_shortcut"), QStringLiteral("recording_started"), {}};
    observation.attributes.insert(QStringLiteral("shortcut.modifier_only"), {true});
    observation.attributes.insert(QStringLiteral("shortcut.attempt"), {std::int64_t(3)});
    observation.attributes.insert(QStringLiteral("shortcut.hold_seconds"), {0.5});
    observation.attributes.insert(QStringLiteral("shortcut.source"), {QStringLiteral("step")});

    observability.recordPhase(observation);
    observation.attributes.insert(QStringLiteral("onboarding.step"), {QStringLiteral("renamed")});
    observability.recordEvent(observation);

    ASSERT_EQ(telemetry->events.size(), 2U);
    const TelemetryEvent& phase = telemetry->events[0];
    EXPECT_EQ(phase.name().rawValue, QStringLiteral("onboarding.shortcut.lifecycle"));
    EXPECT_EQ(phase.featureArea(), TelemetryFeatureArea::onboarding);
    EXPECT_EQ(phase.severity(), TelemetrySeverity::info);
    EXPECT_EQ(phase.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(phase.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(phase.cardinality(), TelemetryCardinality::medium);
    EXPECT_EQ(phase.sessionId(), std::nullopt);
    EXPECT_EQ(valueOf(phase, QStringLiteral("onboarding.step")), QStringLiteral("dictation_shortcut"));
    EXPECT_EQ(valueOf(phase, QStringLiteral("onboarding.shortcut.phase")), QStringLiteral("recording_started"));
    EXPECT_EQ(valueOf(phase, QStringLiteral("shortcut.domain")), QStringLiteral("onboarding"));
    EXPECT_EQ(valueOf(phase, QStringLiteral("shortcut.source")), QStringLiteral("step"))
        << "a step's attribute replaces the base one";
    EXPECT_EQ(phase.attributes().at(TelemetryAttributeKey(QStringLiteral("shortcut.modifier_only"))),
              TelemetryValue(true));
    EXPECT_EQ(phase.attributes().at(TelemetryAttributeKey(QStringLiteral("shortcut.attempt"))),
              TelemetryValue(std::int64_t(3)));
    EXPECT_EQ(phase.attributes().at(TelemetryAttributeKey(QStringLiteral("shortcut.hold_seconds"))),
              TelemetryValue(0.5));

    const TelemetryEvent& event = telemetry->events[1];
    EXPECT_EQ(event.name().rawValue, QStringLiteral("onboarding.shortcut.event"));
    EXPECT_EQ(valueOf(event, QStringLiteral("onboarding.step")), QStringLiteral("renamed"));
    EXPECT_EQ(resolutions, 1);
}

} // namespace
} // namespace vorela
