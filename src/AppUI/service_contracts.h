#pragma once
// The contracts through which screens reach the application's services, and the values that cross
// them. All of them are used on the main thread. "on…" members are publishers: they call the
// function with each new value until the subscription ends.

#include "AppUI/shared_model_types.h"

#include "Foundation/stream.h"
#include "Foundation/value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class QQmlComponent;

namespace AppUI {

enum class AudioPlaybackState { idle, playing, paused, buffering };
enum class BrowserPermissionState { notInstalled, needsSetup, enabling, enabled };

enum class SupportedBrowser { chrome, edge, safari };
const std::array<SupportedBrowser, 3>& allSupportedBrowsers();
// "Google Chrome", "Microsoft Edge", "Safari".
QString rawValue(SupportedBrowser browser);
// Exact, case-sensitive.
std::optional<SupportedBrowser> supportedBrowserFromRawValue(const QString& raw);

struct MicrophonePermissionStatus
{
    bool isAuthorized = false;
};

struct UserAccountSnapshot
{
    std::optional<QString> displayName;
    std::optional<QString> email;
    std::optional<QUrl> photoURL;
    bool isAuthenticated = false;
};

// Names of the notifications this module publishes on the default notification centre; each
// equals its raw value.
namespace UINotification {
inline const QString browserPermissionStateDidChange = QStringLiteral("browserPermissionStateDidChange");
inline const QString ttsSessionDidSave = QStringLiteral("ttsSessionDidSave");
inline const QString ttsSessionDidDelete = QStringLiteral("ttsSessionDidDelete");
inline const QString playerShouldDismiss = QStringLiteral("playerShouldDismiss");
} // namespace UINotification

namespace TTSSessionDidDeleteUserInfoKey {
inline const QString text = QStringLiteral("text");
} // namespace TTSSessionDidDeleteUserInfoKey

template<typename T>
using Sink = std::function<void(const T&)>;

class AudioPlaying
{
public:
    virtual ~AudioPlaying() = default;
    // Buffering is reported as playing.
    [[nodiscard]] virtual fdn::Subscription onPlaybackState(Sink<AudioPlaybackState> sink) = 0;
    [[nodiscard]] virtual fdn::Subscription onSpeed(Sink<float> sink) = 0;
    [[nodiscard]] virtual fdn::Subscription onVoiceId(Sink<QString> sink) = 0;
    [[nodiscard]] virtual fdn::Subscription onWordIndex(Sink<int> sink) = 0;
    virtual QStringList currentWords() const = 0;
    virtual std::optional<int> currentWordIndex() const = 0;
    virtual void play(const QString& text) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Counts as a user stop.
    virtual void stop() = 0;
    virtual void skipForward() = 0;
    virtual void skipBackward() = 0;
    virtual void setVoice(const QString& id) = 0;
    // The current rate changes nothing and publishes nothing.
    virtual void setSpeed(float rate) = 0;
};

class AccessibilityPermitting
{
public:
    virtual ~AccessibilityPermitting() = default;
    virtual bool isGranted() const = 0;
    // The grant at subscription, then every change.
    virtual fdn::AsyncStream<bool> grantUpdates() = 0;
    virtual void refresh() = 0;
    virtual void openSettings() = 0;
};

class BrowserPermissionsProviding
{
public:
    virtual ~BrowserPermissionsProviding() = default;
    virtual BrowserPermissionState chromeState() const = 0;
    virtual BrowserPermissionState edgeState() const = 0;
    virtual BrowserPermissionState safariState() const = 0;
    virtual QCoro::Task<void> refreshState() = 0;
    virtual QCoro::Task<bool> enablePermission(SupportedBrowser browser) = 0;
};

class MicrophonePermitting
{
public:
    virtual ~MicrophonePermitting() = default;
    virtual fdn::AsyncStream<MicrophonePermissionStatus> statusUpdates() = 0;
    virtual QCoro::Task<bool> requestAccess() = 0;
};

class DictationDriving
{
public:
    virtual ~DictationDriving() = default;
    virtual std::optional<QString> activeAppName() const = 0;
    virtual std::optional<QString> activeAppBundleId() const = 0;
    virtual float audioLevel() const = 0;
    virtual std::optional<QString> lastTranscription() const = 0;
    virtual void startDictation() = 0;
    virtual QCoro::Task<void> stopDictation() = 0;
    virtual QCoro::Task<std::optional<QString>> stopDictationTranscribeOnly() = 0;
    virtual void cancelDictation() = 0;
};

class UIPreferencing
{
public:
    virtual ~UIPreferencing() = default;
    virtual QString voiceId() const = 0;
    // An equal value changes nothing.
    virtual void setVoiceId(const QString& id) = 0;
    virtual float speedRate() const = 0;
    virtual void setSpeedRate(float rate) = 0;
    // Display texts of the stored combinations (parts joined with " + ").
    virtual QString dictationShortcutText() const = 0;
    virtual QString playShortcutText() const = 0;
    virtual QString screenshotShortcutText() const = 0;

    // In-place modification.
    void modifyVoiceId(const std::function<void(QString&)>& change)
    {
        QString value = voiceId();
        change(value);
        setVoiceId(value);
    }
    void modifySpeedRate(const std::function<void(float&)>& change)
    {
        float value = speedRate();
        change(value);
        setSpeedRate(value);
    }
};

class UserAccountProviding
{
public:
    virtual ~UserAccountProviding() = default;
    virtual bool isAuthenticated() const = 0;
    virtual std::optional<QString> displayName() const = 0;
    virtual std::optional<QString> email() const = 0;
    virtual std::optional<QUrl> photoURL() const = 0;
    // None while signed out.
    virtual fdn::AsyncStream<std::optional<UserAccountSnapshot>> accountUpdates() = 0;
    // Returns at once; the outcome arrives on accountUpdates.
    virtual void signOut() = 0;
    // Rethrows the identity service's failure.
    virtual QCoro::Task<void> sendPasswordReset(const QString& email) = 0;
};

class PlaybackCommanding
{
public:
    virtual ~PlaybackCommanding() = default;
    virtual void playSelection() = 0;
    virtual void playScreenshot() = 0;
};

class ScreenshotPermitting
{
public:
    virtual ~ScreenshotPermitting() = default;
    virtual bool hasScreenCaptureAccess() const = 0;
    // An unreadable setting counts as not enabled.
    virtual QCoro::Task<bool> isCopyAreaShortcutEnabled() = 0;
};

class VoiceProviding
{
public:
    virtual ~VoiceProviding() = default;
    virtual QList<AppVoice> voices() const = 0;
    [[nodiscard]] virtual fdn::Subscription onVoices(Sink<QList<AppVoice>> sink) = 0;
    virtual QList<AppVoice> featuredVoices() const = 0;
    [[nodiscard]] virtual fdn::Subscription onFeaturedVoices(Sink<QList<AppVoice>> sink) = 0;
};

// The full-window overlay of the main window (not a container entry).
class AppOverlayPresenting
{
public:
    virtual ~AppOverlayPresenting() = default;
    // False, showing nothing, when the window is gone or an overlay is already shown.
    virtual bool present(QQmlComponent* content) = 0;
    virtual void dismiss() = 0;
};

} // namespace AppUI
