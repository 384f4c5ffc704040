#pragma once

// The application's side of the shared UI's service contracts: each adapter wraps the shared
// service it was built with and answers one contract of AppUI/service_contracts.h. A new adapter
// is made at every resolution of its UI container entry; all of them live on the main thread.

#include "AppUI/service_contracts.h"

#include "ShortcutsKit/shortcut_events.h"
#include "SpeechEngines/SystemVoice/simple_voice.h"

#include "Foundation/container.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace AccessibilityKit {
class AccessibilityTrust;
}
namespace AudioRecordingKit {
class AudioRecorder;
}
namespace AuthenticationModule {
class User;
}
namespace voicekit {
class VoiceRepresentable;
}

namespace vorela::playback {
class AudioServiceProtocol;
enum class AudioState;
} // namespace vorela::playback
namespace vorela::readaloud {
class BrowserPermissionService;
class HeadlessInteracting;
} // namespace vorela::readaloud
namespace vorela::screenshot {
class ScreenshotPermitting;
}
namespace vorela::voices {
class UniversalVoiceStore;
}

namespace vorela {

class AppDictationOrchestrator;
class CurrentUserObservingService;
class PlaybackPreferences;

// Buffering is shown as playing.
AppUI::AudioPlaybackState uiPlaybackState(playback::AudioState state);

class AudioPlayingAdapter final : public AppUI::AudioPlaying
{
public:
    using InstalledSystemVoices = std::function<QList<speech::SystemVoiceInfo>()>;

    // `installedSystemVoices` names the system voices a selected id may be; the synthesizer's.
    explicit AudioPlayingAdapter(std::shared_ptr<playback::AudioServiceProtocol> service,
                                 InstalledSystemVoices installedSystemVoices = {});

    fdn::Subscription onPlaybackState(AppUI::Sink<AppUI::AudioPlaybackState> sink) override;
    fdn::Subscription onSpeed(AppUI::Sink<float> sink) override;
    fdn::Subscription onVoiceId(AppUI::Sink<QString> sink) override;
    fdn::Subscription onWordIndex(AppUI::Sink<int> sink) override;
    QStringList currentWords() const override;
    std::optional<int> currentWordIndex() const override;
    void play(const QString& text) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void skipForward() override;
    void skipBackward() override;
    void setVoice(const QString& id) override;
    void setSpeed(float rate) override;

private:
    std::shared_ptr<playback::AudioServiceProtocol> m_service;
    InstalledSystemVoices m_installedSystemVoices;
};

class PlaybackCommandingAdapter final : public AppUI::PlaybackCommanding
{
public:
    explicit PlaybackCommandingAdapter(std::shared_ptr<readaloud::HeadlessInteracting> interactor)
        : m_interactor(std::move(interactor))
    {
    }

    void playSelection() override;
    void playScreenshot() override;

private:
    std::shared_ptr<readaloud::HeadlessInteracting> m_interactor;
};

// One catalogue voice as the UI lists it.
AppUI::AppVoice makeAppVoice(const voicekit::VoiceRepresentable& voice, bool isSystemVoice);

class VoiceProvidingAdapter final : public AppUI::VoiceProviding,
                                    public std::enable_shared_from_this<VoiceProvidingAdapter>
{
    struct Passkey
    {
    };

public:
    // Reloads on every change of the store, the first time on the next turn of the main loop.
    static std::shared_ptr<VoiceProvidingAdapter> create(std::shared_ptr<voices::UniversalVoiceStore> store);
    VoiceProvidingAdapter(Passkey, std::shared_ptr<voices::UniversalVoiceStore> store);

    QList<AppUI::AppVoice> voices() const override { return m_voices; }
    fdn::Subscription onVoices(AppUI::Sink<QList<AppUI::AppVoice>> sink) override;
    QList<AppUI::AppVoice> featuredVoices() const override { return m_featuredVoices; }
    fdn::Subscription onFeaturedVoices(AppUI::Sink<QList<AppUI::AppVoice>> sink) override;

    // An empty main list leaves both lists as they are.
    void reload();

private:
    std::shared_ptr<voices::UniversalVoiceStore> m_store;
    fdn::Subscription m_cancellable;
    // Each publishes the lists that replace the ones above; a subscriber gets the current list first.
    fdn::Subject<QList<AppUI::AppVoice>> m_voicesSubject;
    fdn::Subject<QList<AppUI::AppVoice>> m_featuredSubject;
    QList<AppUI::AppVoice> m_voices;
    QList<AppUI::AppVoice> m_featuredVoices;
};

class UIPreferencingAdapter final : public AppUI::UIPreferencing,
                                    public std::enable_shared_from_this<UIPreferencingAdapter>
{
    struct Passkey
    {
    };

public:
    // Over "playbackPreferences", "keyCodeTransformer" and the signed-in user's play and screenshot
    // shortcuts; "dictationShortcutSettingsProvider" is resolved at each read of its text.
    static std::shared_ptr<UIPreferencingAdapter> create(fdn::ServiceContainer& container);
    UIPreferencingAdapter(Passkey, fdn::ServiceContainer& container);
    ~UIPreferencingAdapter() override;

    QString voiceId() const override;
    void setVoiceId(const QString& id) override;
    float speedRate() const override;
    void setSpeedRate(float rate) override;
    QString dictationShortcutText() const override;
    QString playShortcutText() const override;
    QString screenshotShortcutText() const override;

private:
    void startObserving();

    fdn::ServiceContainer& m_container;
    std::shared_ptr<PlaybackPreferences> m_playbackPrefs;
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> m_keyLabels;
    ShortcutsKit::ShortcutSetting m_cachedPlaySetting;
    ShortcutsKit::ShortcutSetting m_cachedScreenshotSetting;
    std::vector<fdn::TaskHandle<void>> m_observeTasks;
};

class AccessibilityPermittingAdapter final : public AppUI::AccessibilityPermitting
{
public:
    explicit AccessibilityPermittingAdapter(std::shared_ptr<AccessibilityKit::AccessibilityTrust> monitor)
        : m_monitor(std::move(monitor))
    {
    }

