#include "Startup/shortcuts_integration.h"

#include "Shortcuts/shortcuts_processor.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace vorela {
namespace {

class FakeProcessor final : public ShortcutsProcessorType
{
public:
    void start() override { calls.push_back(QStringLiteral("start")); }
    void stop() override { calls.push_back(QStringLiteral("stop")); }
    void setOnSuspectedTrustLoss(std::function<void()> hook) override { onSuspectedTrustLoss = std::move(hook); }
    void setOnArmed(std::function<void()> hook) override { onArmed = std::move(hook); }

    std::vector<QString> calls;
    std::function<void()> onSuspectedTrustLoss;
    std::function<void()> onArmed;
};

class FakeTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        continuation.yield(granted);
        continuations.push_back(std::move(continuation));
        return std::move(stream);
    }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override { ++suspectedRevocations; }
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    void set(bool value)
    {
        granted = value;
        for (auto& c : continuations)
            c.yield(value);
    }

    bool granted = true;
    int suspectedRevocations = 0;
    std::vector<fdn::StreamContinuation<bool>> continuations;
};

struct ShortcutsIntegrationTest : ::testing::Test
{
    ShortcutsIntegrationTest()
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        gateStream.emplace(std::move(stream));
        gate.emplace(std::move(continuation));
        integration = std::make_shared<ShortcutsIntegration>(
            [this] {
            fdn::AsyncStream<bool> s = std::move(*gateStream);
            gateStream.reset();
            return s;
            },
            processor, trust);
        fdn::testing::runTask(integration->onDelayedInit());
    }
    ~ShortcutsIntegrationTest() override
    {
        integration->willTerminate();
        fdn::testing::runUntilIdle();
    }

    void gateIs(bool open)
    {
        gate->yield(open);
        fdn::testing::runUntilIdle();
    }

    std::shared_ptr<FakeProcessor> processor = std::make_shared<FakeProcessor>();
    std::shared_ptr<FakeTrust> trust = std::make_shared<FakeTrust>();
    std::optional<fdn::AsyncStream<bool>> gateStream;
    std::optional<fdn::StreamContinuation<bool>> gate;
    std::shared_ptr<ShortcutsIntegration> integration;
};

using Calls = std::vector<QString>;

TEST_F(ShortcutsIntegrationTest, RunsExactlyWhileTheGateIsOpenAcrossSignOutAndSignIn)
{
    gateIs(false);
    EXPECT_TRUE(processor->calls.empty());
    gateIs(true);
    gateIs(true);
    EXPECT_TRUE(integration->isRunning());
    EXPECT_EQ(processor->calls, (Calls{"start"}));
    ASSERT_TRUE(processor->onSuspectedTrustLoss);

    gateIs(false);
    EXPECT_FALSE(integration->isRunning());
    EXPECT_FALSE(processor->onSuspectedTrustLoss);
    gateIs(true);
    EXPECT_EQ(processor->calls, (Calls{"start", "stop", "start"}));

    integration->willTerminate();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(processor->calls, (Calls{"start", "stop", "start", "stop"}));
    // The subscription ended with the termination: a later opening starts nothing.
    gateIs(true);
    EXPECT_EQ(processor->calls.size(), 4U);
}

TEST_F(ShortcutsIntegrationTest, RevokedTrustStopsAndRegrantedTrustRestartsTheRunningProcessor)
{
    gateIs(true);
    trust->set(false);
    fdn::testing::runUntilIdle();
    trust->set(false);
    fdn::testing::runUntilIdle();
    trust->set(true);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(processor->calls, (Calls{"start", "stop", "stop", "start"}));

    // Once the gate closes, trust changes no longer touch the processor.
    gateIs(false);
    trust->set(false);
    trust->set(true);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(processor->calls, (Calls{"start", "stop", "stop", "start", "stop"}));
}

// Launch is ready once the gate's first opening has armed the shortcuts, at once when the gate
// starts closed, and at the latest when the application quits.
enum class AfterStart { opensAndArms, opensOnly, staysClosed, quits };
struct ReadyCase
{
    const char* name;
    AfterStart then;
    bool ready;
    friend void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }
};

class LaunchReadyTest : public ShortcutsIntegrationTest, public ::testing::WithParamInterface<ReadyCase>
{
};

TEST_P(LaunchReadyTest, WaitsForTheShortcutsToBeArmed)
{
    bool ready = false;
    auto waiting = [&]() -> QCoro::Task<void> {
        co_await integration->untilLaunchReady();
        ready = true;
    };
    const auto task = fdn::spawn(fdn::mainExecutor(), waiting);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(ready);
    switch (GetParam().then) {
    case AfterStart::opensAndArms:
        gateIs(true);
        ASSERT_TRUE(processor->onArmed);
        EXPECT_FALSE(ready);
        processor->onArmed();
        break;
    case AfterStart::opensOnly:
        gateIs(true);
        break;
    case AfterStart::staysClosed:
        gateIs(false);
        break;
    case AfterStart::quits:
        integration->willTerminate();
        break;
    }
    fdn::testing::runUntilIdle();
    EXPECT_EQ(ready, GetParam().ready);
    integration->willTerminate();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(ready);
}

INSTANTIATE_TEST_SUITE_P(AfterTheDelayedStart, LaunchReadyTest,
                         ::testing::Values(ReadyCase{"opens_and_arms", AfterStart::opensAndArms, true},
                                           ReadyCase{"opens_not_armed_yet", AfterStart::opensOnly, false},
                                           ReadyCase{"starts_closed", AfterStart::staysClosed, true},
                                           ReadyCase{"quits_first", AfterStart::quits, true}),
                         [](const ::testing::TestParamInfo<ReadyCase>& param) {
    return std::string(param.param.name);
});

TEST_F(ShortcutsIntegrationTest, SuspectedTrustLossAsksTheMonitorToProbe)
{
    gateIs(true);
    processor->onSuspectedTrustLoss();
    processor->onSuspectedTrustLoss();
    EXPECT_EQ(trust->suspectedRevocations, 2);
}

} // namespace
} // namespace vorela
