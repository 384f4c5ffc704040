#pragma once
// The voice steps' voices from the application's catalogue: up to six featured voices (the
// default voices when none are featured) and the catalogue's default voice, each as the steps
// show it, and the catalogue's changes. On a first run the catalogue's first lists are the
// shipped, empty ones: its own answer comes later, as a change. Main thread.

#include "OnboardingFlow/onboarding_services.h"

#include "VoiceKit/voice_observable.h"
#include "VoiceKit/voice_providers.h"

#include <functional>

namespace vorela {

class AppOnboardingVoiceService final : public OnboardingFlow::OnboardingVoiceService
{
public:
    struct Dependencies
    {
        // Returns once every part of the catalogue has been read.
        std::function<QCoro::Task<void>()> onceAllDomainsRead;
        std::function<QList<voicekit::VoiceRef>()> featuredVoices;
        std::function<QList<voicekit::VoiceRef>()> defaultVoices;
        std::function<voicekit::VoiceRef()> defaultPremiumVoice;
        // Each later change of the catalogue's lists, on the main thread.
        voicekit::SignalPublisher changes{};
        // Asks the catalogue service again unless an answer is fresh or a request under way.
        std::function<void()> refreshCatalog{};
    };

    static constexpr qsizetype recommendedCount = 6;

    explicit AppOnboardingVoiceService(Dependencies dependencies);

    QCoro::Task<QList<OnboardingFlow::OnboardingVoice>> recommendedVoices() override;
    QCoro::Task<OnboardingFlow::OnboardingVoice> voicesForSetup() override;
    fdn::AsyncStream<std::monostate> voicesChanged() override;

    // Its first name, a remote sample, the 260 px avatar, and its description or else its
    // language's own name.
    static OnboardingFlow::OnboardingVoice onboardingVoice(const voicekit::VoiceRepresentable& voice);

private:
    Dependencies m_dependencies;
};

} // namespace vorela
