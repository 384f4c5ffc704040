#pragma once
// The voice steps' samples through the listening page's preview player: fetched over http(s)
// into memory (30 s, 10 MiB at most), unwrapped when the server sends them inside a
// length-prefixed envelope, played at the asked rate. Every subscriber hears each voice's
// loading, playing, failed and idle, and the output level (0 at -60 dBFS and below, 1 at 0 dBFS)
// about every 1/30 s while a sample plays. Main thread.

#include "OnboardingFlow/onboarding_services.h"

#include "TextToSpeechFlow/voice_preview_player.h"

#include "Foundation/log.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>

namespace vorela {

class AppOnboardingVoicePreviewService final : public OnboardingFlow::OnboardingVoicePreviewService
{
public:
    static constexpr std::chrono::seconds fetchTimeout{30};

    // `environment.fetch` unset: the player's network fetch with the time-out above. Either way
    // only http(s) addresses are fetched.
    explicit AppOnboardingVoicePreviewService(TextToSpeechFlow::VoicePreviewPlayer::Environment environment = {});
    ~AppOnboardingVoicePreviewService() override;
    AppOnboardingVoicePreviewService(const AppOnboardingVoicePreviewService&) = delete;
    AppOnboardingVoicePreviewService& operator=(const AppOnboardingVoicePreviewService&) = delete;

    fdn::AsyncStream<OnboardingFlow::VoicePreviewPlayback> playbackStates() override;
    fdn::AsyncStream<float> audioLevels() override;
    QCoro::Task<void> playAtCurrentRate(OnboardingFlow::OnboardingVoice voice) override;
    QCoro::Task<void> play(OnboardingFlow::OnboardingVoice voice, float rate) override;
    void stop() override;

    // The audio inside a length-prefixed envelope (a message whose first field holds the bytes);
    // anything that already starts like audio, or is no such envelope, unchanged.
    static QByteArray unwrapAudioPayload(const QByteArray& bytes);
    // The meter's level for a power in dBFS.
    static float level(float decibels);

private:
    void send(const QString& voiceID, OnboardingFlow::VoicePreviewPlaybackState state);
    void followPlayer();

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.AppOnboardingVoicePreviewService")};
    std::unique_ptr<TextToSpeechFlow::VoicePreviewPlayer> m_player;
    std::optional<QString> m_currentVoiceID;
    float m_currentRate = 1.0F;
    fdn::Broadcaster<OnboardingFlow::VoicePreviewPlayback> m_states;
    fdn::Broadcaster<float> m_levels;
};

} // namespace vorela
