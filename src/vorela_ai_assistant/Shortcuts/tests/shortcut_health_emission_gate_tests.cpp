#include "Shortcuts/shortcut_health_emission_gate.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute, second), Qt::UTC);
}

const QString secure = QStringLiteral("secure_input_active");
const QString healthy = QStringLiteral("healthy");

TEST(ShortcutHealthEmissionGateTest, UnhealthyStateAtMostOnceAnHourAndAgainAtExactlyAnHour)
{
    ShortcutHealthEmissionGate gate;
    const QString status = QStringLiteral("tap_disabled");
    const QString reason = QStringLiteral("event_tap_disabled");
    EXPECT_TRUE(gate.shouldEmit(status, reason, false, at(10, 0)));
    EXPECT_FALSE(gate.shouldEmit(status, reason, false, at(10, 30)));
    EXPECT_FALSE(gate.shouldEmit(status, reason, false, at(10, 59, 59)));
    EXPECT_TRUE(gate.shouldEmit(status, reason, false, at(11, 0)));
}

TEST(ShortcutHealthEmissionGateTest, ReasonAndSecureFlagAreEachTheirOwnFingerprint)
{
    ShortcutHealthEmissionGate gate;
    const QString status = QStringLiteral("tap_disabled_no_ax");
    EXPECT_TRUE(gate.shouldEmit(status, QStringLiteral("accessibility_revoked"), false, at(10, 0)));
    EXPECT_TRUE(gate.shouldEmit(status, std::nullopt, false, at(10, 1)));
    EXPECT_TRUE(gate.shouldEmit(status, std::nullopt, true, at(10, 2)));
    EXPECT_FALSE(gate.shouldEmit(status, std::nullopt, false, at(10, 3)));
}

TEST(ShortcutHealthEmissionGateTest, SecureInputAgainOnlyAfterHealthyAndAnHour)
{
    ShortcutHealthEmissionGate gate;
    EXPECT_TRUE(gate.shouldEmit(secure, std::nullopt, true, at(10, 0)));
    EXPECT_FALSE(gate.shouldEmit(secure, std::nullopt, true, at(12, 0))); // never cleared
    EXPECT_FALSE(gate.shouldEmit(healthy, std::nullopt, false, at(12, 5)));
    EXPECT_TRUE(gate.shouldEmit(secure, std::nullopt, true, at(12, 10)));
    EXPECT_FALSE(gate.shouldEmit(healthy, std::nullopt, false, at(12, 20)));
    EXPECT_FALSE(gate.shouldEmit(secure, std::nullopt, true, at(12, 30))); // cleared, but 20 minutes
}

TEST(ShortcutHealthEmissionGateTest, HealthyWithSecureInputStillOnClearsNothing)
{
    ShortcutHealthEmissionGate gate;
    EXPECT_TRUE(gate.shouldEmit(secure, std::nullopt, true, at(10, 0)));
    EXPECT_FALSE(gate.shouldEmit(healthy, std::nullopt, true, at(11, 5)));
    EXPECT_FALSE(gate.shouldEmit(secure, std::nullopt, true, at(11, 10)));
}

TEST(ShortcutHealthEmissionGateTest, StoppedEmptiesTheGateAndIsNeverEmitted)
{
    ShortcutHealthEmissionGate gate;
    EXPECT_TRUE(gate.shouldEmit(secure, std::nullopt, true, at(10, 0)));
    EXPECT_FALSE(gate.shouldEmit(QStringLiteral("stopped"), std::nullopt, false, at(10, 1)));
    EXPECT_TRUE(gate.isEmpty());
    EXPECT_TRUE(gate.shouldEmit(secure, std::nullopt, true, at(10, 2)));
    EXPECT_FALSE(gate.shouldEmit(healthy, std::nullopt, false, at(10, 3)));
}

} // namespace
