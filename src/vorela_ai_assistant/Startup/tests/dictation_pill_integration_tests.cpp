// The pill plug-in follows the sign-in and onboarding gate: the pill service observes exactly while
// the gate is open, and termination stops it whatever the gate said.
#include "Startup/dictation_pill_integration.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vorela
