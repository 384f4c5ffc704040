#include "Onboarding/Adapters/app_onboarding_voice_preview_service.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace vorela {

using OnboardingFlow::OnboardingVoice;
using OnboardingFlow::VoicePreviewPlaybackState;
using TextToSpeechFlow::VoicePreviewPlayer;

namespace {

bool startsLikeAudio(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return false;
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    return bytes.startsWith("ID3") || (byte(0) == 0xFF && byte(1) >= 0xE0) || bytes.startsWith("RIF")
        || bytes.startsWith("fLa") || bytes.startsWith("Ogg");
}

VoicePreviewPlayer::Fetch onlyWebSamples(VoicePreviewPlayer::Fetch fetch)
{
    return [fetch = std::move(fetch)](QUrl url, std::stop_token stop) -> QCoro::Task<QByteArray> {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            throw std::runtime_error("unsupported sample address: " + url.scheme().toStdString());
        const QByteArray body = co_await fetch(std::move(url), std::move(stop));
        co_return AppOnboardingVoicePreviewService::unwrapAudioPayload(body);
    };
}

} // namespace

QByteArray AppOnboardingVoicePreviewService::unwrapAudioPayload(const QByteArray& bytes)
{
    if (startsLikeAudio(bytes))
        return bytes;
    if (bytes.size() < 3 || bytes[0] != '\x0A')
        return bytes;
    quint64 length = 0;
    qsizetype position = 1;
    for (int shift = 0;; shift += 7) {
        if (position >= bytes.size() || position > 5)
            return bytes;
        const auto byte = static_cast<unsigned char>(bytes[position++]);
        length |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    if (length == 0 || quint64(position) + length > quint64(bytes.size()))
        return bytes;
    return bytes.mid(position, qsizetype(length));
}

float AppOnboardingVoicePreviewService::level(float decibels)
{
    const float value = (decibels + 60.0F) / 60.0F;
    return std::isnan(value) || value < 0 ? 0.0F : value;
}

AppOnboardingVoicePreviewService::AppOnboardingVoicePreviewService(VoicePreviewPlayer::Environment environment)
{
    if (!environment.fetch)
        environment.fetch = VoicePreviewPlayer::defaultFetch(environment.localFolder, fetchTimeout);
    environment.fetch = onlyWebSamples(std::move(environment.fetch));
    m_player = std::make_unique<VoicePreviewPlayer>(std::move(environment));
    followPlayer();
}

AppOnboardingVoicePreviewService::~AppOnboardingVoicePreviewService()
{
    m_player->disconnect();
    m_states.finish();
    m_levels.finish();
}

void AppOnboardingVoicePreviewService::followPlayer()
{
    VoicePreviewPlayer* player = m_player.get();
    QObject::connect(player, &VoicePreviewPlayer::stateChanged, player, [this] {
        const VoicePreviewPlayer::State& state = m_player->state();
        switch (state.kind) {
        case VoicePreviewPlayer::State::Kind::buffering:
            m_currentVoiceID = state.voiceId;
            send(state.voiceId, VoicePreviewPlaybackState::loading);
            return;
        case VoicePreviewPlayer::State::Kind::playing:
            send(state.voiceId, VoicePreviewPlaybackState::playing);
            return;
        case VoicePreviewPlayer::State::Kind::idle:
            break;
        }
        if (const std::optional<QString> voice = std::exchange(m_currentVoiceID, std::nullopt))
            send(*voice, VoicePreviewPlaybackState::idle);
        m_levels.send(0.0F);
    });
    QObject::connect(player, &VoicePreviewPlayer::failed, player,
                     [this](const QString& voiceID) { send(voiceID, VoicePreviewPlaybackState::failed); });
    QObject::connect(player, &VoicePreviewPlayer::outputPower, player,
                     [this](float decibels) { m_levels.send(level(decibels)); });
}

void AppOnboardingVoicePreviewService::send(const QString& voiceID, VoicePreviewPlaybackState state)
{
    m_states.send({voiceID, state});
}

fdn::AsyncStream<OnboardingFlow::VoicePreviewPlayback> AppOnboardingVoicePreviewService::playbackStates()
{
    return m_states.subscribe();
}

fdn::AsyncStream<float> AppOnboardingVoicePreviewService::audioLevels()
{
    return m_levels.subscribe();
}

QCoro::Task<void> AppOnboardingVoicePreviewService::playAtCurrentRate(OnboardingVoice voice)
{
    co_await play(std::move(voice), m_currentRate);
}

QCoro::Task<void> AppOnboardingVoicePreviewService::play(OnboardingVoice voice, float rate)
{
    stop();
    if (!voice.previewURL) {
        m_logger.warning(QStringLiteral("No preview URL for voice: ") + voice.id);
        send(voice.id, VoicePreviewPlaybackState::failed);
        send(voice.id, VoicePreviewPlaybackState::idle);
        co_return;
    }
    m_currentRate = rate;
    m_player->play(voice.id, *voice.previewURL, rate);
    co_return;
}

void AppOnboardingVoicePreviewService::stop()
{
    const bool wasIdle = m_player->state().kind == VoicePreviewPlayer::State::Kind::idle;
    m_player->stop();
    if (wasIdle)
        m_levels.send(0.0F);
}

} // namespace vorela
