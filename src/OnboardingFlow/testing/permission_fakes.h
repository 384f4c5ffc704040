#pragma once
// Scripted stand-ins for everything the permissions step asks of the desktop: each answers what
// the test set and remembers what it was asked.

#include "OnboardingFlow/Screens/permission_services.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <deque>
#include <vector>

namespace OnboardingFlow::testing {

class FakeAccessibilityPermitting final : public AppUI::AccessibilityPermitting
{
public:
    bool isGranted() const override { return granted; }
    fdn::AsyncStream<bool> grantUpdates() override
    {
        auto pair = fdn::makeStream<bool>(fdn::Buffering::unbounded());
        pair.continuation.yield(granted);
        m_continuations.push_back(pair.continuation);
        return std::move(pair.stream);
    }
    void refresh() override {}
    void openSettings() override {}

    // Changes the answer and reports it on every stream.
    void report(bool value)
    {
        granted = value;
        for (auto& continuation : m_continuations)
            continuation.yield(value);
    }

    bool granted = false;

private:
    std::vector<fdn::StreamContinuation<bool>> m_continuations;
};

class FakeVerificationMarker final : public AccessibilityVerificationMarking
{
public:
    bool relaunchAttempted() const override { return attempted; }
    void setRelaunchAttempted(bool value) override { attempted = value; }
    bool attempted = false;
};

class FakeResultMarker final : public OnboardingScreenRecordingResultMarker
{
public:
    bool isResultPending() const override { return pending; }
    void setResultPending(bool value) override { pending = value; }
    bool pending = false;
};

class FakeScreenRecording final : public OnboardingScreenRecordingPermission
{
public:
    bool isGranted() const override { return granted; }
    bool request() override
    {
        ++requests;
        if (grantsOnRequest)
            granted = true;
        return granted;
    }
    void openSystemSettings() override { ++settingsOpened; }

    bool granted = false;
    bool grantsOnRequest = false;
    int requests = 0;
    int settingsOpened = 0;
};

// Each probe takes `delay` on the clock; answers come from the script, then `otherwise`.
class ScriptedCapabilityProbes final : public AccessibilityCapabilityProbing
{
public:
    explicit ScriptedCapabilityProbes(fdn::Clock& clock) : m_clock(clock) {}

    QCoro::Task<bool> verifyCapability() override
    {
        ++capabilityProbes;
        bool answer = otherwise;
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        }
        if (delay > fdn::Duration::zero())
            co_await m_clock.sleep(delay);
        co_return answer;
    }
    QCoro::Task<bool> verifyReadCapability() override
    {
        ++readProbes;
        co_return readAnswer;
    }

    std::deque<bool> script;
    bool otherwise = false;
    bool readAnswer = false;
    fdn::Duration delay = fdn::Duration::zero();
    int capabilityProbes = 0;
    int readProbes = 0;

private:
    fdn::Clock& m_clock;
};

class FakeMicrophoneAccess final : public OnboardingMicrophoneAccess
{
public:
    PermissionAuthorization authorization() const override { return status; }
    QCoro::Task<bool> requestAccess() override
    {
        ++requests;
        status = grantsOnRequest ? PermissionAuthorization::authorized : PermissionAuthorization::denied;
        co_return grantsOnRequest;
    }
    void recheck() override { ++rechecks; }

    PermissionAuthorization status = PermissionAuthorization::denied;
    bool grantsOnRequest = true;
    int requests = 0;
    int rechecks = 0;
};

class FakeSpeechRecognition final : public SpeechRecognitionAuthorizing
{
public:
    PermissionAuthorization authorization() const override { return status; }
    void requestAuthorization() override { ++requests; }

    PermissionAuthorization status = PermissionAuthorization::restricted;
    int requests = 0;
};

class RecordingPermissionPresenter final : public OnboardingPermissionPresenting
{
public:
    void presentAccessibilityRequest(std::optional<QRectF> sourceFrame, const QString& source) override
    {
        frames.push_back(sourceFrame);
        sources.push_back(source);
        if (onPresent)
            onPresent();
    }

    std::vector<std::optional<QRectF>> frames;
    QStringList sources;
    std::function<void()> onPresent;
};

class FakePrivacySettings final : public SystemPrivacySettings
{
public:
    bool canOpen(PrivacyPane pane) const override { return pane == PrivacyPane::microphone && hasMicrophonePanel; }
    bool open(PrivacyPane pane) override
    {
        opened.push_back(pane);
        return canOpen(pane);
    }

    bool hasMicrophonePanel = true;
    std::vector<PrivacyPane> opened;
};

class FakeActivation final : public OnboardingApplicationActivation
{
public:
    void activate() override { ++activations; }
    fdn::Subscription observeDidBecomeActive(std::function<void()> handler) override
    {
        return m_becameActive.subscribe([handler = std::move(handler)](const int&) { handler(); });
    }
    fdn::Subscription observeDidResignActive(std::function<void()> handler) override
    {
        return m_resigned.subscribe([handler = std::move(handler)](const int&) { handler(); });
    }

    void becomeActive() { m_becameActive.send(0); }
    void resignActive() { m_resigned.send(0); }

    int activations = 0;

private:
    fdn::Subject<int> m_becameActive;
    fdn::Subject<int> m_resigned;
};

} // namespace OnboardingFlow::testing

namespace OnboardingFlow::testing {

// A desktop on which every permission is granted and works.
inline OnboardingPermissionsServices grantedDesktop(fdn::Clock& clock)
{
    OnboardingPermissionsServices services;
    services.verificationMarker = std::make_shared<FakeVerificationMarker>();
    services.screenRecordingResultMarker = std::make_shared<FakeResultMarker>();
    auto screen = std::make_shared<FakeScreenRecording>();
    screen->granted = true;
    services.screenRecording = screen;
    auto probes = std::make_shared<ScriptedCapabilityProbes>(clock);
    probes->otherwise = true;
    probes->readAnswer = true;
    services.capabilityProbes = probes;
    auto microphone = std::make_shared<FakeMicrophoneAccess>();
    microphone->status = PermissionAuthorization::authorized;
    services.microphone = microphone;
    services.speechRecognition = std::make_shared<FakeSpeechRecognition>();
    services.permissionPresenter = std::make_shared<RecordingPermissionPresenter>();
    services.privacySettings = std::make_shared<FakePrivacySettings>();
    services.activation = std::make_shared<FakeActivation>();
    services.bundleLocation = [] { return QStringLiteral("other"); };
    return services;
}

} // namespace OnboardingFlow::testing
