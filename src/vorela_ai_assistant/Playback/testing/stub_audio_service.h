#pragma once
// The playback service at rest: idle, no streams, every command ignored. A test derives from it
// and overrides only what it scripts or records.

#include "Playback/audio_service.h"

namespace vorela::playback::testing {

class StubAudioService : public AudioServiceProtocol
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return {}; }
    fdn::AsyncStream<float> speedPublisher() override { return {}; }
    fdn::AsyncStream<QString> voiceIdPublisher() override { return {}; }
    fdn::AsyncStream<qint64> wordIndexPublisher() override { return {}; }
    fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() override { return {}; }
    fdn::AsyncStream<std::monostate> cancellationPublisher() override { return {}; }
    fdn::AsyncStream<TTSRoutingState> routingStatePublisher() override { return {}; }
    fdn::AsyncStream<TTSRoutingReason> fallbackRecoveryPublisher() override { return {}; }
    fdn::AsyncStream<std::monostate> fallbackUserResetPublisher() override { return {}; }
    fdn::AsyncStream<std::exception_ptr> playbackFailedPublisher() override { return {}; }
    AudioState state() const override { return AudioState::idle; }
    VoiceRef currentVoice() const override { return nullptr; }
    float currentRate() const override { return 1.0f; }
    QString formattedPlaybackTime() const override { return {}; }
    std::optional<QString> currentFullText() const override { return std::nullopt; }
    std::optional<QUuid> currentTextPlaybackSessionId() const override { return std::nullopt; }
    QStringList currentWords() const override { return {}; }
    std::optional<qint64> currentWordIndex() const override { return std::nullopt; }
    std::optional<WordRange> currentWordRange() const override { return std::nullopt; }
    qint64 currentSpokenOffset() const override { return 0; }
    SynthesisMode synthesisMode() const override { return SynthesisMode::networkRequest; }
    void setSynthesisMode(SynthesisMode) override {}
    void modifySynthesisMode(const std::function<void(SynthesisMode&)>&) override {}
    TTSRoutingState routingState() const override { return {TTSEngine::vorelaCloud, SynthesisMode::networkRequest}; }
    bool isNetworkConnected() const override { return true; }
    void play(const QString&, std::optional<TTSPlaybackTelemetryContext>) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void skipToNextSentence() override {}
    void skipToPreviousSentence() override {}
    void setVoice(VoiceRef) override {}
    void setVoice(VoiceRef, SynthesisMode) override {}
    void setRate(float) override {}
    void clearCurrentTextIfMatches(const QString&) override {}
};

} // namespace vorela::playback::testing
