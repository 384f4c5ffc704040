#pragma once
// The permissions step over this desktop: accessibility through the trust monitor and the
// accessibility bus, the keyboard layer's taps, the sound server's capture sources, the
// session's screen capture, the permission guide, the desktop's sound panel and the window's
// activation. Main thread.

#include "OnboardingFlow/Screens/permission_services.h"

#include "Platform/SpeechRecognition/speech_recognizer.h"

#include "Foundation/clock.h"
#include "Foundation/container.h"
#include "Foundation/task.h"

#include <QStringList>

#include <memory>

namespace Platform {
class AudioInput;
}
namespace Platform::Accessibility {
class AccessibilityBus;
}
namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace vorela {

class PermissionPresenting;

// Allow Access of the permissions step: the desktop's switch that asks applications to expose
// themselves turned on (the one place it ever is), and the permission guide shown only when it
// stays off for `switchWait`.
class GuidedAccessibilityRequest final : public OnboardingFlow::OnboardingPermissionPresenting,
                                         public std::enable_shared_from_this<GuidedAccessibilityRequest>
{
public:
    static constexpr fdn::Duration switchWait = std::chrono::milliseconds(1500);

    GuidedAccessibilityRequest(std::shared_ptr<PermissionPresenting> presenter,
                               std::shared_ptr<AccessibilityKit::AccessibilityTrust> trust, fdn::Clock& clock);
    void presentAccessibilityRequest(std::optional<QRectF> sourceFrame, const QString& source) override;

private:
    std::shared_ptr<PermissionPresenting> m_presenter;
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> m_trust;
    fdn::Clock& m_clock;
    fdn::TaskHandle<void> m_guideUnlessOn;
};

// The step's desktop, from the container's trust monitor, keyboard layer, permission guide and
// screen-capture rule.
OnboardingFlow::OnboardingPermissionsServices makeOnboardingPermissionsServices(fdn::ServiceContainer& services);

inline const fdn::Key<OnboardingFlow::OnboardingPermissionsServices> onboardingPermissionsServicesKey{
    QStringLiteral("onboardingPermissionsServices"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer& services) {
    return std::make_shared<OnboardingFlow::OnboardingPermissionsServices>(makeOnboardingPermissionsServices(services));
    }};

// Capture sources that are not a playback monitor, followed on a queue of its own; the open
// check records from one for as long as the server takes to start the stream (at most
// `openTimeout`) and keeps nothing.
class SoundServerMicrophoneAccess final : public OnboardingFlow::OnboardingMicrophoneAccess
{
public:
    // `listing` is followed for sources; `checking` opens the test stream (its own bound).
    SoundServerMicrophoneAccess(std::shared_ptr<Platform::AudioInput> listing,
                                std::shared_ptr<Platform::AudioInput> checking);
    ~SoundServerMicrophoneAccess() override;

    OnboardingFlow::PermissionAuthorization authorization() const override;
    QCoro::Task<bool> requestAccess() override;
    void recheck() override;

    // For tests: waits until the source list read so far is in.
    void sync();

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

// Dictation's on-device recognizer needs no one's leave, only its model: granted while the model's
// files are installed. A few file lookups a read; nothing is asked of the user.
class InstalledSpeechModel final : public OnboardingFlow::SpeechRecognitionAuthorizing
{
public:
    explicit InstalledSpeechModel(Platform::SpeechRecognition::PocketSphinxModel model);

    OnboardingFlow::PermissionAuthorization authorization() const override;
    void requestAuthorization() override {}

private:
    Platform::SpeechRecognition::PocketSphinxModel m_model;
};

// Onboarding's panels from the one table of the desktop's privacy panels: the microphone's;
// the other permissions have none.
class DesktopPrivacySettings final : public OnboardingFlow::SystemPrivacySettings
{
public:
    static QStringList desktopIds(OnboardingFlow::PrivacyPane pane);

    bool canOpen(OnboardingFlow::PrivacyPane pane) const override;
    bool open(OnboardingFlow::PrivacyPane pane) override;
};

} // namespace vorela
