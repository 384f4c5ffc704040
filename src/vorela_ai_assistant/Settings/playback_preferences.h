#pragma once
// The main-thread mirror of the signed-in user's playback settings: plain properties with change
// signals, kept current from the settings' streams, and commits that write back.

#include "Settings/playback_user_settings.h"

#include "Settings/current_user_observing_service.h"

#include "Foundation/container.h"
#include "Foundation/lazy_value.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace vorela {

using ShortcutsKit::KeyComboPtr;

class PlaybackPreferences final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString voiceId READ voiceId WRITE setVoiceId NOTIFY voiceIdChanged)
    Q_PROPERTY(float speedRate READ speedRate WRITE setSpeedRate NOTIFY speedRateChanged)
    Q_PROPERTY(bool autoContinue READ autoContinue WRITE setAutoContinue NOTIFY autoContinueChanged)
    Q_PROPERTY(bool menuBarIntegrationEnabled READ menuBarIntegrationEnabled WRITE setMenuBarIntegrationEnabled NOTIFY
                   menuBarIntegrationEnabledChanged)
    Q_PROPERTY(bool showPlayPauseInMenuBar READ showPlayPauseInMenuBar WRITE setShowPlayPauseInMenuBar NOTIFY
                   showPlayPauseInMenuBarChanged)
    Q_PROPERTY(
        bool showSpeedInMenuBar READ showSpeedInMenuBar WRITE setShowSpeedInMenuBar NOTIFY showSpeedInMenuBarChanged)
    Q_PROPERTY(bool showSpeedAsWPM READ showSpeedAsWPM WRITE setShowSpeedAsWPM NOTIFY showSpeedAsWPMChanged)
    Q_PROPERTY(bool showSpeedTooltip READ showSpeedTooltip WRITE setShowSpeedTooltip NOTIFY showSpeedTooltipChanged)
    Q_PROPERTY(
        bool showLatencyTooltip READ showLatencyTooltip WRITE setShowLatencyTooltip NOTIFY showLatencyTooltipChanged)
    Q_PROPERTY(bool enqueueSelectedText READ enqueueSelectedText WRITE setEnqueueSelectedText NOTIFY
                   enqueueSelectedTextChanged)
    Q_PROPERTY(bool showMiniPlayer READ showMiniPlayer WRITE setShowMiniPlayer NOTIFY showMiniPlayerChanged)
    Q_PROPERTY(double autoHideMiniPlayerDelay READ autoHideMiniPlayerDelay WRITE setAutoHideMiniPlayerDelay NOTIFY
                   autoHideMiniPlayerDelayChanged)
    Q_PROPERTY(bool showSubtitles READ showSubtitles WRITE setShowSubtitles NOTIFY showSubtitlesChanged)
    Q_PROPERTY(bool hideMiniPlayer READ hideMiniPlayer WRITE setHideMiniPlayer NOTIFY hideMiniPlayerChanged)

