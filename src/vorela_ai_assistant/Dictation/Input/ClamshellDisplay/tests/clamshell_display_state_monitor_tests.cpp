// The monitor's reading of the lid and the outputs, its stream (the current state at once, each
// change once, every trigger read) and its teardown.
#include "Dictation/Input/ClamshellDisplay/clamshell_display_state_monitor.h"

#include "Platform/Displays/fake_display_outputs.h"
#include "Platform/Power/fake_lid_power.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

using Platform::DisplayOutput;
using Platform::LidPowerState;

const std::optional<bool> unknown;
const DisplayOutput panelOn{QStringLiteral("eDP-1"), true, true};
const DisplayOutput panelDark{QStringLiteral("eDP-1"), true, false};
const DisplayOutput monitorOn{QStringLiteral("HDMI-A-1"), true, true};
const DisplayOutput monitorUnplugged{QStringLiteral("DP-2"), false, false};
const LidPowerState openLid{true, true, false, true};
const LidPowerState closedLidSleeps{true, true, true, true};
const LidPowerState closedLidStaysAwake{true, true, true, false};

TEST(ClamshellDisplayTopology, IsReadFromTheOutputsAndTheLid)
{
    const struct
    {
        const char* name;
        LidPowerState lid;
        std::vector<DisplayOutput> outputs;
        ClamshellDisplayTopology expected;
        bool clamshellMode;
    } cases[] = {
        {"nothing known", {}, {}, {false, false, unknown, unknown, unknown}, false},
        {"laptop alone, lid open", openLid, {panelOn}, {true, false, true, false, true}, false},
        {"docked, lid closed, stays awake",
         closedLidStaysAwake,
         {panelDark, monitorOn},
         {true, true, true, true, false},
         true},
        {"docked, lid closed, sleeps", closedLidSleeps, {panelDark, monitorOn}, {true, true, true, true, true}, false},
        {"lid open beside a monitor", openLid, {panelOn, monitorOn}, {true, true, true, false, true}, false},
        {"desktop with a monitor: no lid",
         {true, false, false, false},
         {monitorOn},
         {false, true, false, unknown, unknown},
         false},
        {"no power service: by the panel alone",
         {false, unknown, unknown, true},
         {monitorOn},
         {false, true, unknown, unknown, unknown},
         true},
        {"lid presence untold: nothing of the lid",
         {true, unknown, true, false},
         {monitorOn},
         {false, true, unknown, unknown, unknown},
         true},
        {"an unplugged output is neither",
         openLid,
         {panelOn, monitorUnplugged},
         {true, false, true, false, true},
         false},
        {"an outside output without picture is not active",
         closedLidStaysAwake,
         {panelOn, DisplayOutput{QStringLiteral("DP-1"), true, false}},
         {true, false, true, true, false},
         false},
    };
    for (const auto& c : cases) {
        const ClamshellDisplayTopology topology = clamshellDisplayTopology(c.lid, c.outputs);
        EXPECT_EQ(topology, c.expected) << c.name;
        EXPECT_EQ(topology.isClamshellModeActive(), c.clamshellMode) << c.name;
    }
}

struct Sources
{
    std::shared_ptr<Platform::FakeLidPower> lid = std::make_shared<Platform::FakeLidPower>();
    std::shared_ptr<Platform::FakeDisplayOutputs> displays = std::make_shared<Platform::FakeDisplayOutputs>();
    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();

    std::unique_ptr<ClamshellDisplayStateMonitor> monitor()
    {
        return std::make_unique<ClamshellDisplayStateMonitor>(lid, displays, workspace);
    }
};

QCoro::Task<std::optional<ClamshellDisplayTopology>> nextOf(fdn::AsyncStream<ClamshellDisplayTopology>& stream)
{
    co_return co_await stream.next();
}

// Up to `atMost` values, fewer when the stream ends first.
std::vector<ClamshellDisplayTopology> drain(fdn::AsyncStream<ClamshellDisplayTopology>& stream, std::size_t atMost)
{
    std::vector<ClamshellDisplayTopology> seen;
    while (seen.size() < atMost) {
        auto next = fdn::testing::runTask(nextOf(stream));
        if (!next)
            break;
        seen.push_back(*next);
    }
    return seen;
}

