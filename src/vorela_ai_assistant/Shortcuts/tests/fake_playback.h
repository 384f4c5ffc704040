#pragma once
// The read-aloud interactor and the playback service as the shortcut handlers see them: calls
// are counted, the playback state is set by the test.

#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"

#include "Foundation/stream.h"

#include <QStringList>

#include <vector>

namespace vorela::shortcuts_testing {

class FakeInteractor final : public readaloud::HeadlessInteracting
{
public:
    bool isPlaybackSuspended() const override { return false; }
    void setPlaybackSuspended(bool) override {}
    void playSelection() override { calls.push_back(QStringLiteral("playSelection")); }
    void playScreenshot() override { calls.push_back(QStringLiteral("playScreenshot")); }
    void togglePlayback() override { calls.push_back(QStringLiteral("togglePlayback")); }
    void onMenuBarPlayPauseCommand(bool, bool) override {}
    void stopPlayback() override {}
    void changeSpeed(float) override {}
    void increaseSpeed() override { calls.push_back(QStringLiteral("increaseSpeed")); }
    void decreaseSpeed() override { calls.push_back(QStringLiteral("decreaseSpeed")); }
    void changeVoice(playback::VoiceRef) override {}

    QStringList calls;
};

class FakeAudioService final : public playback::AudioServiceProtocol
{
public:
    fdn::AsyncStream<playback::AudioState> statePublisher() override { return states.subscribe(stateValue); }
    fdn::AsyncStream<float> speedPublisher() override { return {}; }
    fdn::AsyncStream<QString> voiceIdPublisher() override { return {}; }
    fdn::AsyncStream<qint64> wordIndexPublisher() override { return {}; }
    fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() override { return {}; }
    fdn::AsyncStream<std::monostate> cancellationPublisher() override { return {}; }
    fdn::AsyncStream<playback::TTSRoutingState> routingStatePublisher() override { return {}; }
    fdn::AsyncStream<playback::TTSRoutingReason> fallbackRecoveryPublisher() override { return {}; }
    fdn::AsyncStream<std::monostate> fallbackUserResetPublisher() override { return {}; }
    fdn::AsyncStream<std::monostate> playbackFailedPublisher() override { return {}; }
    playback::AudioState state() const override { return stateValue; }
    speech::VoiceRef currentVoice() const override { return nullptr; }
    float currentRate() const override { return 1.0f; }
    QString formattedPlaybackTime() const override { return {}; }
    std::optional<QString> currentFullText() const override { return std::nullopt; }
    std::optional<QUuid> currentTextPlaybackSessionId() const override { return std::nullopt; }
    QStringList currentWords() const override { return {}; }
    std::optional<qint64> currentWordIndex() const override { return std::nullopt; }
    std::optional<playback::WordRange> currentWordRange() const override { return std::nullopt; }
    qint64 currentSpokenOffset() const override { return 0; }
    playback::SynthesisMode synthesisMode() const override { return playback::SynthesisMode::networkRequest; }
    void setSynthesisMode(playback::SynthesisMode) override {}
    void modifySynthesisMode(const std::function<void(playback::SynthesisMode&)>&) override {}
    playback::TTSRoutingState routingState() const override
    {
        return {playback::TTSEngine::vorelaCloud, playback::SynthesisMode::networkRequest};
    }
    bool isNetworkConnected() const override { return true; }
    void play(const QString&, std::optional<playback::TTSPlaybackTelemetryContext>) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void skipToNextSentence() override { calls.push_back(QStringLiteral("skipForward")); }
    void skipToPreviousSentence() override { calls.push_back(QStringLiteral("skipBackward")); }
    void setVoice(speech::VoiceRef) override {}
    void setVoice(speech::VoiceRef, playback::SynthesisMode) override {}
    void setRate(float) override {}
    void clearCurrentTextIfMatches(const QString&) override {}

    // Repeats are dropped, as the service's stream does.
    void changeState(playback::AudioState next)
    {
        if (next == stateValue)
            return;
        stateValue = next;
        states.send(next);
    }

    playback::AudioState stateValue = playback::AudioState::idle;
    fdn::Broadcaster<playback::AudioState> states;
    QStringList calls;
};

} // namespace vorela::shortcuts_testing