public:
    // Posted on its centre with this object as sender when the speed, a menu-bar flag
    // or a playback shortcut changes.
    static const QString didChangeNotification;

    // The account session is asked for at first use, once; `center` is where the changes are told.
    PlaybackPreferences(fdn::Provider<CurrentUserObservingService> currentUser,
                        std::shared_ptr<fdn::NotificationCenter> center, QObject* parent = nullptr);
    ~PlaybackPreferences() override;

    // Where didChangeNotification is posted.
    fdn::NotificationCenter& notificationCenter() const { return *m_center; }

    QString voiceId() const { return m_voiceId; }
    float speedRate() const { return m_speedRate; }
    bool autoContinue() const { return m_autoContinue; }
    bool menuBarIntegrationEnabled() const { return m_menuBarIntegrationEnabled; }
    bool showPlayPauseInMenuBar() const { return m_showPlayPauseInMenuBar; }
    bool showSpeedInMenuBar() const { return m_showSpeedInMenuBar; }
    bool showSpeedAsWPM() const { return m_showSpeedAsWPM; }
    bool showSpeedTooltip() const { return m_showSpeedTooltip; }
    bool showLatencyTooltip() const { return m_showLatencyTooltip; }
    bool enqueueSelectedText() const { return m_enqueueSelectedText; }
    bool showMiniPlayer() const { return m_showMiniPlayer; }
    double autoHideMiniPlayerDelay() const { return m_autoHideMiniPlayerDelay; }
    bool showSubtitles() const { return m_showSubtitles; }
    bool hideMiniPlayer() const { return m_hideMiniPlayer; }
    KeyComboPtr forwardShortcut() const { return m_forwardShortcut; }
    KeyComboPtr backwardShortcut() const { return m_backwardShortcut; }
    KeyComboPtr increaseSpeedShortcut() const { return m_increaseSpeedShortcut; }
    KeyComboPtr decreaseSpeedShortcut() const { return m_decreaseSpeedShortcut; }
    KeyComboPtr playShortcut() const { return m_playShortcut; }
    KeyComboPtr pauseShortcut() const { return m_pauseShortcut; }
    KeyComboPtr screenshotShortcut() const { return m_screenshotShortcut; }

    // Plain setters: in memory only, signalled when the value changes.
    void setVoiceId(const QString& value);
    void setSpeedRate(float value);
    void setAutoContinue(bool value);
    void setMenuBarIntegrationEnabled(bool value);
    void setShowPlayPauseInMenuBar(bool value);
    void setShowSpeedInMenuBar(bool value);
    void setShowSpeedAsWPM(bool value);
    void setShowSpeedTooltip(bool value);
    void setShowLatencyTooltip(bool value);
    void setEnqueueSelectedText(bool value);
    void setShowMiniPlayer(bool value);
    void setAutoHideMiniPlayerDelay(double value);
    void setShowSubtitles(bool value);
    void setHideMiniPlayer(bool value);
    void setForwardShortcut(const KeyComboPtr& value);
    void setBackwardShortcut(const KeyComboPtr& value);
    void setIncreaseSpeedShortcut(const KeyComboPtr& value);
    void setDecreaseSpeedShortcut(const KeyComboPtr& value);
    void setPlayShortcut(const KeyComboPtr& value);
    void setPauseShortcut(const KeyComboPtr& value);
    void setScreenshotShortcut(const KeyComboPtr& value);

    // Commits: change the property and write the setting back.
    void updateVoiceId(const QString& value);
    void updateSpeedRate(float value);
    void updateMenuBarIntegrationEnabled(bool value);
    void updateShowPlayPauseInMenuBar(bool value);
    void updateShowSpeedInMenuBar(bool value);
    void updateShowSpeedAsWPM(bool value);
    void updateShowMiniPlayer(bool value);
    void updateShowSubtitles(bool value);

    // Hands the value to the selected playback setting without waiting.
    template<typename T>
    void persistChange(const SettingPtr<T> PlaybackUserSettings::*setting, T value)
    {
        const SettingPtr<T> target = (*playbackSettings()).*setting;
        target->set(std::move(value)); // ordered: the setting takes it at once, writes follow in order
    }

Q_SIGNALS:
    void voiceIdChanged();
    void speedRateChanged();
    void autoContinueChanged();
    void menuBarIntegrationEnabledChanged();
    void showPlayPauseInMenuBarChanged();
    void showSpeedInMenuBarChanged();
    void showSpeedAsWPMChanged();
    void showSpeedTooltipChanged();
    void showLatencyTooltipChanged();
    void enqueueSelectedTextChanged();
    void showMiniPlayerChanged();
    void autoHideMiniPlayerDelayChanged();
    void showSubtitlesChanged();
    void hideMiniPlayerChanged();
    void forwardShortcutChanged();
    void backwardShortcutChanged();
    void increaseSpeedShortcutChanged();
    void decreaseSpeedShortcutChanged();
    void playShortcutChanged();
    void pauseShortcutChanged();
    void screenshotShortcutChanged();

private:
    struct Binding;
    static std::vector<Binding> bindings();
    std::shared_ptr<PlaybackUserSettings> playbackSettings() const;
    void postDidChange();
    void startLoad();

    QString m_voiceId;
    float m_speedRate;
    bool m_autoContinue;
    bool m_menuBarIntegrationEnabled;
    bool m_showPlayPauseInMenuBar;
    bool m_showSpeedInMenuBar;
    bool m_showSpeedAsWPM;
    bool m_showSpeedTooltip;
    bool m_showLatencyTooltip;
    bool m_enqueueSelectedText;
    bool m_showMiniPlayer;
    double m_autoHideMiniPlayerDelay;
    bool m_showSubtitles;
    bool m_hideMiniPlayer;
    KeyComboPtr m_forwardShortcut;
    KeyComboPtr m_backwardShortcut;
    KeyComboPtr m_increaseSpeedShortcut;
    KeyComboPtr m_decreaseSpeedShortcut;
    KeyComboPtr m_playShortcut;
    KeyComboPtr m_pauseShortcut;
    KeyComboPtr m_screenshotShortcut;

    fdn::LazyValue<CurrentUserObservingService> m_currentUser;
    std::shared_ptr<fdn::NotificationCenter> m_center;
    fdn::AnyTask m_loadTask;
    std::vector<fdn::AnyTask> m_observeTasks;
};

// Given its recipe by the composition root's account step.
inline const fdn::Key<PlaybackPreferences> playbackPreferencesKey{
    QStringLiteral("playbackPreferences"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
