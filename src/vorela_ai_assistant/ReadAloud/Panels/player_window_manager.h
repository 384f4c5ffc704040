#pragma once
// Decides when the mini player and the subtitles are on screen and where: shown while audio
// plays (or buffers) with the player switched on and the user logged in, hidden after a delay
// once idle or paused, closed for good on a dismiss request, a switch-off or a sign-out. The
// player starts in the top-right corner at every launch, snaps where it is dropped and follows
// the active screen and the Dock. Main thread only.

#include "AppUI/window_release.h"
#include "ReadAloud/Panels/floating_panels.h"
#include "ReadAloud/Panels/mini_player_view_model.h"
#include "ReadAloud/Panels/subtitles_view_model.h"

#include "Foundation/clock.h"
#include "Foundation/heap.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QScreen;

namespace fdn {
class UserDefaults;
}

namespace vorela::readaloud {

inline const QString screenCornerKey = QStringLiteral("MiniPlayer.ScreenCorner");
inline const QString subtitlesWidthKey = QStringLiteral("MiniPlayerView.SubtitlesWidth");
inline const QString subtitlesHeightKey = QStringLiteral("MiniPlayerView.SubtitlesHeight");
inline const QString playerShouldDismissNotification = QStringLiteral("playerShouldDismiss");

// The four playback settings the manager follows.
class PlayerWindowSettings : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool showMiniPlayer() const = 0;
    virtual bool showSubtitles() const = 0;
    // Stores the change in the signed-in user's playback settings.
    virtual void setShowSubtitles(bool value) = 0;
    virtual bool hideMiniPlayer() const = 0;
    // Seconds.
    virtual double autoHideMiniPlayerDelay() const = 0;

Q_SIGNALS:
    void showMiniPlayerChanged();
    void showSubtitlesChanged();
    void hideMiniPlayerChanged();
    void autoHideMiniPlayerDelayChanged();
};

struct PanelTelemetryEvent
{
    QString name;
    QString featureArea; // "miniPlayer" or "subtitles"
    bool warning = false;
    QVariantMap attributes;
};

class PlayerWindowManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr qreal cornerInset = 16;
    static constexpr qreal subtitlesGap = 8;
    static constexpr fdn::Duration followInterval = std::chrono::milliseconds(100);
    static constexpr int followGlideMs = 100;
    // A reading that has not sounded by then (a slow answer) shows its player anyway.
    static constexpr fdn::Duration soundWaitLimit = std::chrono::seconds(1);
    // After the player's windows went (their deletes run first), the heap they freed goes back.
    static constexpr fdn::Duration heapReturnDelay = std::chrono::seconds(1);

    struct Dependencies
    {
        MiniPlayerPlayback& audioService;
        SubtitlesPlaybackSource& subtitlesSource;
        PlayerWindowSettings& settings;
        fdn::UserDefaults& defaults;
        // Where "playerShouldDismiss" is posted.
        fdn::NotificationCenter& center;
        // One view model per player panel, with the manager's two callbacks.
        std::function<std::unique_ptr<MiniPlayerViewModel>(std::function<void()> onClose,
                                                           std::function<void(bool)> onSubtitlesToggle)>
            makeMiniPlayer;
        // The application has left onboarding and is logged in.
        std::function<bool()> isLoggedIn = [] { return true; };
        // A panel that maps takes the keyboard from the user's window whatever it asks (GNOME):
        // then neither the player nor the subtitles are shown; the tray has the player's controls.
        bool panelsTakeTheKeyboard = false;
        std::function<void(const PanelTelemetryEvent&)> telemetry = [](const PanelTelemetryEvent&) {};
        std::function<void()> trackSubtitlesClosed = [] {};
        // The usable frame of a screen, after the Dock tracking (`DockReveal`). Required.
        std::function<QRectF(const QScreen&)> usableFrame{};
        // Registers the player as a client of the Dock tracking while it is shown. Required.
        std::function<void(bool shown)> dockClient{};
        // The screen the player should stand on; the screen of the active window by default.
        std::function<QScreen*()> mainScreen{};
        // What the player and subtitles panels are cut to without a compositing manager, and the
        // engine they are built in. Required.
        AppUI::PanelForm::Services forms{};
        // Another engine than the forms' (tests).
        QQmlEngine* engine = nullptr;
        // Whether a panel not on screen ("Read aloud player", "Subtitles") may be shown now: no
        // where its window would need a thread that cannot start (out of processes). The reading
        // plays on without it, and the next change of the reading asks again.
        std::function<bool(const QString& panel)> canShowPanel = [](const QString&) { return true; };
        fdn::Clock& clock = fdn::defaultClock();
        // Hands the process's freed heap back to the system.
        std::function<void()> returnFreedHeap = fdn::returnFreedHeapToSystem;
    };

    explicit PlayerWindowManager(Dependencies dependencies, QObject* parent = nullptr);
    ~PlayerWindowManager() override;

    // The signed-in state from the user stream (present and not anonymous); a change to false
    // is a sign-out.
    void setSignedIn(bool signedIn);

    FloatingPlayerPanel* panel() const { return m_panel.get(); }
    FloatingSubtitlesPanel* subtitlesPanel() const { return m_subtitlesPanel.get(); }
    MiniPlayerViewModel* miniPlayerModel() const { return m_miniPlayer.get(); }
    ScreenCorner currentCorner() const { return m_currentCorner; }
    SubtitlesLayoutState& subtitlesLayoutState() { return m_subtitlesLayoutState; }
    bool isAutoHideArmed() const { return m_hideArmed; }
    bool isFollowingScreen() const { return m_following; }

    // Called by the player panel after a drag snapped it.
    void handleCornerChanged(ScreenCorner corner);
    // One screen-follow step (the follow timer runs it every 0.1 s).
    void followActiveScreen();

