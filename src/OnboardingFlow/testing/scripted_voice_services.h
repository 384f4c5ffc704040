#pragma once
// Voice-step services for tests: a stored speed, a scripted voice list (as it stands when asked,
// optionally answered after a wait on the default clock) whose changes a test announces, and a
// sample player that records every request and feeds every subscriber the states and levels a
// test pushes.

#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace OnboardingFlow::testing {

class ScriptedSpeedService final : public OnboardingSpeedService
{
public:
    QCoro::Task<float> loadSpeed() override
    {
        ++loads;
        co_return stored;
    }
    QCoro::Task<void> saveSpeed(float factor) override
    {
        saved.push_back(factor);
        co_return;
    }

    float stored = 1.0f;
    int loads = 0;
    std::vector<float> saved;
};

class ScriptedVoiceService final : public OnboardingVoiceService
{
public:
    ScriptedVoiceService() = default;
    explicit ScriptedVoiceService(fdn::Clock& clock) : clock(&clock) {}

    QCoro::Task<QList<OnboardingVoice>> recommendedVoices() override
    {
        ++recommendedCalls;
        // The list as it stands when asked; a copy, as co_return moves from what it is given.
        QList<OnboardingVoice> answer = recommended;
        if (answerDelay.count() > 0)
            co_await clock->sleep(answerDelay);
        co_return answer;
    }
    QCoro::Task<OnboardingVoice> voicesForSetup() override
    {
        ++setupCalls;
        OnboardingVoice answer = setupVoice;
        co_return answer;
    }

    fdn::AsyncStream<std::monostate> voicesChanged() override
    {
        auto pair = fdn::makeStream<std::monostate>();
        changeFeeds.push_back(pair.continuation);
        return std::move(pair.stream);
    }
    // `recommended` now answers otherwise: every follower hears of it.
    void announceChange()
    {
        for (const auto& feed : changeFeeds)
            feed.yield(std::monostate{});
    }

    QList<OnboardingVoice> recommended;
    OnboardingVoice setupVoice;
    std::vector<fdn::StreamContinuation<std::monostate>> changeFeeds;
    std::chrono::milliseconds answerDelay{0};
    // The test's FakeClock wherever the delay matters.
    fdn::Clock* clock = &fdn::defaultClock();
    int recommendedCalls = 0;
    int setupCalls = 0;
};

class RecordingVoicePreviewService final : public OnboardingVoicePreviewService
{
public:
    RecordingVoicePreviewService() = default;
    explicit RecordingVoicePreviewService(fdn::Clock& clock) : clock(&clock) {}

    struct PlayRequest
    {
        QString voiceID;
        // None: at the service's current rate.
        std::optional<float> rate;
        // On the default clock.
        fdn::UptimeInstant at;
    };

    fdn::AsyncStream<VoicePreviewPlayback> playbackStates() override
    {
        auto pair = fdn::makeStream<VoicePreviewPlayback>();
        stateFeeds.push_back(pair.continuation);
        return std::move(pair.stream);
    }
    fdn::AsyncStream<float> audioLevels() override
    {
        auto pair = fdn::makeStream<float>();
        levelFeeds.push_back(pair.continuation);
        return std::move(pair.stream);
    }
    QCoro::Task<void> playAtCurrentRate(OnboardingVoice voice) override
    {
        plays.push_back({voice.id, std::nullopt, clock->uptimeNow()});
        co_return;
    }
    QCoro::Task<void> play(OnboardingVoice voice, float rate) override
    {
        plays.push_back({voice.id, rate, clock->uptimeNow()});
        co_return;
    }
    void stop() override { ++stops; }

    void pushState(const QString& voiceID, VoicePreviewPlaybackState state)
    {
        for (const auto& feed : stateFeeds)
            feed.yield(VoicePreviewPlayback{voiceID, state});
    }
    void pushLevel(float level)
    {
        for (const auto& feed : levelFeeds)
            feed.yield(level);
    }

    std::vector<PlayRequest> plays;
    int stops = 0;
    std::vector<fdn::StreamContinuation<VoicePreviewPlayback>> stateFeeds;
    std::vector<fdn::StreamContinuation<float>> levelFeeds;
    // The test's FakeClock wherever the times of the plays matter.
    fdn::Clock* clock = &fdn::defaultClock();
};

} // namespace OnboardingFlow::testing
