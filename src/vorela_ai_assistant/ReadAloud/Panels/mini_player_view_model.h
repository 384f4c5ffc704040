#pragma once
// What the mini player shows and does: the play/pause state, the elapsed time, the corner its
// grip faces away from, the speeds its menu offers, and one telemetry event per user action.
// Main thread only.

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/session_shortcut_keys.h"

#include <QIcon>
#include <QLocale>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace fdn {
class UserDefaults;
}

namespace vorela::readaloud {

enum class MiniPlayerAudioState { idle, playing, paused, buffering };
QString stateName(MiniPlayerAudioState state);

// The playback service as the mini player sees it.
class MiniPlayerPlayback : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual MiniPlayerAudioState state() const = 0;
    virtual float currentRate() const = 0;
    // Empty without a current voice.
    virtual QString currentVoiceId() const = 0;
    // Empty without a current voice.
    virtual QString currentVoiceName() const = 0;
    // Minutes, a colon and two-digit seconds.
    virtual QString formattedElapsedTime() const = 0;
    virtual void skipToPreviousSentence() = 0;
    virtual void skipToNextSentence() = 0;
    virtual void selectVoice(const QString& voiceId) = 0;
    // Whether the current reading's first sound is queued. Windows wait for it: the main thread
    // that feeds the first sound never builds a window first.
    virtual bool hasSoundStarted() const { return true; }

Q_SIGNALS:
    void stateChanged();
    void soundStarted();
    void currentRateChanged();
    void currentVoiceChanged();
    void elapsedTimeChanged();
};

// The playback controls of the read-aloud interactor that the mini player calls.
class MiniPlayerControls : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPlaybackSuspended() const = 0;
    virtual void onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused) = 0;
    virtual void stopPlayback() = 0;
    virtual void increaseSpeed() = 0;
    virtual void decreaseSpeed() = 0;
    virtual void changeSpeed(float rate) = 0;

Q_SIGNALS:
    void isPlaybackSuspendedChanged();
};

// A row of the voice menu, as the status menu's voice list builds it.
struct MenuBarVoiceMenuItem
{
    QString id;
    QString name;
    QString subtitle;
    bool showsAvatar = false;

    // The name with " - " and the subtitle.
    QString wholeTitle() const;
    // The whole title; 31 characters or more are cut to 27 and "...".
    QString displayTitle() const;
};

struct MenuBarVoiceMenuSection
{
    enum class Kind { selected, featured, language };
    Kind kind = Kind::language;
    QString title;
    std::vector<MenuBarVoiceMenuItem> items;
};

// The preferences the player and its menu read and set; each setter also stores the change in
// the signed-in user's playback settings.
struct MiniPlayerPreferences
{
    std::function<QString()> voiceId = [] { return QString(); };
    std::function<void(const QString&)> setVoiceId = [](const QString&) {};
    std::function<bool()> showSpeedAsWPM = [] { return false; };
    std::function<bool()> showMiniPlayer = [] { return true; };
    std::function<void(bool)> setShowMiniPlayer = [](bool) {};
    std::function<bool()> showSubtitles = [] { return true; };
    std::function<void(bool)> setShowSubtitles = [](bool) {};
    std::function<ShortcutsKit::KeyComboPtr()> increaseSpeedShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> decreaseSpeedShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> backwardShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
    std::function<ShortcutsKit::KeyComboPtr()> forwardShortcut = [] { return ShortcutsKit::KeyComboPtr(); };
};

// The voice lists the menu offers: the host keeps them from the voice store.
struct MiniPlayerVoices
{
    // The status menu's sections for the current voice id.
    std::function<std::vector<MenuBarVoiceMenuSection>(const QString& currentVoiceId)> sections = [](const QString&) {
        return std::vector<MenuBarVoiceMenuSection>();
    };
    // Hands the listed voice of that id to the interactor; false when no list holds it.
    std::function<bool(const QString& voiceId)> changeToListedVoice = [](const QString&) { return false; };
    // The cached avatar of a voice; null when none is cached.
    std::function<QIcon(const QString& voiceId)> avatar = [](const QString&) { return QIcon(); };
    std::function<void()> refreshCatalog = [] {};
};

// One telemetry event: its name and attributes (the caller adds area, severity and time).
using MiniPlayerTelemetry = std::function<void(const QString& event, const QVariantMap& attributes)>;

