#include "Onboarding/Adapters/app_onboarding_reading_service.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <utility>

namespace vorela {

using OnboardingFlow::SpeechState;

std::shared_ptr<AppOnboardingReadingService> AppOnboardingReadingService::create(Dependencies dependencies)
{
    auto adapter = std::make_shared<AppOnboardingReadingService>(Passkey{}, std::move(dependencies));
    adapter->subscribe();
    return adapter;
}

AppOnboardingReadingService::AppOnboardingReadingService(Passkey, Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

AppOnboardingReadingService::~AppOnboardingReadingService()
{
    m_stateTask.cancel();
    m_wordTask.cancel();
}

void AppOnboardingReadingService::subscribe()
{
    const std::weak_ptr<AppOnboardingReadingService> weak = weak_from_this();
    m_stateTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, m_dependencies.audio->statePublisher(),
                                        [](AppOnboardingReadingService& self, const auto& state) {
        self.handleState(state);
    });
    m_wordTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, m_dependencies.audio->wordIndexPublisher(),
                                       [](AppOnboardingReadingService& self, const auto& index) {
        self.handleWordIndex(index);
    });
}

void AppOnboardingReadingService::onMain(std::function<void(AppOnboardingReadingService&)> job)
{
    const std::weak_ptr<AppOnboardingReadingService> weak = weak_from_this();
    fdn::mainExecutor().post([weak, job = std::move(job)] {
        if (const auto self = weak.lock())
            job(*self);
    });
}

void AppOnboardingReadingService::speak(const QString& text, const QString& voiceID)
{
    const std::weak_ptr<AppOnboardingReadingService> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak, text, voiceID]() -> QCoro::Task<void> {
        const auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->performSpeak(text, voiceID);
    });
}

void AppOnboardingReadingService::pause()
{
    onMain([](AppOnboardingReadingService& self) { self.m_dependencies.audio->pause(); });
}

void AppOnboardingReadingService::resume()
{
    onMain([](AppOnboardingReadingService& self) { self.m_dependencies.audio->resume(); });
}

void AppOnboardingReadingService::stop()
{
    onMain([](AppOnboardingReadingService& self) { self.m_dependencies.audio->stop(); });
}

QCoro::Task<void> AppOnboardingReadingService::performSpeak(QString text, QString voiceID)
{
    if (m_dependencies.isBlockedByDictation
        && m_dependencies.isBlockedByDictation(QStringLiteral("onboarding.reading.speak")))
        co_return;
    m_latestWordRange.reset();
    m_latestWordIndex.reset();
    m_latestWord.reset();
    m_latestState = {SpeechState::Idle{}};
    co_await chooseVoice(voiceID);

    const std::shared_ptr<CurrentUserObservingService> users = m_dependencies.currentUserObserver
        ? m_dependencies.currentUserObserver()
        : nullptr;
    const std::shared_ptr<UserPreferencesInteractor> preferences = users ? users->preferencesInteractor() : nullptr;
    if (preferences) {
        const SettingPtr<float> speed = preferences->playback()->speedRate;
        const float rate = co_await speed->currentValue();
        m_dependencies.audio->setRate(rate);
    }
    m_dependencies.audio->play(text, std::nullopt);
}

QCoro::Task<void> AppOnboardingReadingService::chooseVoice(QString voiceID)
{
    const std::shared_ptr<playback::AudioServiceProtocol> audio = m_dependencies.audio;
    if (audio->currentVoice())
        co_return;
    if (!voiceID.isEmpty()) {
        audio->setVoice(m_dependencies.voiceOrDefault(voiceID));
        co_return;
    }
    bool connected = true;
    if (m_dependencies.isConnected)
        connected = co_await m_dependencies.isConnected();
    playback::VoiceRef voice;
    if (connected)
        voice = m_dependencies.catalogueVoice(demoVoiceID);
    if (!voice)
        voice = m_dependencies.offlineVoice(offlineDemoVoiceID);
    audio->setVoice(std::move(voice));
}

SpeechState AppOnboardingReadingService::playingState() const
{
    return {SpeechState::Playing{m_latestWordRange, std::nullopt, m_latestWordIndex, m_latestWord}};
}

void AppOnboardingReadingService::handleState(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::idle:
        m_latestWordRange.reset();
        m_latestWordIndex.reset();
        m_latestWord.reset();
        // A reading that played and is over ends as finished: the practice stops its pill and its
        // seconds counter on that, and never learnt otherwise that the text had been read.
        if (std::holds_alternative<SpeechState::Playing>(m_latestState.value)
            || std::holds_alternative<SpeechState::Paused>(m_latestState.value))
            publish({SpeechState::Finished{}});
        publish({SpeechState::Idle{}});
        return;
    case playback::AudioState::paused:
        publish({SpeechState::Paused{}});
        return;
    case playback::AudioState::playing:
    case playback::AudioState::buffering:
        publish(playingState());
        return;
    }
}

void AppOnboardingReadingService::handleWordIndex(qint64 index)
{
    m_latestWordIndex = index;
    const QStringList words = m_dependencies.audio->currentWords();
    m_latestWord = index >= 0 && index < words.size() ? std::optional<QString>(words.at(index)) : std::nullopt;
    const std::optional<playback::WordRange> range = m_dependencies.audio->currentWordRange();
    m_latestWordRange = range ? std::optional<OnboardingFlow::IntRange>({range->location, range->length})
                              : std::nullopt;
    if (std::holds_alternative<SpeechState::Playing>(m_latestState.value))
        publish(playingState());
}

void AppOnboardingReadingService::publish(SpeechState state)
{
    m_latestState = state;
    if (m_activeContinuation)
        m_activeContinuation->yield(std::move(state));
}

fdn::AsyncStream<SpeechState> AppOnboardingReadingService::speechStates()
{
    auto [stream, continuation] = fdn::makeStream<SpeechState>();
    const QUuid id = QUuid::createUuid();
    const std::weak_ptr<AppOnboardingReadingService> weak = weak_from_this();
    continuation.onTermination([weak, id](fdn::Termination) {
        fdn::mainExecutor().post([weak, id] {
            const auto self = weak.lock();
            if (self && self->m_activeContinuationID == id) {
                self->m_activeContinuation.reset();
                self->m_activeContinuationID.reset();
            }
        });
    });
    fdn::mainExecutor().post([weak, id, continuation] {
        const auto self = weak.lock();
        if (!self) {
            continuation.finish();
            return;
        }
        if (self->m_activeContinuation)
            self->m_activeContinuation->finish();
        self->m_activeContinuation = continuation;
        self->m_activeContinuationID = id;
        continuation.yield(self->m_latestState);
    });
    return std::move(stream);
}

QCoro::Task<void> AppOnboardingReadingService::preload(QList<OnboardingFlow::PreloadItem>)
{
    co_return;
}

} // namespace vorela