TEST(ClamshellDisplayStateMonitor, ASubscriberGetsTheStateAtOnceThenEachChangeOnce)
{
    fdn::FakeClock clock; // nothing here sleeps: runs only drain posted work
    Sources sources;
    sources.lid->setState(openLid);
    sources.displays->setOutputs({panelOn});
    auto monitor = sources.monitor();
    const ClamshellDisplayTopology alone = clamshellDisplayTopology(openLid, {panelOn});
    EXPECT_EQ(monitor->topology(), alone) << "read at creation";

    auto updates = monitor->topologyUpdates();
    EXPECT_EQ(drain(updates, 1), std::vector<ClamshellDisplayTopology>{alone}) << "nothing changed, still sent";

    // Docking: the monitor comes, then the lid closes; each notice is read on the main thread.
    sources.displays->setOutputs({panelOn, monitorOn});
    fdn::testing::runUntilIdle(clock);
    sources.lid->setState(closedLidStaysAwake);
    sources.displays->setOutputs({panelDark, monitorOn});
    fdn::testing::runUntilIdle(clock);
    const ClamshellDisplayTopology docked = clamshellDisplayTopology(closedLidStaysAwake, {panelDark, monitorOn});
    EXPECT_EQ(monitor->topology(), docked);
    // A notice that changes nothing sends nothing; neither does a second refresh, nor a change
    // undone before it was read.
    sources.displays->setOutputs({panelDark, monitorOn});
    fdn::testing::runUntilIdle(clock);
    monitor->refresh();
    sources.lid->setState(openLid);
    sources.lid->setState(closedLidStaysAwake);
    fdn::testing::runUntilIdle(clock);
    auto later = monitor->topologyUpdates();

    monitor.reset();
    EXPECT_EQ(drain(updates, 5),
              (std::vector<ClamshellDisplayTopology>{clamshellDisplayTopology(openLid, {panelOn, monitorOn}), docked}));
    EXPECT_EQ(drain(later, 5), std::vector<ClamshellDisplayTopology>{docked});
}

TEST(ClamshellDisplayStateMonitor, SleepWakeAndScreenNoticesReadTheOutputsAgain)
{
    fdn::FakeClock clock; // nothing here sleeps: runs only drain posted work
    const std::vector<std::pair<const char*, Platform::WorkspaceNotification>> notices{
        {"screens woke", Platform::WorkspaceNotification::screensDidWake},
        {"screens slept", Platform::WorkspaceNotification::screensDidSleep},
        {"machine woke", Platform::WorkspaceNotification::didWake},
    };
    for (const auto& [name, notice] : notices) {
        Sources sources;
        sources.displays->setOutputs({panelOn});
        const auto monitor = sources.monitor();
        // The server's notice of the new monitor was missed.
        sources.displays->setOutputsUnannounced({panelOn, monitorOn});
        fdn::testing::runUntilIdle(clock);
        EXPECT_FALSE(monitor->topology().hasExternalDisplayActive) << name;
        sources.workspace->post(notice);
        fdn::testing::runUntilIdle(clock);
        EXPECT_TRUE(monitor->topology().hasExternalDisplayActive) << name;
    }
    // Going to sleep is no trigger.
    Sources sources;
    const auto monitor = sources.monitor();
    sources.displays->setOutputsUnannounced({monitorOn});
    sources.workspace->post(Platform::WorkspaceNotification::willSleep);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(monitor->topology().hasExternalDisplayActive);
}

TEST(ClamshellDisplayStateMonitor, AnEndedStreamIsDroppedAndTeardownEndsTheRest)
{
    fdn::FakeClock clock; // nothing here sleeps: runs only drain posted work
    Sources sources;
    auto monitor = sources.monitor();
    auto kept = monitor->topologyUpdates();
    {
        auto dropped = monitor->topologyUpdates();
        EXPECT_EQ(monitor->subscriberCount(), 2u);
    }
    EXPECT_EQ(monitor->subscriberCount(), 1u);
    sources.displays->setOutputs({monitorOn});
    fdn::testing::runUntilIdle(clock);
    monitor.reset();
    const auto seen = drain(kept, 3);
    ASSERT_EQ(seen.size(), 2u) << "the first state and the change, then the end";
    EXPECT_TRUE(seen.back().hasExternalDisplayActive);
    // The monitor let go of its sources: their notices after it went must not call into it.
    sources.displays->setOutputs({panelOn});
    sources.workspace->post(Platform::WorkspaceNotification::didWake);
    fdn::testing::runUntilIdle(clock);
}

} // namespace
} // namespace vorela
