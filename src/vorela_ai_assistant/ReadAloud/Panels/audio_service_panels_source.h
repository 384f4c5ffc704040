#pragma once
// The playback service as the mini player and the subtitles see it: its state, rate, voice and
// elapsed time, and its text with the spoken word, each with a change signal fed by the
// service's streams. Main thread only.

#include "ReadAloud/Panels/mini_player_view_model.h"
#include "ReadAloud/Panels/subtitles_view_model.h"

#include "Playback/audio_service.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <memory>
#include <vector>

namespace vorela::readaloud {

MiniPlayerAudioState panelsAudioState(playback::AudioState state);

class AudioServiceMiniPlayerPlayback final : public MiniPlayerPlayback
{
    Q_OBJECT

public:
    // The elapsed time has no stream of its own: it is re-read this often while playing.
    static constexpr fdn::Duration elapsedTick = std::chrono::milliseconds(250);

    explicit AudioServiceMiniPlayerPlayback(std::shared_ptr<playback::AudioServiceProtocol> audio,
                                            fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);
    ~AudioServiceMiniPlayerPlayback() override;

    MiniPlayerAudioState state() const override { return panelsAudioState(m_audio->state()); }
    float currentRate() const override { return m_audio->currentRate(); }
    QString currentVoiceId() const override;
    QString currentVoiceName() const override;
    QString formattedElapsedTime() const override { return m_audio->formattedPlaybackTime(); }
    void skipToPreviousSentence() override { m_audio->skipToPreviousSentence(); }
    void skipToNextSentence() override { m_audio->skipToNextSentence(); }
    // Voice selection by identifier belongs to the speech engines' voice lookup, which the
    // composition hands in; without it nothing changes.
    void selectVoice(const QString& voiceId) override;
    // From the reading's first spoken word (reported once its audio plays) until it ends.
    bool hasSoundStarted() const override { return m_soundStarted; }
    std::function<void(const QString&)> voiceSelector;

private:
    void stateArrived();
    void wordSpoken();
    void armElapsedTick();

    std::shared_ptr<playback::AudioServiceProtocol> m_audio;
    fdn::Clock& m_clock;
    std::vector<fdn::TaskHandle<void>> m_subscriptions;
    fdn::TaskHandle<void> m_tick;
    bool m_ticking = false;
    bool m_soundStarted = false;
};

class AudioServiceSubtitlesSource final : public SubtitlesPlaybackSource
{
    Q_OBJECT

public:
    explicit AudioServiceSubtitlesSource(std::shared_ptr<playback::AudioServiceProtocol> audio,
                                         QObject* parent = nullptr);
    ~AudioServiceSubtitlesSource() override;

    std::optional<QString> currentFullText() const override { return m_audio->currentFullText(); }
    std::optional<TextRange> currentWordRange() const override;

private:
    // The text has no stream: a state change or a word step is when it may have changed.
    void refresh();

    std::shared_ptr<playback::AudioServiceProtocol> m_audio;
    std::vector<fdn::TaskHandle<void>> m_subscriptions;
    std::optional<QString> m_lastText;
    std::optional<TextRange> m_lastRange;
};

} // namespace vorela::readaloud
