#pragma once
// The dictation demo over the application's dictation orchestrator: a hold-mode dictation that
// is transcribed but never inserted nor kept, its public state events as the demo's states and
// the live microphone level polled about 30 times a second. Main thread; every task reaches the
// adapter weakly and ends once it is gone.

#include "OnboardingFlow/onboarding_services.h"

#include "DictationSession/dictation_state.h"
#include "Settings/one_time_actions.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class DictationObservableState;
class DictationStatePublisher;
struct DictationStateEvent;

class AppOnboardingDictationService final : public OnboardingFlow::OnboardingDictationService,
                                            public std::enable_shared_from_this<AppOnboardingDictationService>
{
    struct Passkey
    {
    };

public:
    // What the demo uses of the orchestrator.
    struct Dependencies
    {
        std::shared_ptr<DictationObservableState> state;
        std::shared_ptr<DictationStatePublisher> publisher;
        std::function<void(DictationActivationMode, DictationTrigger, bool skipPersistence,
                           std::optional<OnboardingDemoContext>)>
            startDictation;
        // Transcribes the recording without inserting it anywhere.
        std::function<QCoro::Task<QString>()> stopDictationTranscribeOnly;
        std::function<void()> cancelDictation;
        // The default clock when null.
        fdn::Clock* clock = nullptr;
    };

    static std::shared_ptr<AppOnboardingDictationService> create(Dependencies dependencies);
    AppOnboardingDictationService(Passkey, Dependencies dependencies);
    ~AppOnboardingDictationService() override;
    AppOnboardingDictationService(const AppOnboardingDictationService&) = delete;
    AppOnboardingDictationService& operator=(const AppOnboardingDictationService&) = delete;

    // The user's onboarding path ("dictation", "read_out_loud", "both") for the demo's analytics.
    void setOnboardingPathProvider(std::function<std::optional<QString>()> provider)
    {
        m_onboardingPathProvider = std::move(provider);
    }

    fdn::AsyncStream<OnboardingFlow::OnboardingDictationState> states() override;
    fdn::AsyncStream<float> audioLevels() override;
    QCoro::Task<void> startDictation(QString demoApplicationName) override;
    QCoro::Task<QString> stopDictation() override;
    void cancelDictation() override;

    // The demo's view of one public state event; none for an event it does not show.
    static OnboardingFlow::OnboardingDictationState demoState(const DictationStateEvent& event);

    static constexpr std::chrono::milliseconds levelInterval{33};

private:
    Dependencies m_dependencies;
    std::function<std::optional<QString>()> m_onboardingPathProvider;
    std::optional<fdn::StreamContinuation<OnboardingFlow::OnboardingDictationState>> m_stateContinuation;
    fdn::TaskHandle<void> m_observationTask;
    std::optional<fdn::StreamContinuation<float>> m_audioLevelContinuation;
    fdn::TaskHandle<void> m_audioLevelTask;
};

} // namespace vorela
