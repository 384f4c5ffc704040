#include "Composition/accessibility_gate_registrations.h"

#include "Composition/accessibility_registrations.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "PermissionAssistant/permission_assistant.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

// Yields the current answer to each new stream, then every change set here.
class ScriptedTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        continuation.yield(granted);
        continuations.push_back(continuation);
        return std::move(stream);
    }
    void requestTrust() override {}
    void recheck() override { ++rechecks; }
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    void set(bool value)
    {
        granted = value;
        for (const auto& c : continuations)
            c.yield(value);
        fdn::testing::runUntilIdle();
    }
    void finish()
    {
        for (const auto& c : continuations)
            c.finish();
        fdn::testing::runUntilIdle();
    }

    bool granted = false;
    int rechecks = 0;
    std::vector<fdn::StreamContinuation<bool>> continuations;
};

class RecordingPresenter final : public PermissionPresenting
{
public:
    void present(PermissionType permission, const QString& source) override
    {
        presented.emplace_back(permission, source);
    }
    std::vector<std::pair<PermissionType, QString>> presented;
};

struct Services
{
    Services()
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"),
                              QStringLiteral("vendor"));
        container.replace<AnalyticsService>(analyticsServiceKey, [this](fdn::ServiceContainer&) {
            resolved << analyticsServiceKey.name;
            return analytics;
        });
        container.replace<AccessibilityKit::AccessibilityTrust>(accessibilityMonitorKey,
                                                                [this](fdn::ServiceContainer&) {
            resolved << accessibilityMonitorKey.name;
            return trust;
        });
        container.replace<PermissionPresenting>(permissionPresenterKey, [this](fdn::ServiceContainer&) {
            resolved << permissionPresenterKey.name;
            return presenter;
        });
    }

    // The gate's task follows the monitor's stream for as long as it lasts: end it, or the task
    // keeps the monitor and the gate.
    ~Services() { trust->finish(); }

    fdn::ServiceContainer container;
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<ScriptedTrust> trust = std::make_shared<ScriptedTrust>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    QStringList resolved;
};

TEST(AccessibilityGateRegistrations, ResolvesItsServicesInOrderAndKeepsOneGate)
{
    Services s;
    const auto gate = s.container.resolve(accessibilityPermissionGateKey);
    EXPECT_EQ(gate, s.container.resolve(accessibilityPermissionGateKey));
    EXPECT_EQ(s.resolved,
              (QStringList{QStringLiteral("analyticsService"), QStringLiteral("accessibilityMonitor"),
                           QStringLiteral("permissionPresenter")}));
}

TEST(AccessibilityGateRegistrations, TheGateReportsItsEventsAndAsksThePresenterFromTheHomeModal)
{
    Services s;
    const auto gate = s.container.resolve(accessibilityPermissionGateKey);
    fdn::testing::runUntilIdle();

    gate->reevaluate();
    EXPECT_EQ(s.trust->rechecks, 1);
    EXPECT_TRUE(gate->isPresented());
    gate->requestGrant();
    ASSERT_EQ(s.presenter->presented.size(), 1u);
    EXPECT_EQ(s.presenter->presented[0], std::make_pair(PermissionType::accessibility, QStringLiteral("home_modal")));

    s.trust->set(true);
    EXPECT_FALSE(gate->isPresented());
    s.trust->set(true);

    EXPECT_EQ(s.backend->names(),
              (QStringList{QStringLiteral("Permission Modal Shown"), QStringLiteral("Permission Modal Grant Clicked"),
                           QStringLiteral("Permission Modal Granted")}));
    for (std::size_t i = 0; i < s.backend->events.size(); ++i)
        EXPECT_EQ(s.backend->text(i, QStringLiteral("permission")), QStringLiteral("accessibility"));
}

struct LossCase
{
    const char* name;
    bool mainWindowShown;
    bool presentedAfterLoss;
};

class AccessUpdatesOnLoss : public ::testing::TestWithParam<LossCase>
{
};

TEST_P(AccessUpdatesOnLoss, ReachTheGateAndReevaluateOnlyWhileTheMainWindowIsShown)
{
    const LossCase& c = GetParam();
    auto trust = std::make_shared<ScriptedTrust>();
    trust->granted = true;
    std::vector<AccessibilityPermissionEvent> events;
    auto gate = std::make_shared<AccessibilityPermissionGate>(
        [trust] { return trust->accessGranted(); }, [trust] { trust->recheck(); }, [] {},
        [&events](AccessibilityPermissionEvent event) { events.push_back(event); });
    int windowLookups = 0;
    auto task = followAccessUpdates(trust, gate, [&] {
        ++windowLookups;
        return c.mainWindowShown;
    });
    fdn::testing::runUntilIdle();
    EXPECT_EQ(windowLookups, 0);

    trust->set(false);
    EXPECT_EQ(windowLookups, 1);
    EXPECT_EQ(gate->isPresented(), c.presentedAfterLoss);
    EXPECT_EQ(trust->rechecks, c.mainWindowShown ? 1 : 0);

    trust->set(true);
    EXPECT_FALSE(gate->isPresented());
    EXPECT_EQ(windowLookups, 1);
    EXPECT_EQ(events.empty(), !c.presentedAfterLoss);

    trust->finish();
    EXPECT_TRUE(task.isFinished());
}

INSTANTIATE_TEST_SUITE_P(Table, AccessUpdatesOnLoss,
                         ::testing::Values(LossCase{"mainWindowShown", true, true},
                                           LossCase{"noMainWindow", false, false}),
                         [](const ::testing::TestParamInfo<LossCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
