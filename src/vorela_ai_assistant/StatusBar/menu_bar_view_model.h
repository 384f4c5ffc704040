#pragma once
// The status item's and status menu's model: what the menu shows that lives elsewhere (the
// accessibility grant, the signed-in user, onboarding, whether the shortcuts work, the playback shortcuts, the voice
// lists, the speeds) and the menu's commands. The services come in as functions, so the composition decides where each
// comes from and tests hand in doubles. Main thread only.

#include "ReadAloud/Panels/mini_player_view_model.h"
#include "ShortcutsKit/key_combo.h"

#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorela::statusbar {

enum class StatusBarAction {
    openVorela,
    screenshotToListen,
    playSelectedText,
    pause,
    resume,
    helpCenter,
    reportProblem,
    keyboardShortcuts,
    pasteLastTranscript,
    selectMicrophone,
    quit,
};
QString rawValue(StatusBarAction action);

enum class MenuAudioState { idle, playing, paused, buffering };

enum class ApplicationUserState { onboarding, loggedIn };

// Whether the keyring that keeps the signed-in user's session can be read now.
enum class MenuKeyringState { readable, locked, unavailable };

enum class AutoUpdateStatus {
    unknown,
    checking,
    upToDate,
    // The feed lists only builds older than one already received.
    feedStale,
    available,
    downloading,
    readyToRelaunch,
    failed,
    skipped
};

// The updates service, not built yet: without one the menu has no update rows.
class AutoUpdateService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual AutoUpdateStatus status() const = 0;
    // The status line of the settings page for this status.
    virtual QString settingsText() const = 0;
    virtual bool hasUpdater() const = 0;
    virtual void startUpdateInBackground() = 0;
    virtual void triggerImmediateInstallation() = 0;
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void statusChanged();
};

struct MenuMicrophone
{
    QString id;
    QString name;
};

// The microphones of the signed-in shell's dictation module.
struct MenuMicrophones
{
    std::vector<MenuMicrophone> devices;
    std::optional<QString> selectedDeviceId;
};

// "SUPPORT_HELP_CENTER_URL" and the others the menu opens, each ending where the design puts it.
struct MenuBarServices
{
    // Playback.
    std::function<MenuAudioState()> audioState = [] { return MenuAudioState::idle; };
    std::function<float()> currentRate = [] { return 1.0f; };
    std::function<QString()> currentVoiceId = [] { return QString(); };
    std::function<QString()> currentVoiceName = [] { return QString(); };
    std::function<bool()> showSpeedAsWPM = [] { return false; };
    std::function<void()> playSelection = [] {};
    std::function<void()> togglePlayback = [] {};
    std::function<void()> playScreenshot = [] {};
    std::function<void(float)> changeSpeed = [](float) {};
    std::function<void()> increaseSpeed = [] {};
    std::function<void()> decreaseSpeed = [] {};
    // The play zone's click: pauses while playing or buffering, otherwise reads the selection.
    std::function<void()> handlePlayClick = [] {};
    // The current state first, then every change; the same for the rate and the voice's id.
    std::function<fdn::AsyncStream<MenuAudioState>()> audioStateStream;
    std::function<fdn::AsyncStream<float>()> speedStream;
    std::function<fdn::AsyncStream<QString>()> voiceIdStream;

    // How the status item looks; the composition forwards their changes to the controller.
    std::function<bool()> menuBarIntegrationEnabled = [] { return true; };
    std::function<bool()> showPlayPauseInMenuBar = [] { return false; };
    std::function<bool()> showSpeedInMenuBar = [] { return false; };

    // Voices.
    std::function<std::vector<readaloud::MenuBarVoiceMenuSection>(const QString& currentVoiceId,
                                                                  std::optional<double> maxMenuHeight)>
        voiceSections =
            [](const QString&, std::optional<double>) { return std::vector<readaloud::MenuBarVoiceMenuSection>(); };
    // Hands the listed voice of that id to the interactor; false when no list holds it.
    std::function<bool(const QString&)> changeToListedVoice = [](const QString&) { return false; };
    // A voice no list holds: the playback service builds it from the id; the preference keeps it.
    std::function<void(const QString&)> setUnlistedVoice = [](const QString&) {};
    std::function<QIcon(const QString&)> voiceAvatar = [](const QString&) { return QIcon(); };
    std::function<void(const QStringList&)> prefetchVoiceAvatars = [](const QStringList&) {};
    std::function<void()> refreshCatalog = [] {};
    std::function<void()> trackVoicePickerOpened = [] {};
    std::function<void()> trackSpeedPickerOpened = [] {};

    // Shortcuts shown beside their items.
    std::function<ShortcutsKit::KeyComboPtr()> playShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> pauseShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> screenshotShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> increaseSpeedShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> decreaseSpeedShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    // Names their keys; without it no item shows a shortcut.
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels{};
    // Which keys set them off in this session; without it their own keys are shown.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard{};

    // Accessibility: the current grant first, then every change.
    std::function<fdn::AsyncStream<bool>()> accessGrantedStream;
    std::function<bool()> accessGranted = [] { return false; };
    // A fresh probe, then the grant.
    std::function<bool()> refreshAccessGranted = [] { return false; };
    std::function<void(const QString& source)> presentAccessibilityGuidance = [](const QString&) {};