inline const std::vector<float>& availableSpeeds()
{
    static const std::vector<float> speeds{0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f};
    return speeds;
}
// The listed speeds, with `currentRate` added in order unless one lies within 0.001 of it.
std::vector<float> speedOptions(float currentRate);
// A stored corner outside 0...3 counts as top right.
bool isLeftCornerRaw(int cornerRaw);
// "270 WPM", or "1.25×" in `locale` with up to two fraction digits.
QString speedLabel(float speed, bool asWordsPerMinute, const QLocale& locale = QLocale());
// "MiniPlayer.ScreenCorner" of `defaults` as stored, 1 when absent.
int storedCornerRaw(const fdn::UserDefaults& defaults);
// The attributes of "mini_player.interacted"; `extra` replaces entries of the same key.
QVariantMap interactionAttributes(const QString& action, MiniPlayerAudioState state, int cornerRaw,
                                  const QVariantMap& extra = {});

class MiniPlayerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player window manager")
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playbackStateChanged)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY playbackStateChanged)
    Q_PROPERTY(QString elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(bool isPlaybackSuspended READ isPlaybackSuspended NOTIFY isPlaybackSuspendedChanged)
    Q_PROPERTY(bool isLeftCorner READ isLeftCorner NOTIFY cornerChanged)

public:
    struct Services
    {
        MiniPlayerPlayback& audioService;
        MiniPlayerControls& interactor;
        MiniPlayerPreferences prefs{};
        MiniPlayerTelemetry telemetry{};
        // The stored "MiniPlayer.ScreenCorner" (1 when absent), read whenever needed. Required.
        std::function<int()> cornerRaw{};
        // The listening analytics of the play/pause button (pause = it was playing).
        std::function<void(bool pause)> trackPlayPauseControl = [](bool) {};
        std::function<void(bool on)> trackSubtitlesModeChanged = [](bool) {};
        // Posts "playerShouldDismiss" (the window manager hides the player on it).
        std::function<void()> postPlayerShouldDismiss = [] {};
        std::function<void()> trackVoicePickerOpened = [] {};
        std::function<void()> trackSpeedPickerOpened = [] {};
        // Opens the main window at the voice picker; nothing when there is no main window.
        std::function<void()> showMainWindow = [] {};
        MiniPlayerVoices voices{};
        // Names the keys of the menu's shortcuts; without it the menu shows none.
        std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels{};
        // Which keys set them off in this session; without it their own keys are shown.
        std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard{};
    };

    // Pops the menu up at a global point (the window manager installs the platform menu).
    std::function<void(MiniPlayerViewModel&, QPointF)> menuPresenter;

    MiniPlayerViewModel(Services services, std::function<void()> onClose, std::function<void(bool)> onSubtitlesToggle,
                        QObject* parent = nullptr);

    bool isPlaying() const { return m_services.audioService.state() == MiniPlayerAudioState::playing; }
    bool isBuffering() const { return m_services.audioService.state() == MiniPlayerAudioState::buffering; }
    QString elapsedTime() const { return m_services.audioService.formattedElapsedTime(); }
    bool isPlaybackSuspended() const { return m_services.interactor.isPlaybackSuspended(); }
    bool isLeftCorner() const { return isLeftCornerRaw(m_services.cornerRaw()); }
    std::vector<float> speedOptions() const;
    QString currentVoiceId() const;
    QString speedLabel(float speed) const;
    std::vector<MenuBarVoiceMenuSection> voiceMenuSections() const;
    QString currentVoiceName() const { return m_services.audioService.currentVoiceName(); }
    const MiniPlayerPreferences& prefs() const { return m_services.prefs; }
    ShortcutsKit::KeyCodeTransformer* keyLabels() const { return m_services.keyLabels.get(); }
    ShortcutsKit::SessionShortcutKeys sessionKeys() const { return {m_services.keyLabels, m_services.keyboard}; }
    QIcon voiceAvatar(const QString& voiceId) const { return m_services.voices.avatar(voiceId); }
    bool isCurrentSpeed(float speed) const;

    void trackAction(const QString& action, const QVariantMap& extra = {});

    // The capsule.
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void close();
    Q_INVOKABLE void openMenu(QPointF globalPosition);
    // The menu.
    void speedUp();
    void slowDown();
    void sentenceBack();
    void sentenceForward();
    void selectSpeed(float speed);
    void setShowPlayer(bool value);
    void setShowSubtitles(bool value);
    void cancelPlayback();
    void selectVoice(const QString& voiceId);
    void showMoreVoices();
    void voicePickerOpened();
    void speedPickerOpened();

    // The corner was stored anew.
    void refreshCorner() { Q_EMIT cornerChanged(); }

Q_SIGNALS:
    void playbackStateChanged();
    void elapsedTimeChanged();
    void isPlaybackSuspendedChanged();
    void cornerChanged();

private:
    Services m_services;
    std::function<void()> m_onClose;
    std::function<void(bool)> m_onSubtitlesToggle;
};

} // namespace vorela::readaloud
