// The main shell's shortcuts page over the container's own entries.
#include "Composition/shortcuts_page_registrations.h"

#include "Analytics/analytics_service.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace vorela;

TEST(ShortcutsPageRegistrationsTest, ThePageFollowsTheSignedInUsersStoredShortcuts)
{
    settings_testing::ObserverContainer services;
    auto telemetry = std::make_shared<vorela::testing::RecordingTelemetry>();
    services.container.replaceInstance<AppObservability>(appObservabilityKey,
                                                         std::make_shared<DefaultAppObservability>(telemetry));
    services.container.replaceInstance<AnalyticsService>(
        analyticsServiceKey, std::make_shared<AnalyticsService>([] { return AnalyticsDeviceValues{}; }));

    const std::unique_ptr<ShortcutsFlowIntegration> integration = makeShortcutsFlowIntegration(services.container);
    fdn::testing::runUntilIdle();
    const auto& playback = *services.observer->interactor->playback();
    EXPECT_EQ(integration->flow().settingsState()->playShortcut(), playback.playShortcut->value());

    const ShortcutsKit::ShortcutSetting next{ShortcutsKit::ShortcutActivationType::tap,
                                             ShortcutsKit::KeyCombo::make(40, 0x900),
                                             false,
                                             {ShortcutsKit::ShortcutActivationType::tap}};
    auto service = makeShortcutsShortcutServiceAdapter(services.container);
    EXPECT_FALSE(fdn::testing::runTask(service->updateForwardShortcut(next)));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(integration->flow().settingsState()->forwardShortcut(), next);
    EXPECT_EQ(telemetry->events.size(), 1u);
}

} // namespace
