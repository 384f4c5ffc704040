#include "Shortcuts/shortcut_health_telemetry.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

using namespace vorela;
using ShortcutsKit::ShortcutsHealthEvent;

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

class ShortcutHealthTelemetryTest : public ::testing::Test
{
protected:
    void record(ShortcutsHealthEvent event, int minute = 0, TelemetryAttributes extra = {})
    {
        recordShortcutHealthEvent(event, observability, gate, extra,
                                  QDateTime(QDate(2026, 3, 1), QTime(10, minute), Qt::UTC));
    }
    static ShortcutsHealthEvent health(const char* status, std::optional<QString> reason = std::nullopt)
    {
        return ShortcutsHealthEvent{ShortcutsHealthEvent::HealthChanged{QString::fromLatin1(status), reason, false}};
    }

    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    DefaultAppObservability observability{telemetry};
    ShortcutHealthEmissionGate gate;
};

TEST_F(ShortcutHealthTelemetryTest, UnreportedStatusesRecordNothingThoughTheGateRemembersThem)
{
    record(health("healthy"));
    record(health("tap_disabled_no_ax", QStringLiteral("accessibility_revoked")));
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_FALSE(gate.isEmpty());
}

TEST_F(ShortcutHealthTelemetryTest, TapDisabledOnceAnHourWithExactlyItsAttributes)
{
    record(health("tap_disabled"));
    record(health("tap_disabled"), 30);
    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryEvent& event = telemetry->events.front();
    EXPECT_EQ(event.name().rawValue, QStringLiteral("shortcut.health.changed"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::warning);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::shortcuts);
    EXPECT_EQ(event.sessionId(), std::nullopt);
    const TelemetryAttributes expected{{key("shortcut.health_status"), QStringLiteral("tap_disabled")},
                                       {key("shortcut.secure_input_active"), false}};
    EXPECT_EQ(event.attributes(), expected);
}

TEST_F(ShortcutHealthTelemetryTest, UngatedReportsAreRecordedEveryTime)
{
    const ShortcutsHealthEvent failed{
        ShortcutsHealthEvent::RegistrationFailed{QStringLiteral("event_tap_unavailable")}};
    record(failed);
    record(failed);
    ASSERT_EQ(telemetry->events.size(), 2u);
    EXPECT_EQ(telemetry->events[1].name().rawValue, QStringLiteral("shortcut.registration.failed"));
    EXPECT_EQ(telemetry->events[1].severity(), TelemetrySeverity::error);
}

TEST_F(ShortcutHealthTelemetryTest, PhantomKeysWithinAnHourAreOneEventWhateverTheKey)
{
    record(ShortcutsHealthEvent{ShortcutsHealthEvent::PhantomKeyReaped{12, 256, 40}});
    record(ShortcutsHealthEvent{ShortcutsHealthEvent::PhantomKeyReaped{13, 0, 5}}, 10);
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].attributes().at(key("shortcut.phantom_key_code")), TelemetryValue(qint64(12)));
}

TEST_F(ShortcutHealthTelemetryTest, MigrationIsLowCardinality)
{
    record(ShortcutsHealthEvent{ShortcutsHealthEvent::CodableMigrationEncountered{"v0", "v1"}});
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].name().rawValue, QStringLiteral("shortcut.codable_migration_encountered"));
    EXPECT_EQ(telemetry->events[0].cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(telemetry->events[0].attributes().at(key("shortcut.migration_to")), TelemetryValue(QStringLiteral("v1")));
}

TEST_F(ShortcutHealthTelemetryTest, CaseAttributesReplaceTheCallersExtras)
{
    record(health("degraded", QStringLiteral("tap_recreation_failed")), 0,
           {{key("shortcut.health_status"), QStringLiteral("mine")}, {key("onboarding.step"), QStringLiteral("3")}});
    ASSERT_EQ(telemetry->events.size(), 1u);
    const auto& attributes = telemetry->events[0].attributes();
    EXPECT_EQ(attributes.at(key("shortcut.health_status")), TelemetryValue(QStringLiteral("degraded")));
    EXPECT_EQ(attributes.at(key("shortcut.health_reason")), TelemetryValue(QStringLiteral("tap_recreation_failed")));
    EXPECT_EQ(attributes.at(key("onboarding.step")), TelemetryValue(QStringLiteral("3")));
}

TEST_F(ShortcutHealthTelemetryTest, CarbonFailureSharesTheRegistrationFailureName)
{
    record(ShortcutsHealthEvent{ShortcutsHealthEvent::CarbonHotKeyRegistrationFailed{7, 2048, -9878}});
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].name().rawValue, QStringLiteral("shortcut.registration.failed"));
    EXPECT_EQ(telemetry->events[0].attributes().at(key("shortcut.health_reason")),
              TelemetryValue(QStringLiteral("carbon_hot_key_registration_failed")));
    EXPECT_EQ(telemetry->events[0].attributes().at(key("shortcut.carbon_status")), TelemetryValue(qint64(-9878)));
}

} // namespace
