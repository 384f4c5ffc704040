#pragma once
// Scripted dictation and shortcut services for the demo screens: tests push states, levels and
// shortcut events into the latest stream, decide what a stop returns and how long it takes on the
// default clock, and read back every call.

#include "OnboardingFlow/Screens/dictation_demo_step.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "ShortcutsKit/key_combo.h"

#include <QUuid>

#include <optional>
#include <vector>

namespace OnboardingFlow::testing {

class ScriptedDictationService final : public OnboardingDictationService
{
public:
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
            co_await fdn::defaultClock().sleep(stopDuration);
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
    int stops = 0;
    int cancels = 0;
    int stateReads = 0;
};

class ScriptedShortcutService final : public OnboardingShortcutService
{
public:
    static constexpr int fnKeyCode = 63;

    QCoro::Task<ShortcutsKit::ShortcutSetting> currentDictationShortcut() override
    {
        co_return ShortcutsKit::ShortcutSetting(dictationSetting);
    }
    ShortcutsKit::ShortcutSetting defaultDictationShortcut() override { return dictationSetting; }
    QCoro::Task<std::optional<DictationShortcutAdvisory>> applyDictationShortcut(ShortcutsKit::ShortcutSetting) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentListeningShortcut() override { co_return {}; }
    ShortcutsKit::ShortcutSetting defaultListeningShortcut() override { return {}; }
    QCoro::Task<std::optional<ListeningShortcutAdvisory>> applyListeningShortcut(ShortcutsKit::ShortcutSetting) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentScreenshotShortcut() override { co_return {}; }
    ShortcutsKit::ShortcutSetting defaultScreenshotShortcut() override { return {}; }
    QCoro::Task<std::optional<ScreenshotShortcutAdvisory>> applyScreenshotShortcut(
        ShortcutsKit::ShortcutSetting) override
    {
        co_return std::nullopt;
    }
    fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events() override
    {
        auto [stream, continuation] = fdn::makeStream<ShortcutsKit::ShortcutEvent>();
        eventContinuations.push_back(continuation);
        return std::move(stream);
    }
    void startListening() override { ++starts; }
    void stopListening() override { ++stopsListening; }
    void setRecordingActive(bool active) override { recordingActive.push_back(active); }

    // To every stream still open.
    void send(int keyCode, int modifiers, ShortcutsKit::ShortcutAction action) const
    {
        const ShortcutsKit::ShortcutEvent event(
            QUuid::createUuid(),
            ShortcutsKit::ShortcutIdentifier{QStringLiteral("dictation"), keyCode, modifiers, false}, action,
            ShortcutsKit::ShortcutDeliverySource::eventTap, fdn::defaultClock().wallNow(), std::nullopt, std::nullopt,
            {});
        for (const auto& continuation : eventContinuations)
            continuation.yield(event);
    }
    void sendDictation(ShortcutsKit::ShortcutAction action) const { send(fnKeyCode, 0, action); }

    ShortcutsKit::ShortcutSetting dictationSetting{ShortcutsKit::ShortcutActivationType::hold,
                                                   ShortcutsKit::KeyCombo::make(fnKeyCode, 0),
                                                   false,
                                                   {ShortcutsKit::ShortcutActivationType::hold}};
    std::vector<fdn::StreamContinuation<ShortcutsKit::ShortcutEvent>> eventContinuations;
    std::vector<bool> recordingActive;
    int starts = 0;
    int stopsListening = 0;
};

// Through the introduction and both windows with the continue action, past each cooldown.
inline void skipThroughDictationDemo(OnboardingDictationDemoNodeViewModel& demo, fdn::FakeClock& clock)
{
    for (int press = 0; press < 3; ++press) {
        clock.advance(std::chrono::seconds(1));
        demo.advance();
        fdn::testing::runUntilIdle();
    }
}

} // namespace OnboardingFlow::testing