    bool isGranted() const override;
    fdn::AsyncStream<bool> grantUpdates() override;
    void refresh() override;
    void openSettings() override;

private:
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> m_monitor;
};

class BrowserPermissionsAdapter final : public AppUI::BrowserPermissionsProviding
{
public:
    explicit BrowserPermissionsAdapter(std::shared_ptr<readaloud::BrowserPermissionService> service)
        : m_service(std::move(service))
    {
    }

    AppUI::BrowserPermissionState chromeState() const override;
    AppUI::BrowserPermissionState edgeState() const override;
    AppUI::BrowserPermissionState safariState() const override;
    QCoro::Task<void> refreshState() override;
    QCoro::Task<bool> enablePermission(AppUI::SupportedBrowser browser) override;

private:
    std::shared_ptr<readaloud::BrowserPermissionService> m_service;
};

class ScreenshotPermittingAdapter final : public AppUI::ScreenshotPermitting
{
public:
    // The session's screen-capture rule and the desktop's area-screenshot shortcut when null.
    explicit ScreenshotPermittingAdapter(std::shared_ptr<screenshot::ScreenshotPermitting> permission);

    bool hasScreenCaptureAccess() const override;
    QCoro::Task<bool> isCopyAreaShortcutEnabled() override;

private:
    std::shared_ptr<screenshot::ScreenshotPermitting> m_permission;
};

class MicrophonePermittingAdapter final : public AppUI::MicrophonePermitting
{
public:
    explicit MicrophonePermittingAdapter(std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder)
        : m_recorder(std::move(recorder))
    {
    }

    // Only granted counts as authorized.
    fdn::AsyncStream<AppUI::MicrophonePermissionStatus> statusUpdates() override;
    QCoro::Task<bool> requestAccess() override;

private:
    std::shared_ptr<AudioRecordingKit::AudioRecorder> m_recorder;
};

// The shared UI's buttons drive the orchestrator as a click: hands-free, kept, no onboarding demo.
class DictationDrivingAdapter final : public AppUI::DictationDriving
{
public:
    explicit DictationDrivingAdapter(std::shared_ptr<AppDictationOrchestrator> orchestrator)
        : m_orchestrator(std::move(orchestrator))
    {
    }

    std::optional<QString> activeAppName() const override;
    std::optional<QString> activeAppBundleId() const override;
    float audioLevel() const override;
    std::optional<QString> lastTranscription() const override;
    void startDictation() override;
    QCoro::Task<void> stopDictation() override;
    QCoro::Task<std::optional<QString>> stopDictationTranscribeOnly() override;
    void cancelDictation() override;

private:
    std::shared_ptr<AppDictationOrchestrator> m_orchestrator;
};

// The signed-in account of `service`, without the user's token.
std::optional<AppUI::UserAccountSnapshot> userAccountSnapshot(
    const std::shared_ptr<const AuthenticationModule::User>& user);

class UserAccountAdapter final : public AppUI::UserAccountProviding
{
public:
    using UserReader = std::function<std::shared_ptr<const AuthenticationModule::User>()>;
    using PasswordReset = std::function<QCoro::Task<void>(QString email)>;

    // The application's (`makeUserAccountAdapter`) reads the authentication module's current-user
    // interactor and reset-password service at each call.
    explicit UserAccountAdapter(std::shared_ptr<CurrentUserObservingService> service,
                                UserReader authenticationModuleUser = {}, PasswordReset passwordReset = {});

    bool isAuthenticated() const override;
    std::optional<QString> displayName() const override;
    std::optional<QString> email() const override;
    std::optional<QUrl> photoURL() const override;
    fdn::AsyncStream<std::optional<AppUI::UserAccountSnapshot>> accountUpdates() override;
    void signOut() override;
    QCoro::Task<void> sendPasswordReset(const QString& email) override;

private:
    std::shared_ptr<CurrentUserObservingService> m_service;
    UserReader m_authenticationModuleUser;
    PasswordReset m_passwordReset;
};

// Over "currentUserObserver" and the authentication module of `services`.
std::shared_ptr<UserAccountAdapter> makeUserAccountAdapter(fdn::ServiceContainer& services);

} // namespace vorela
