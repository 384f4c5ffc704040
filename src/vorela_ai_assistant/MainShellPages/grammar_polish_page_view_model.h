#pragma once
// The grammar polish page's state: on or off, paused until when, and whether the polish rail
// shows on hover, mirrored from the signed-in user's dictation settings and written back with
// their analytics. The grammar polish controller watches the same settings; the page never
// talks to it.

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;
class CurrentUserObservingService;
class DictationUserSettings;
class GrammarPolishRemoteGating;

// Main thread.
class GrammarPolishPageViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY pausedUntilChanged)
    // The pause's end in the locale's short time style; empty when not paused.
    Q_PROPERTY(QString pausedUntilText READ pausedUntilText NOTIFY pausedUntilChanged)
    Q_PROPERTY(bool isHoverAvailable READ isHoverAvailable NOTIFY isHoverAvailableChanged)
    Q_PROPERTY(bool isShowOnHoverEnabled READ isShowOnHoverEnabled WRITE setShowOnHoverEnabled NOTIFY
                   isShowOnHoverEnabledChanged)

public:
    // The pause picker's choices, in its order.
    enum class PauseSelection { paused, alwaysActive, oneHour, fourHours };

    using DisableType = GrammarPolishKit::GrammarPolishDisableType;

    // Reads the ambient-rail flag once and starts following the flags and the three settings.
    GrammarPolishPageViewModel(std::shared_ptr<GrammarPolishRemoteGating> ambientRailRemoteGate,
                               std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> grammarPolishAnalytics,
                               std::shared_ptr<AnalyticsService> analyticsService,
                               std::shared_ptr<CurrentUserObservingService> currentUserObserver,
                               fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);
    ~GrammarPolishPageViewModel() override;

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    const std::optional<QDateTime>& pausedUntil() const { return m_pausedUntil; }
    bool isPaused() const { return m_pausedUntil.has_value(); }
    QString pausedUntilText() const;
    bool isHoverAvailable() const { return m_isHoverAvailable; }
    bool isShowOnHoverEnabled() const { return m_isShowOnHoverEnabled; }
    void setShowOnHoverEnabled(bool enabled);

    // Opens the how-it-works modal; the shell replaces it.
    std::function<void()> presentHowItWorks = [] {};
    Q_INVOKABLE void showHowItWorks() { presentHowItWorks(); }

    void pause(double seconds, DisableType disableType);
    void resume();
    // What choosing a picker item does; `paused` does nothing.
    void choosePause(PauseSelection selection);
    // The same by the item's name ("paused", "alwaysActive", "oneHour", "fourHours"); others
    // do nothing.
    Q_INVOKABLE void choosePauseItem(const QString& item);
    PauseSelection pauseSelection() const { return isPaused() ? PauseSelection::paused : PauseSelection::alwaysActive; }

    void applyEnabledSetting(bool enabled);
    void applyPausedUntilSetting(const QDateTime& until);
    void applyShowOnHoverSetting(bool enabled);

Q_SIGNALS:
    void isEnabledChanged();
    void pausedUntilChanged();
    void isHoverAvailableChanged();
    void isShowOnHoverEnabledChanged();

private:
    void startObservingHoverAvailability();
    void startObservingSettings();
    // Stores and announces a different value; true when the page's change goes on to be written.
    bool assignFromPage(bool& field, bool value, bool syncing, void (GrammarPolishPageViewModel::*changed)());
    void setPausedUntil(std::optional<QDateTime> until);
    void setHoverAvailable(bool available);
    void sendSettingChanged(const QString& settingName, const QString& previous, const QString& current);
    std::shared_ptr<DictationUserSettings> dictationSettings() const;

    bool m_isEnabled = true;
    std::optional<QDateTime> m_pausedUntil;
    bool m_isHoverAvailable = false;
    bool m_isShowOnHoverEnabled = true;
    bool m_isSyncingEnabled = false;
    bool m_isSyncingShowOnHover = false;
    fdn::TaskHandle<void> m_enabledTask;
    fdn::TaskHandle<void> m_pauseTask;
    fdn::TaskHandle<void> m_showOnHoverTask;
    fdn::TaskHandle<void> m_hoverAvailabilityTask;
    std::shared_ptr<GrammarPolishRemoteGating> m_ambientRailRemoteGate;
    std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> m_grammarPolishAnalytics;
    std::shared_ptr<AnalyticsService> m_analyticsService;
    std::shared_ptr<CurrentUserObservingService> m_currentUserObserver;
    fdn::Clock& m_clock;
};

} // namespace vorela