    // True while the global shortcuts do nothing because the keyboard tap did not start and is
    // tried again; the current state first, then every change.
    std::function<fdn::AsyncStream<bool>()> shortcutsNotArmedStream;

    // The signed-in user's keyring: the current state first, then every change. While it cannot be
    // read the user stays signed in and the menu says so; `unlockKeyring` has the desktop prompt.
    std::function<fdn::AsyncStream<MenuKeyringState>()> keyringStateStream;
    std::function<void()> unlockKeyring = [] {};

    // Account and onboarding. The user stream yields true for a present, non-anonymous user.
    std::function<bool()> isAuthenticated = [] { return false; };
    std::function<fdn::AsyncStream<bool>()> authenticatedStream;
    std::function<fdn::AsyncStream<ApplicationUserState>()> applicationStateStream;
    std::function<void()> signOut = [] {};
    // Resets the onboarding flag and posts "restartOnboarding".
    std::function<void()> restartOnboarding = [] {};

    // Dictation: active = recording, transcribing, inserting or cancelled.
    std::function<bool()> isDictationActive = [] { return false; };
    std::function<void()> startHandsFreeDictation = [] {};
    std::function<void()> stopDictation = [] {};
    std::function<QCoro::Task<std::optional<QString>>()> lastTranscript;
    // Into the focused field of the frontmost application.
    std::function<void(const QString&)> writeText = [](const QString&) {};
    // None while no signed-in shell runs.
    std::function<std::optional<MenuMicrophones>()> microphones = [] { return std::optional<MenuMicrophones>(); };
    // False without a dictation module; none selects the system default.
    std::function<bool(std::optional<QString>)> selectMicrophone = [](std::optional<QString>) { return false; };

    // The main window and the application.
    std::function<void()> showMainWindow = [] {};
    std::function<void()> openSettings = [] {};
    std::function<void()> openKeyboardShortcuts = [] {};
    std::function<void()> showMoreVoices = [] {};
    std::function<void()> showReportProblem = [] {};
    std::function<void()> openHelpCenter = [] {};
    std::function<void()> quit = [] {};

    std::function<void(const QString& name, const std::map<QString, QString>& properties)> logRawEvent =
        [](const QString&, const std::map<QString, QString>&) {};

    std::shared_ptr<AutoUpdateService> autoUpdater;
};

// The speeds offered, ascending.
const std::vector<float>& availableMenuSpeeds();

class MenuBarViewModel : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarViewModel(MenuBarServices services, QObject* parent = nullptr);
    ~MenuBarViewModel() override;

    bool isAccessGranted() const { return m_isAccessGranted; }
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isOnboarding() const { return m_isOnboarding; }
    bool areShortcutsNotArmed() const { return m_areShortcutsNotArmed; }
    MenuKeyringState keyringState() const { return m_keyringState; }
    void setAccessGranted(bool value);
    void setAuthenticated(bool value);
    void setOnboarding(bool value);
    void setShortcutsNotArmed(bool value);
    void setKeyringState(MenuKeyringState value);

    const MenuBarServices& services() const { return m_services; }
    MenuAudioState audioState() const { return m_services.audioState(); }
    // Localisation keys.
    QString playMenuTitleKey() const;
    std::optional<AutoUpdateStatus> updateStatus() const;
    QString updateActionTitleKey() const;
    std::optional<QString> updateStatusText() const;

    void playSelectedText();
    void togglePauseResume();
    void toggleDictation();
    void pasteLastTranscript();
    void selectVoice(const QString& id);
    void selectMicrophone(std::optional<QString> id);
    void showHome();
    void performUpdateAction();
    void trackStatusBarAction(StatusBarAction action);
    bool isPastingLastTranscript() const { return m_isPastingLastTranscript; }

Q_SIGNALS:
    void isAccessGrantedChanged();
    void isAuthenticatedChanged();
    void isOnboardingChanged();
    void areShortcutsNotArmedChanged();
    void keyringStateChanged();
    void updateStatusChanged();

private:
    template<typename T, typename Apply>
    fdn::TaskHandle<void> follow(std::function<fdn::AsyncStream<T>()> stream, Apply apply);

    MenuBarServices m_services;
    bool m_isAccessGranted = false;
    bool m_isAuthenticated = false;
    bool m_isOnboarding = false;
    bool m_areShortcutsNotArmed = false;
    MenuKeyringState m_keyringState = MenuKeyringState::readable;
    bool m_isPastingLastTranscript = false;
    fdn::TaskHandle<void> m_permissionObserverTask;
    fdn::TaskHandle<void> m_authObserverTask;
    fdn::TaskHandle<void> m_onboardingObserverTask;
    fdn::TaskHandle<void> m_shortcutsArmingObserverTask;
    fdn::TaskHandle<void> m_keyringObserverTask;
    fdn::TaskHandle<void> m_pasteTask;
};

// Analytics event names are sent with each underscore a space and each word capitalised.
QString analyticsDisplayName(const QString& snakeCase);

} // namespace vorela::statusbar
