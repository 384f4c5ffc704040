#include "ReadAloud/Panels/audio_service_panels_source.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <QPointer>

namespace vorela::readaloud {

MiniPlayerAudioState panelsAudioState(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::idle:
        return MiniPlayerAudioState::idle;
    case playback::AudioState::playing:
        return MiniPlayerAudioState::playing;
    case playback::AudioState::paused:
        return MiniPlayerAudioState::paused;
    case playback::AudioState::buffering:
        return MiniPlayerAudioState::buffering;
    }
    return MiniPlayerAudioState::idle;
}

AudioServiceMiniPlayerPlayback::AudioServiceMiniPlayerPlayback(std::shared_ptr<playback::AudioServiceProtocol> audio,
                                                               fdn::Clock& clock, QObject* parent)
    : MiniPlayerPlayback(parent)
    , m_audio(std::move(audio))
    , m_clock(clock)
{
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->statePublisher(),
                                                    [this](playback::AudioState) { stateArrived(); }));
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->speedPublisher(),
                                                    [this](float) { Q_EMIT currentRateChanged(); }));
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->voiceIdPublisher(),
                                                    [this](const QString&) { Q_EMIT currentVoiceChanged(); }));
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->wordIndexPublisher(),
                                                    [this](qint64) { Q_EMIT elapsedTimeChanged(); }));
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->spokenCharacterOffsetPublisher(),
                                                    [this](qint64) { wordSpoken(); }));
    stateArrived();
}

AudioServiceMiniPlayerPlayback::~AudioServiceMiniPlayerPlayback()
{
    for (const auto& subscription : m_subscriptions)
        subscription.cancel();
    m_tick.cancel();
}

QString AudioServiceMiniPlayerPlayback::currentVoiceId() const
{
    const speech::VoiceRef voice = m_audio->currentVoice();
    return voice ? voice->voiceID() : QString();
}

QString AudioServiceMiniPlayerPlayback::currentVoiceName() const
{
    const speech::VoiceRef voice = m_audio->currentVoice();
    return voice ? voice->name() : QString();
}

void AudioServiceMiniPlayerPlayback::selectVoice(const QString& voiceId)
{
    if (voiceSelector)
        voiceSelector(voiceId);
}

void AudioServiceMiniPlayerPlayback::wordSpoken()
{
    if (m_soundStarted || m_audio->state() == playback::AudioState::idle)
        return;
    m_soundStarted = true;
    Q_EMIT soundStarted();
}

void AudioServiceMiniPlayerPlayback::stateArrived()
{
    if (m_audio->state() == playback::AudioState::idle)
        m_soundStarted = false;
    Q_EMIT stateChanged();
    Q_EMIT elapsedTimeChanged();
    const bool playing = m_audio->state() == playback::AudioState::playing;
    if (playing && !m_ticking) {
        m_ticking = true;
        armElapsedTick();
    } else if (!playing && m_ticking) {
        m_ticking = false;
        m_tick.cancel();
    }
}

void AudioServiceMiniPlayerPlayback::armElapsedTick()
{
    QPointer<AudioServiceMiniPlayerPlayback> self(this);
    m_tick = m_clock.after(elapsedTick, [self] {
        if (!self || !self->m_ticking)
            return;
        Q_EMIT self->elapsedTimeChanged();
        self->armElapsedTick();
    });
}

AudioServiceSubtitlesSource::AudioServiceSubtitlesSource(std::shared_ptr<playback::AudioServiceProtocol> audio,
                                                         QObject* parent)
    : SubtitlesPlaybackSource(parent)
    , m_audio(std::move(audio))
{
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->statePublisher(),
                                                    [this](playback::AudioState) { refresh(); }));
    m_subscriptions.push_back(fdn::followWhileAlive(fdn::mainExecutor(), QPointer<QObject>(this),
                                                    m_audio->wordIndexPublisher(), [this](qint64) { refresh(); }));
    refresh();
}

AudioServiceSubtitlesSource::~AudioServiceSubtitlesSource()
{
    for (const auto& subscription : m_subscriptions)
        subscription.cancel();
}

std::optional<TextRange> AudioServiceSubtitlesSource::currentWordRange() const
{
    const std::optional<playback::WordRange> range = m_audio->currentWordRange();
    if (!range)
        return std::nullopt;
    return TextRange{static_cast<qsizetype>(range->location), static_cast<qsizetype>(range->length)};
}

void AudioServiceSubtitlesSource::refresh()
{
    const std::optional<QString> text = currentFullText();
    if (text != m_lastText) {
        m_lastText = text;
        Q_EMIT currentFullTextChanged();
    }
    const std::optional<TextRange> range = currentWordRange();
    if (range != m_lastRange) {
        m_lastRange = range;
        Q_EMIT currentWordRangeChanged();
    }
}

} // namespace vorela::readaloud
