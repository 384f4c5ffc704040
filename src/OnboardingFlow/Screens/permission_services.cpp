#include "OnboardingFlow/Screens/permission_services.h"

#include "Foundation/user_defaults.h"

#include <QCoreApplication>
#include <QDir>

namespace OnboardingFlow {

QString rawValue(PermissionType permission)
{
    switch (permission) {
    case PermissionType::accessibility:
        return QStringLiteral("accessibility");
    case PermissionType::microphone:
        return QStringLiteral("microphone");
    case PermissionType::screenRecording:
        return QStringLiteral("screenRecording");
    case PermissionType::speechRecognition:
        return QStringLiteral("speechRecognition");
    }
    return {};
}

std::optional<PermissionType> permissionTypeFromRawValue(const QString& raw)
{
    for (const PermissionType permission : allPermissionTypes()) {
        if (rawValue(permission) == raw)
            return permission;
    }
    return std::nullopt;
}

const std::array<PermissionType, 4>& allPermissionTypes()
{
    static const std::array<PermissionType, 4> all{PermissionType::accessibility, PermissionType::microphone,
                                                   PermissionType::screenRecording, PermissionType::speechRecognition};
    return all;
}

const QString UserDefaultsAccessibilityVerificationMarker::key = QStringLiteral(
    "onboarding.accessibilityVerification.relaunchAttempted");

UserDefaultsAccessibilityVerificationMarker::UserDefaultsAccessibilityVerificationMarker(fdn::UserDefaults& defaults)
    : m_defaults(defaults)
{
}

bool UserDefaultsAccessibilityVerificationMarker::relaunchAttempted() const
{
    return m_defaults.boolValue(key);
}

void UserDefaultsAccessibilityVerificationMarker::setRelaunchAttempted(bool attempted)
{
    m_defaults.set(key, attempted);
}

const QString UserDefaultsScreenRecordingResultMarker::key = QStringLiteral(
    "onboarding.permissions.screenRecording.resultPending");

UserDefaultsScreenRecordingResultMarker::UserDefaultsScreenRecordingResultMarker(fdn::UserDefaults& defaults)
    : m_defaults(defaults)
{
}

bool UserDefaultsScreenRecordingResultMarker::isResultPending() const
{
    return m_defaults.boolValue(key);
}

void UserDefaultsScreenRecordingResultMarker::setResultPending(bool pending)
{
    m_defaults.set(key, pending);
}

fdn::AsyncStream<bool> NoOpAccessibilityPermitting::grantUpdates()
{
    auto pair = fdn::makeStream<bool>(fdn::Buffering::unbounded());
    pair.continuation.yield(false);
    pair.continuation.finish();
    return std::move(pair.stream);
}

QString bundleLocationCategory(const QString& executablePath, const QString& homePath)
{
    // An image mounts itself under a fresh temporary folder on every start.
    if (executablePath.contains(u"/.mount_"))
        return QStringLiteral("translocated");
    if (executablePath.startsWith(u"/usr/") || executablePath.startsWith(u"/opt/"))
        return QStringLiteral("applications");
    if (executablePath.contains(u"/Downloads/"))
        return QStringLiteral("downloads");
    const QString home = homePath.endsWith(u'/') ? homePath : homePath + u'/';
    if (!homePath.isEmpty() && executablePath.startsWith(home + QStringLiteral(".local/")))
        return QStringLiteral("applications");
    return QStringLiteral("other");
}

namespace {

class NoScreenRecording final : public OnboardingScreenRecordingPermission
{
public:
    bool isGranted() const override { return false; }
    bool request() override { return false; }
    void openSystemSettings() override {}
};

class NoCapability final : public AccessibilityCapabilityProbing
{
public:
    QCoro::Task<bool> verifyCapability() override { co_return false; }
    QCoro::Task<bool> verifyReadCapability() override { co_return false; }
};

class NoMicrophone final : public OnboardingMicrophoneAccess
{
public:
    PermissionAuthorization authorization() const override { return PermissionAuthorization::denied; }
    QCoro::Task<bool> requestAccess() override { co_return false; }
    void recheck() override {}
};

class NoSpeechRecognition final : public SpeechRecognitionAuthorizing
{
public:
    PermissionAuthorization authorization() const override { return PermissionAuthorization::restricted; }
    void requestAuthorization() override {}
};

class NoPermissionPresenter final : public OnboardingPermissionPresenting
{
public:
    void presentAccessibilityRequest(std::optional<QRectF>, const QString&) override {}
};

class NoPrivacySettings final : public SystemPrivacySettings
{
public:
    bool canOpen(PrivacyPane) const override { return false; }
    bool open(PrivacyPane) override { return false; }
};

// Marks kept in memory only: nothing carries over to the next run.
class UnkeptVerificationMarker final : public AccessibilityVerificationMarking
{
public:
    bool relaunchAttempted() const override { return m_attempted; }
    void setRelaunchAttempted(bool attempted) override { m_attempted = attempted; }

private:
    bool m_attempted = false;
};

class UnkeptResultMarker final : public OnboardingScreenRecordingResultMarker
{
public:
    bool isResultPending() const override { return m_pending; }
    void setResultPending(bool pending) override { m_pending = pending; }

private:
    bool m_pending = false;
};

class NoActivation final : public OnboardingApplicationActivation
{
public:
    void activate() override {}
    fdn::Subscription observeDidBecomeActive(std::function<void()>) override { return {}; }
    fdn::Subscription observeDidResignActive(std::function<void()>) override { return {}; }
};

template<typename T, typename Default>
void fill(std::shared_ptr<T>& member)
{
    if (!member)
        member = std::make_shared<Default>();
}

} // namespace

OnboardingPermissionsServices OnboardingPermissionsServices::withDefaults() const
{
    OnboardingPermissionsServices out = *this;
    fill<AccessibilityVerificationMarking, UnkeptVerificationMarker>(out.verificationMarker);
    fill<OnboardingScreenRecordingResultMarker, UnkeptResultMarker>(out.screenRecordingResultMarker);
    fill<OnboardingScreenRecordingPermission, NoScreenRecording>(out.screenRecording);
    fill<AccessibilityCapabilityProbing, NoCapability>(out.capabilityProbes);
    fill<OnboardingMicrophoneAccess, NoMicrophone>(out.microphone);
    fill<SpeechRecognitionAuthorizing, NoSpeechRecognition>(out.speechRecognition);
    fill<OnboardingPermissionPresenting, NoPermissionPresenter>(out.permissionPresenter);
    fill<SystemPrivacySettings, NoPrivacySettings>(out.privacySettings);
    fill<OnboardingApplicationActivation, NoActivation>(out.activation);
    if (!out.bundleLocation) {
        out.bundleLocation = [] {
            return bundleLocationCategory(QCoreApplication::applicationFilePath(), QDir::homePath());
        };
    }
    return out;
}

} // namespace OnboardingFlow
