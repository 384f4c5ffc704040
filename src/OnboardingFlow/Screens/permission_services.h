#pragma once
// What the permissions step needs of the desktop, each behind a small interface the host fills:
// the two flags that outlive a relaunch, the screen-capture rule, the accessibility capability
// probes, the microphone, speech recognition, the permission guide, the privacy panels and the
// application's activation. Missing ones are replaced by stand-ins that grant nothing.

#include "AppUI/service_contracts.h"

#include "Foundation/stream.h"
#include "Foundation/value.h"

#include <QCoro/QCoroTask>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace fdn {
class UserDefaults;
}

namespace OnboardingFlow {

enum class PermissionType { accessibility, microphone, screenRecording, speechRecognition };

QString rawValue(PermissionType permission);
std::optional<PermissionType> permissionTypeFromRawValue(const QString& raw);
const std::array<PermissionType, 4>& allPermissionTypes();

// One scale for the microphone and speech recognition.
enum class PermissionAuthorization { notDetermined, restricted, denied, authorized };

class AccessibilityVerificationMarking
{
public:
    virtual ~AccessibilityVerificationMarking() = default;
    virtual bool relaunchAttempted() const = 0;
    virtual void setRelaunchAttempted(bool attempted) = 0;
};

// "onboarding.accessibilityVerification.relaunchAttempted"; absent reads false.
class UserDefaultsAccessibilityVerificationMarker final : public AccessibilityVerificationMarking
{
public:
    static const QString key;
    explicit UserDefaultsAccessibilityVerificationMarker(fdn::UserDefaults& defaults);
    bool relaunchAttempted() const override;
    void setRelaunchAttempted(bool attempted) override;

private:
    fdn::UserDefaults& m_defaults;
};

class OnboardingScreenRecordingResultMarker
{
public:
    virtual ~OnboardingScreenRecordingResultMarker() = default;
    virtual bool isResultPending() const = 0;
    virtual void setResultPending(bool pending) = 0;
};

// "onboarding.permissions.screenRecording.resultPending"; absent reads false.
class UserDefaultsScreenRecordingResultMarker final : public OnboardingScreenRecordingResultMarker
{
public:
    static const QString key;
    explicit UserDefaultsScreenRecordingResultMarker(fdn::UserDefaults& defaults);
    bool isResultPending() const override;
    void setResultPending(bool pending) override;

private:
    fdn::UserDefaults& m_defaults;
};

// Main thread; every call answers at once.
class OnboardingScreenRecordingPermission
{
public:
    virtual ~OnboardingScreenRecordingPermission() = default;
    virtual bool isGranted() const = 0;
    // Whether access is granted now.
    virtual bool request() = 0;
    virtual void openSystemSettings() = 0;
};

// Whether accessibility really works, asked off the main thread with bounded calls; the answer
// comes back on the caller's executor. A dead bus answers false.
class AccessibilityCapabilityProbing
{
public:
    virtual ~AccessibilityCapabilityProbing() = default;
    // Keyboard events can be watched (the grant took effect).
    virtual QCoro::Task<bool> verifyCapability() = 0;
    // The accessibility tree of the desktop can be read.
    virtual QCoro::Task<bool> verifyReadCapability() = 0;
};

// Main thread.
class OnboardingMicrophoneAccess
{
public:
    virtual ~OnboardingMicrophoneAccess() = default;
    // From what is already known: never a round trip to the sound server.
    virtual PermissionAuthorization authorization() const = 0;
    // Whether the microphone can be recorded from now; keeps no audio.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // The same check in the background, when the step appears; later reads have its answer.
    virtual void recheck() = 0;
};

// Main thread.
class SpeechRecognitionAuthorizing
{
public:
    virtual ~SpeechRecognitionAuthorizing() = default;
    virtual PermissionAuthorization authorization() const = 0;
    // The answer is picked up by the next status read.
    virtual void requestAuthorization() = 0;
};

// Main thread. Shows the accessibility guide and asks the desktop for accessibility: the user's
// own request, never made otherwise.
class OnboardingPermissionPresenting
{
public:
    virtual ~OnboardingPermissionPresenting() = default;
    virtual void presentAccessibilityRequest(std::optional<QRectF> sourceFrame, const QString& source) = 0;
};

enum class PrivacyPane { accessibility, microphone, screenRecording, speechRecognition };

// The desktop's settings panels for the privacy of each permission. Main thread.
class SystemPrivacySettings
{
public:
    virtual ~SystemPrivacySettings() = default;
    // This desktop has a panel for it.
    virtual bool canOpen(PrivacyPane pane) const = 0;
    // False when there is none or it could not be started.
    virtual bool open(PrivacyPane pane) = 0;
};

// The application coming to the front and leaving it. Main thread.
class OnboardingApplicationActivation
{
public:
    virtual ~OnboardingApplicationActivation() = default;
    virtual void activate() = 0;
    [[nodiscard]] virtual fdn::Subscription observeDidBecomeActive(std::function<void()> handler) = 0;
    [[nodiscard]] virtual fdn::Subscription observeDidResignActive(std::function<void()> handler) = 0;
};

// Never granted; its stream answers false once and ends.
class NoOpAccessibilityPermitting final : public AppUI::AccessibilityPermitting
{
public:
    bool isGranted() const override { return false; }
    fdn::AsyncStream<bool> grantUpdates() override;
    void refresh() override {}
    void openSettings() override {}
};

// Where the running program lies, from its executable's path and the home folder (string tests
// only): "translocated" (a mounted image), "applications", "downloads" or "other".
QString bundleLocationCategory(const QString& executablePath, const QString& homePath);

struct OnboardingPermissionsServices
{
    std::shared_ptr<AccessibilityVerificationMarking> verificationMarker;
    std::shared_ptr<OnboardingScreenRecordingResultMarker> screenRecordingResultMarker;
    std::shared_ptr<OnboardingScreenRecordingPermission> screenRecording;
    std::shared_ptr<AccessibilityCapabilityProbing> capabilityProbes;
    std::shared_ptr<OnboardingMicrophoneAccess> microphone;
    std::shared_ptr<SpeechRecognitionAuthorizing> speechRecognition;
    std::shared_ptr<OnboardingPermissionPresenting> permissionPresenter;
    std::shared_ptr<SystemPrivacySettings> privacySettings;
    std::shared_ptr<OnboardingApplicationActivation> activation;
    // The category reported with a relaunch offer.
    std::function<QString()> bundleLocation;
    // Speech recognition asked as a permission of its own; this desktop has none.
    bool includeLegacySpeechRecognition = false;

    // Every missing member filled: markers kept in memory only, the rest stand-ins that grant
    // nothing and open nothing. The application gives the markers over its settings store.
    OnboardingPermissionsServices withDefaults() const;
};

} // namespace OnboardingFlow
