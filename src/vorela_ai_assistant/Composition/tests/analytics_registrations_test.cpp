#include "Composition/analytics_registrations.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Analytics/app_state_monitor.h"
#include "Analytics/growth_book_service.h"
#include "Settings/one_time_actions.h"
#include "Telemetry/Service/app_telemetry.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <gtest/gtest.h>

using namespace vorela;

// The registered tracker reads the one-time onboarding flag at every signal, never a copy.
TEST(ActivationTrackerRegistrationTest, ReadsTheOnboardingFlagAtEverySignal)
{
    class NullTelemetry final : public AppTelemetry
    {
    public:
        void track(const TelemetryEvent&) override { ++events; }
        void recordMetric(const TelemetryMetric&) override {}
        std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
        QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
        QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
        void startPeriodicFlush() override {}
        int events = 0;
    };
    auto telemetry = std::make_shared<NullTelemetry>();
    fdn::ServiceContainer container;
    container.replaceInstance(analyticsServiceKey,
                              std::make_shared<AnalyticsService>([] { return AnalyticsDeviceValues{}; }));
    container.replaceInstance<AppObservability>(appObservabilityKey,
                                                std::make_shared<DefaultAppObservability>(telemetry));
    const std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    container.replaceInstance(fdn::standardDefaultsKey, defaults);
    fdn::NotificationCenter center;

    const std::shared_ptr<ActivationTracker> tracker = container.resolve(activationTrackerKey);
    EXPECT_EQ(container.resolve(activationTrackerKey), tracker);
    tracker->recordLaunchDecision(false, false);
    const ActivationSignal signal = activation_signal::DictationCompleted{4, false, QStringLiteral("s"),
                                                                          QStringLiteral("hold_to_dictate")};
    tracker->record(signal);
    EXPECT_EQ(readActivationStatus(*defaults), ActivationStatus::pending);

    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, *defaults, center);
    tracker->record(signal);
    EXPECT_EQ(readActivationStatus(*defaults), ActivationStatus::activated);
    EXPECT_EQ(defaults->string(activation_defaults::definitionKey), QStringLiteral("first_dictation"));
    EXPECT_EQ(telemetry->events, 1);
}

TEST(AnalyticsRegistrationTest, TheAppStateMonitorIsOneAndUnstarted)
{
    fdn::ServiceContainer container;
    registerAnalyticsServices(container);
    const auto monitor = container.resolve(appStateMonitorKey);
    EXPECT_EQ(monitor, container.resolve(appStateMonitorKey));
    EXPECT_FALSE(monitor->isStarted());
    EXPECT_EQ(monitor->subscriberCount(), 0u);
}

TEST(AnalyticsRegistrationTest, RemoteFeaturesReadTheFlagServiceEntry)
{
    fdn::ServiceContainer container;
    registerAnalyticsServices(container);
    const std::shared_ptr<GrowthBookService> flags = container.resolve(growthBookServiceKey);
    EXPECT_EQ(container.resolve(remoteFeaturesKey)->valuesSource(), flags);
}