private:
    void audioStateChanged();
    // Presents the player once the reading sounds, or after soundWaitLimit.
    void presentOnceSounding();
    bool isAudioActive() const;
    // The player's setting, where the player can show without taking the keyboard.
    bool showsPlayer() const;
    void showMiniPlayerChanged();
    void showSubtitlesChanged();
    void scheduleAutoHide();
    void cancelHideTimer();
    void presentMiniPlayer();
    // A temporary dismiss (an auto-hide) keeps the window unless told otherwise.
    void dismissMiniPlayer(bool temporarily, bool keepWindow = true);
    void presentSubtitles();
    void dismissSubtitles();
    void positionSubtitles();
    void startScreenFollowing();
    void stopScreenFollowing();
    void armFollowTick();
    void handleSubtitlesClosed();
    void saveSubtitlesSize(QSize size);
    void setCurrentCorner(ScreenCorner corner);
    QRectF usableFrame(const QScreen& screen) const;
    QScreen* targetScreen() const;
    void emitEvent(const QString& name, const QString& area, QVariantMap attributes, bool warning = false);
    QString cornerText() const;
    QString audioStateText() const;

    Dependencies m_deps;
    std::unique_ptr<MiniPlayerViewModel> m_miniPlayer;
    std::unique_ptr<FloatingPlayerPanel> m_panel;
    std::unique_ptr<SubtitlesViewModel> m_subtitlesModel;
    std::unique_ptr<FloatingSubtitlesPanel> m_subtitlesPanel;
    SubtitlesLayoutState m_subtitlesLayoutState;
    QList<QMetaObject::Connection> m_moveObservers;
    fdn::TaskHandle<void> m_hideTimer;
    fdn::TaskHandle<void> m_followTimer;
    fdn::TaskHandle<void> m_soundWait;
    AppUI::WindowRelease m_windowRelease;
    bool m_soundWaitArmed = false;
    bool m_hideArmed = false;
    bool m_following = false;
    std::optional<QPoint> m_committedFollowOrigin;
    QPointer<QVariantAnimation> m_glide;
    ScreenCorner m_currentCorner = ScreenCorner::topRight;
    std::optional<MiniPlayerAudioState> m_lastState;
    bool m_signedIn = false;
    bool m_knowsSignedIn = false;
    fdn::NotificationToken m_dismissObserver;
};

} // namespace vorela::readaloud
