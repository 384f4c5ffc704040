#pragma once
// A scripted dictation service for the demo screens (its shortcut service is
// `ScriptedShortcutService`): tests push states and levels into the latest stream, decide what a
// stop returns and how long it takes on the default clock, and read back every call.

#include "OnboardingFlow/Screens/dictation_demo_step.h"
#include "OnboardingFlow/onboarding_services.h"
#include "OnboardingFlow/testing/scripted_shortcut_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "ShortcutsKit/key_combo.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace OnboardingFlow::testing {

class ScriptedDictationService final : public OnboardingDictationService
{
public:
    ScriptedDictationService() = default;
    explicit ScriptedDictationService(fdn::Clock& clock) : clock(&clock) {}

    fdn::AsyncStream<OnboardingDictationState> states() override
    {
        if (stateContinuation)
            stateContinuation->finish();
        auto [stream, continuation] = fdn::makeStream<OnboardingDictationState>();
        stateContinuation = continuation;
        ++stateReads;
        return std::move(stream);
    }
    fdn::AsyncStream<float> audioLevels() override
    {
        if (levelContinuation)
            levelContinuation->finish();
        auto [stream, continuation] = fdn::makeStream<float>();
        levelContinuation = continuation;
        return std::move(stream);
    }
    QCoro::Task<void> startDictation(QString demoApplicationName) override
    {
        startedApplications.push_back(demoApplicationName);
        co_return;
    }
    QCoro::Task<QString> stopDictation() override
    {
        ++stops;
        QString text = stopText;
        if (stopDuration > fdn::Duration::zero())
            co_await clock->sleep(stopDuration);
        co_return text;
    }
    void cancelDictation() override { ++cancels; }

    void send(OnboardingDictationState state) const { stateContinuation->yield(std::move(state)); }
    void sendLevel(float level) const { levelContinuation->yield(level); }

    std::optional<fdn::StreamContinuation<OnboardingDictationState>> stateContinuation;
    std::optional<fdn::StreamContinuation<float>> levelContinuation;
    std::vector<QString> startedApplications;
    QString stopText;
    fdn::Duration stopDuration{};
    // The test's FakeClock wherever the delay matters.
    fdn::Clock* clock = &fdn::defaultClock();
    int stops = 0;
    int cancels = 0;
    int stateReads = 0;
};

// A shortcut service whose dictation shortcut is the fn key held, as the demo's stand-in has it.
inline std::shared_ptr<ScriptedShortcutService> makeDictationDemoShortcutService(fdn::Clock& clock)
{
    auto service = std::make_shared<ScriptedShortcutService>();
    service->clock = &clock;
    service->current = {ShortcutsKit::ShortcutActivationType::hold,
                        ShortcutsKit::KeyCombo::make(ScriptedShortcutService::fnKeyCode, 0),
                        false,
                        {ShortcutsKit::ShortcutActivationType::hold}};
    service->fallback = service->current;
    return service;
}

// Through the introduction and both windows with the continue action, past each cooldown.
inline void skipThroughDictationDemo(OnboardingDictationDemoNodeViewModel& demo, fdn::FakeClock& clock)
{
    for (int press = 0; press < 3; ++press) {
        clock.advance(std::chrono::seconds(1));
        demo.advance();
        fdn::testing::runUntilIdle(clock);
    }
}

} // namespace OnboardingFlow::testing
