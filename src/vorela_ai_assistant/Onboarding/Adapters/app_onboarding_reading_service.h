#pragma once
// The read-aloud and screenshot demos' speech over the playback service: it picks a voice (the
// one playing, the asked one, or the demo voice when online and the offline voice otherwise),
// applies the signed-in user's speed, and turns the service's states and word positions into the
// demo's speech states for its one current subscriber. A dictation that is recording refuses the
// demo's speech. Main thread; every task reaches the adapter weakly and ends once it is gone.

#include "OnboardingFlow/onboarding_services.h"

#include "Playback/audio_service.h"

#include "Foundation/task.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class CurrentUserObservingService;

class AppOnboardingReadingService final : public OnboardingFlow::OnboardingReadingService,
                                          public std::enable_shared_from_this<AppOnboardingReadingService>
{
    struct Passkey
    {
    };

public:
    struct Dependencies
    {
        std::shared_ptr<playback::AudioServiceProtocol> audio;
        // The store's voice of that id, else its default voice.
        std::function<playback::VoiceRef(const QString& id)> voiceOrDefault;
        // The catalogue's voice of that id among the default and free voices; null when missing.
        std::function<playback::VoiceRef(const QString& id)> catalogueVoice;
        std::function<playback::VoiceRef(const QString& id)> offlineVoice;
        // Never waits: connected until the first reading says otherwise.
        std::function<QCoro::Task<bool>()> isConnected;
        // True (and reported) while a dictation records.
        std::function<bool(const QString& source)> isBlockedByDictation;
        // Asked on every speak for the signed-in user's speed.
        std::function<std::shared_ptr<CurrentUserObservingService>()> currentUserObserver;
    };

    static inline const QString demoVoiceID = QStringLiteral("quenlis");
    static inline const QString offlineDemoVoiceID = QStringLiteral("dovak");

    // Subscribes to the service's states and word positions for its whole life.
    static std::shared_ptr<AppOnboardingReadingService> create(Dependencies dependencies);
    AppOnboardingReadingService(Passkey, Dependencies dependencies);
    ~AppOnboardingReadingService() override;
    AppOnboardingReadingService(const AppOnboardingReadingService&) = delete;
    AppOnboardingReadingService& operator=(const AppOnboardingReadingService&) = delete;

    void speak(const QString& text, const QString& voiceID) override;
    void pause() override;
    void resume() override;
    void stop() override;
    fdn::AsyncStream<OnboardingFlow::SpeechState> speechStates() override;
    QCoro::Task<void> preload(QList<OnboardingFlow::PreloadItem> items) override;

private:
    QCoro::Task<void> performSpeak(QString text, QString voiceID);
    QCoro::Task<void> chooseVoice(QString voiceID);
    void handleState(playback::AudioState state);
    void handleWordIndex(qint64 index);
    void publish(OnboardingFlow::SpeechState state);
    OnboardingFlow::SpeechState playingState() const;
    void subscribe();
    void onMain(std::function<void(AppOnboardingReadingService&)> job);

    Dependencies m_dependencies;
    fdn::TaskHandle<void> m_stateTask;
    fdn::TaskHandle<void> m_wordTask;
    OnboardingFlow::SpeechState m_latestState{OnboardingFlow::SpeechState::Idle{}};
    std::optional<OnboardingFlow::IntRange> m_latestWordRange;
    std::optional<std::int64_t> m_latestWordIndex;
    std::optional<QString> m_latestWord;
    std::optional<fdn::StreamContinuation<OnboardingFlow::SpeechState>> m_activeContinuation;
    std::optional<QUuid> m_activeContinuationID;
};

} // namespace vorela
