// The pill plug-in follows the sign-in and onboarding gate: the pill service observes exactly while
// the gate is open, and termination stops it whatever the gate said.
#include "Startup/dictation_pill_integration.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vorela {
namespace {

class RecordingPillService final : public DictationPillServiceProtocol
{
public:
    QStringList calls;

    void startObserving() override { calls << QStringLiteral("start"); }
    void stopObserving() override { calls << QStringLiteral("stop"); }
    void setOnboardingHostActive(bool) override {}
    void setEducationMode(bool) override {}
    void setPillModeOverride(std::optional<DictationFlow::DictationPillMode>) override {}
    fdn::AsyncStream<std::optional<PillPlacement>> placementUpdates() override { return {}; }
};

TEST(DictationPillIntegration, ObservesWhileTheGateIsOpenAndStopsAtTermination)
{
    auto [stream, gate] = fdn::makeStream<bool>();
    std::optional<fdn::AsyncStream<bool>> gateStream(std::move(stream));
    auto service = std::make_shared<RecordingPillService>();
    auto integration = std::make_shared<DictationPillIntegration>(
        [&] {
        fdn::AsyncStream<bool> s = std::move(*gateStream);
        gateStream.reset();
        return s;
        },
        service);
    fdn::testing::runTask(integration->onDelayedInit());
    for (bool open : {false, true, false, true}) {
        gate.yield(open);
        fdn::testing::runUntilIdle();
    }
    EXPECT_EQ(service->calls, (QStringList{"stop", "start", "stop", "start"}));

    integration->willTerminate();
    gate.yield(true);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(service->calls.last(), QStringLiteral("stop")) << "a later opening starts nothing";
}

// The first start waits for the turn it was given; the gate's later changes apply at once, and a
// close before the turn comes leaves the pill unstarted.
TEST(DictationPillIntegration, TheFirstStartWaitsForItsTurn)
{
    struct Case
    {
        std::vector<bool> beforeTheTurn;
        QStringList callsBeforeTheTurn;
        QStringList callsAtTheTurn;
    };
    const std::vector<Case> cases{
        {{true}, {}, {"start"}},
        {{true, true}, {}, {"start"}},
        {{true, false}, {"stop"}, {"stop"}},
        {{true, false, true}, {"stop"}, {"stop", "start"}},
    };
    for (const Case& c : cases) {
        auto [stream, gate] = fdn::makeStream<bool>();
        std::optional<fdn::AsyncStream<bool>> gateStream(std::move(stream));
        auto service = std::make_shared<RecordingPillService>();
        std::vector<std::function<void()>> due;
        auto integration = std::make_shared<DictationPillIntegration>(
            [&] {
            fdn::AsyncStream<bool> s = std::move(*gateStream);
            gateStream.reset();
            return s;
            },
            service, [&due](std::function<void()> start) { due.push_back(std::move(start)); });
        fdn::testing::runTask(integration->onDelayedInit());
        for (bool open : c.beforeTheTurn) {
            gate.yield(open);
            fdn::testing::runUntilIdle();
        }
        EXPECT_EQ(service->calls, c.callsBeforeTheTurn);
        ASSERT_EQ(due.size(), 1u) << "one turn is asked for";
        due.front()();
        EXPECT_EQ(service->calls, c.callsAtTheTurn);

        gate.yield(false);
        fdn::testing::runUntilIdle();
        gate.yield(true);
        fdn::testing::runUntilIdle();
        EXPECT_EQ(service->calls.mid(c.callsAtTheTurn.size()), (QStringList{"stop", "start"}))
            << "after the turn the gate applies at once";
        EXPECT_EQ(due.size(), 1u);
        integration->willTerminate();
    }
}

// A turn that comes after termination starts nothing.
TEST(DictationPillIntegration, ATurnAfterTerminationStartsNothing)
{
    auto [stream, gate] = fdn::makeStream<bool>();
    std::optional<fdn::AsyncStream<bool>> gateStream(std::move(stream));
    auto service = std::make_shared<RecordingPillService>();
    std::function<void()> due;
    auto integration = std::make_shared<DictationPillIntegration>(
        [&] {
        fdn::AsyncStream<bool> s = std::move(*gateStream);
        gateStream.reset();
        return s;
        },
        service, [&due](std::function<void()> start) { due = std::move(start); });
    fdn::testing::runTask(integration->onDelayedInit());
    gate.yield(true);
    fdn::testing::runUntilIdle();
    integration->willTerminate();
    ASSERT_TRUE(due);
    due();
    EXPECT_EQ(service->calls, (QStringList{"stop"}));
}

} // namespace
} // namespace vorela
