#include "Composition/app_ui_adapters.h"

#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"
#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"

#include "Foundation/executor.h"

namespace vorela {

namespace {

// Hands every value of `source` to `deliver` on the main thread until the subscription ends.
template<typename T, typename F>
fdn::Subscription deliverOnMain(fdn::AsyncStream<T> source, F deliver)
{
    auto body = [source = std::move(source),
                 deliver = std::move(deliver)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await source.next(token))
            deliver(*value);
    };
    const auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
    return fdn::Subscription([handle] { handle.cancel(); });
}

QList<speech::SystemVoiceInfo> synthesizerVoices()
{
    // Made on the first selection of a voice by id and kept: its thread lives as long as the process.
    static const auto* source = new std::shared_ptr<speech::SpeechSynthesisSource>(speech::makeEspeakSynthesisSource());
    return (*source)->voices();
}

} // namespace

AppUI::AudioPlaybackState uiPlaybackState(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::idle:
        return AppUI::AudioPlaybackState::idle;
    case playback::AudioState::paused:
        return AppUI::AudioPlaybackState::paused;
    case playback::AudioState::playing:
    case playback::AudioState::buffering:
        break;
    }
    return AppUI::AudioPlaybackState::playing;
}

AudioPlayingAdapter::AudioPlayingAdapter(std::shared_ptr<playback::AudioServiceProtocol> service,
                                         InstalledSystemVoices installedSystemVoices)
    : m_service(std::move(service))
    , m_installedSystemVoices(installedSystemVoices ? std::move(installedSystemVoices) : &synthesizerVoices)
{
}

fdn::Subscription AudioPlayingAdapter::onPlaybackState(AppUI::Sink<AppUI::AudioPlaybackState> sink)
{
    return deliverOnMain(m_service->statePublisher(),
                         [sink = std::move(sink)](playback::AudioState state) { sink(uiPlaybackState(state)); });
}

fdn::Subscription AudioPlayingAdapter::onSpeed(AppUI::Sink<float> sink)
{
    return deliverOnMain(m_service->speedPublisher(), std::move(sink));
}

fdn::Subscription AudioPlayingAdapter::onVoiceId(AppUI::Sink<QString> sink)
{
    return deliverOnMain(m_service->voiceIdPublisher(), std::move(sink));
}

fdn::Subscription AudioPlayingAdapter::onWordIndex(AppUI::Sink<int> sink)
{
    return deliverOnMain(m_service->wordIndexPublisher(), [sink = std::move(sink)](qint64 index) { sink(int(index)); });
}

QStringList AudioPlayingAdapter::currentWords() const
{
    return m_service->currentWords();
}

std::optional<int> AudioPlayingAdapter::currentWordIndex() const
{
    const auto index = m_service->currentWordIndex();
    if (!index)
        return std::nullopt;
    return int(*index);
}

void AudioPlayingAdapter::play(const QString& text)
{
    m_service->play(text, std::nullopt);
}

void AudioPlayingAdapter::pause()
{
    m_service->pause();
}

void AudioPlayingAdapter::resume()
{
    m_service->resume();
}

void AudioPlayingAdapter::stop()
{
    m_service->stop();
}

void AudioPlayingAdapter::skipForward()
{
    m_service->skipToNextSentence();
}

void AudioPlayingAdapter::skipBackward()
{
    m_service->skipToPreviousSentence();
}

void AudioPlayingAdapter::setVoice(const QString& id)
{
    // Only a system voice's language is looked up; other ids never list the synthesizer's voices.
    QList<speech::SystemVoiceInfo> installed;
    if (id.startsWith(speech::systemVoicePrefix()))
        installed = m_installedSystemVoices();
    m_service->setVoice(std::make_shared<speech::SimpleVoice>(speech::simpleVoiceForIdentifier(id, installed)));
}

void AudioPlayingAdapter::setSpeed(float rate)
{
    m_service->setRate(rate);
}

void PlaybackCommandingAdapter::playSelection()
{
    m_interactor->playSelection();
}

void PlaybackCommandingAdapter::playScreenshot()
{
    m_interactor->playScreenshot();
}

} // namespace vorela
