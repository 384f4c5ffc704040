// The grammar polish plug-in builds its controller only in the delayed start, and termination
// stops and releases it: the desktop subscriptions it held end, and a second termination, or one
// before the delayed start, does nothing.
#include "AppUI/testing/panel_forms.h"
#include "Startup/grammar_polish_integration.h"

#include "GrammarPolish/Controller/grammar_polish_controller.h"
#include "GrammarPolish/Controller/testing/fake_desktop_notifications.h"
#include "GrammarPolish/Controller/testing/open_gates.h"
#include "GrammarPolish/grammar_polish_overlay_factory.h"
#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using grammarpolish::GrammarPolishController;
using grammarpolish::GrammarPolishControllerServices;
namespace gates = grammarpolish::testing;

class QuietAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent&) override {}
    void setUserProperty(const QString&, bool) override {}
};

class QuietObservability final : public grammarpolish::GrammarPolishObservability
{
public:
    std::optional<QUuid> activeSessionId() const override { return std::nullopt; }
    void setActiveSessionId(std::optional<QUuid>) override {}
    void record(const QString&, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override {}
    void log(const QString&, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override {}
};

// No field is ever selected.
class NoTargets final : public grammarpolish::GrammarPolishTargetResolving
{
public:
    std::optional<grammarpolish::GrammarPolishTarget> currentTarget(bool) override { return std::nullopt; }
    QCoro::Task<grammarpolish::GrammarPolishReplaceOutcome> replace(
        grammarpolish::GrammarPolishTarget, QString, grammarpolish::GrammarPolishReplacementSource) override
    {
        co_return grammarpolish::GrammarPolishReplaceOutcome{};
    }
    void resolveAmbient(QPointF, grammarpolish::GrammarPolishFrontmostApplicationSnapshot,
                        grammarpolish::GrammarPolishAmbientTraceContext,
                        std::function<void(grammarpolish::GrammarPolishHoverResolution)>) override
    {
    }
    std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef&) override { return std::nullopt; }
};

struct Desktop
{
    Platform::Pointer::FakePointerMonitor pointer;
    gates::FakeDesktopNotifications notifications;
    int built = 0;

    GrammarPolishIntegration::ControllerFactory factory()
    {
        return [this] {
            ++built;
            GrammarPolishControllerServices services;
            services.overlay = std::make_shared<grammarpolish::GrammarPolishOverlayFactory>(
                AppUI::testing::enginePanelForms());
            services.analytics = std::make_shared<QuietAnalytics>();
            services.observability = std::make_shared<QuietObservability>();
            services.targetResolver = std::make_shared<NoTargets>();
            services.makeAuthGate = [] { return std::make_shared<gates::SignedInGate>(QStringLiteral("user-1")); };
            services.makeRemoteGate = [] { return std::make_shared<gates::StaticRemoteGate>(false); };
            services.polishEnabledValues = [] { return gates::once(true); };
            services.polishPausedUntilValues = [] {
                return gates::once(GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
            };
            services.showOnHoverValues = [] { return gates::once(false); };
            services.accessGranted = [] { return true; };
            services.trustUpdates = [] { return gates::once(true); };
            services.requestAccess = [] {};
            services.pointer = &pointer;
            notifications.wire(services);
            return std::make_unique<GrammarPolishController>(std::move(services));
        };
    }
};

TEST(GrammarPolishIntegration, theDelayedStartRunsTheControllerAndTerminationStopsAndReleasesIt)
{
    Desktop desktop;
    GrammarPolishIntegration integration(desktop.factory());
    fdn::testing::runTask(integration.onDelayedInit());
    fdn::testing::runUntilIdle();
    ASSERT_NE(integration.controller(), nullptr);
    EXPECT_TRUE(integration.controller()->isStarted());
    EXPECT_TRUE(integration.controller()->isEnabled());
    EXPECT_TRUE(integration.controller()->isDetectionArmed());
    EXPECT_TRUE(integration.controller()->hasGlobalInputMonitors());
    ASSERT_TRUE(desktop.notifications.activation);
    ASSERT_TRUE(desktop.notifications.screenLayout);

    integration.willTerminate();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(integration.controller(), nullptr);
    EXPECT_FALSE(desktop.notifications.activation);
    EXPECT_FALSE(desktop.notifications.screenLayout);

    integration.willTerminate();
    EXPECT_EQ(integration.controller(), nullptr);
    EXPECT_EQ(desktop.built, 1);
}

TEST(GrammarPolishIntegration, terminationBeforeTheDelayedStartBuildsNothing)
{
    Desktop desktop;
    {
        GrammarPolishIntegration integration(desktop.factory());
        integration.willTerminate();
        EXPECT_EQ(integration.controller(), nullptr);
    }
    EXPECT_EQ(desktop.built, 0);
    EXPECT_FALSE(desktop.notifications.activation);
}

} // namespace
} // namespace vorela
