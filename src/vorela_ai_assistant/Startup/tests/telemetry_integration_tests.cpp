#include "Startup/telemetry_integration.h"

#include "Analytics/analytics_service.h"
#include "Telemetry/Service/app_health_monitor.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/testing/run.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace vorela;

namespace {

class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent event, TelemetryFlushReason) override
    {
        events.push_back(event);
        co_return;
    }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}
    std::vector<TelemetryEvent> events;
};

const TelemetryValue& attribute(const TelemetryEvent& event, const char* name)
{
    return event.attributes().at(TelemetryAttributeKey(QString::fromLatin1(name)));
}

class TelemetryIntegrationTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("telemetry-plugin-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    TelemetryIntegration integration{telemetry,
                                     std::make_shared<AnalyticsService>(),
                                     [] { return std::shared_ptr<AppHealthMonitor>(); },
                                     *defaults,
                                     clock,
                                     nullptr};
};

} // namespace

TEST_F(TelemetryIntegrationTest, FirstStartIsAFirstLaunchAndTheNextIsNot)
{
    integration.onInit();
    ASSERT_EQ(telemetry->events.size(), 2u);
    EXPECT_EQ(telemetry->events[0].name().rawValue.toStdString(), "app.session.started");
    EXPECT_EQ(telemetry->events[1].name().rawValue.toStdString(), "app.launch.started");
    EXPECT_EQ(attribute(telemetry->events[1], "is_first_launch"), TelemetryValue(true));

    TelemetryIntegration second{telemetry,
                                std::make_shared<AnalyticsService>(),
                                [] { return std::shared_ptr<AppHealthMonitor>(); },
                                *defaults,
                                clock,
                                nullptr};
    second.onInit();
    EXPECT_EQ(attribute(telemetry->events.back(), "is_first_launch"), TelemetryValue(false));
}

TEST_F(TelemetryIntegrationTest, VersionTransitions)
{
    struct Case
    {
        const char* name;
        std::optional<QString> previousVersion;
        std::optional<QString> previousBuild;
        bool transition;
    };
    const std::vector<Case> cases{
        {"first launch", std::nullopt, std::nullopt, false},
        {"build missing", QStringLiteral("1.0"), std::nullopt, false},
        {"nothing changed", QStringLiteral("1.1"), QStringLiteral("7"), false},
        {"new build", QStringLiteral("1.1"), QStringLiteral("6"), true},
        {"new version", QStringLiteral("1.0"), QStringLiteral("7"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* k :
             {"com.vorela.telemetry.lastLaunchedVersion", "com.vorela.telemetry.lastLaunchedBuild",
              "com.vorela.pendingUpdateInstalled.previousVersion", "com.vorela.pendingUpdateInstalled.newVersion"})
            defaults->remove(QString::fromLatin1(k));
        if (c.previousVersion)
            defaults->set(QStringLiteral("com.vorela.telemetry.lastLaunchedVersion"), *c.previousVersion);
        if (c.previousBuild)
            defaults->set(QStringLiteral("com.vorela.telemetry.lastLaunchedBuild"), *c.previousBuild);

        const auto transition = integration.detectVersionTransition(QStringLiteral("1.1"), QStringLiteral("7"));
        EXPECT_EQ(transition.has_value(), c.transition);
        EXPECT_EQ(defaults->string(QStringLiteral("com.vorela.telemetry.lastLaunchedVersion")), QStringLiteral("1.1"));
        EXPECT_EQ(defaults->string(QStringLiteral("com.vorela.pendingUpdateInstalled.newVersion")).has_value(),
                  c.transition);
        if (transition) {
            EXPECT_EQ(transition->attributes.at(TelemetryAttributeKey(QStringLiteral("app.previous_version"))),
                      TelemetryValue(*c.previousVersion));
        }
    }
}

TEST_F(TelemetryIntegrationTest, TheSessionEndCountsActiveTimeAndIsRecordedOnce)
{
    integration.sessionTracker().begin(true);
    clock.advance(std::chrono::milliseconds(1500));
    integration.sessionTracker().willResignActive();
    clock.advance(std::chrono::milliseconds(500));
    integration.sessionTracker().didBecomeActive();
    clock.advance(std::chrono::milliseconds(250));

    fdn::testing::runTask(integration.handleWillTerminate(), clock);
    fdn::testing::runTask(integration.handleWillTerminate(), clock);
    ASSERT_EQ(telemetry->events.size(), 1u);
    const auto& event = telemetry->events[0];
    EXPECT_EQ(event.name().rawValue.toStdString(), "app.will_terminate");
    EXPECT_EQ(attribute(event, "session.duration_ms"), TelemetryValue(2250));
    EXPECT_EQ(attribute(event, "session.active_duration_ms"), TelemetryValue(1750));
    EXPECT_EQ(attribute(event, "session.activation_count"), TelemetryValue(2));
    EXPECT_EQ(attribute(event, "session.end_reason"), TelemetryValue("app_will_terminate"));
}
