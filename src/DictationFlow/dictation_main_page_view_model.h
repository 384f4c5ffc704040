#pragma once
// The one object behind the Dictation page. It owns no setting: it reads the shared settings
// state, asks the services to switch devices and store changes, reports each completed change
// once to analytics, and keeps the page's own bits (the microphone check, the history count and
// two one-shot requests the main window posts). A device switch can be overtaken by a newer pick
// or by a dictation starting at any await; a request counter, a revert path and a bounded
// re-apply loop keep the shown, the used and the stored microphone the same. Main thread.

#include "DictationFlow/dictation_service_contracts.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

namespace DictationFlow {

class DictationMainPageViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShowingMicCheck READ isShowingMicCheck NOTIFY isShowingMicCheckChanged)
    // Undefined until the settings section has loaded it.
    Q_PROPERTY(QVariant historyCount READ historyCountValue NOTIFY historyCountChanged)
    Q_PROPERTY(
        int microphoneSelectionRequestID READ microphoneSelectionRequestID NOTIFY microphoneSelectionRequestIDChanged)

public:
    struct Services
    {
        std::shared_ptr<DictationAudioServiceType> audio;
        std::shared_ptr<DictationSettingsServiceType> settings;
        std::shared_ptr<DictationAnalyticsService> analytics;
    };

    // The clock times the microphone check.
    DictationMainPageViewModel(std::shared_ptr<DictationSettingsState> settingsState,
                               fdn::StreamContinuation<DictationFlowAction> actions, Services services,
                               fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);

    const std::shared_ptr<DictationSettingsState>& settingsState() const { return m_settingsState; }
    // The settings section sends its navigation through here.
    const fdn::StreamContinuation<DictationFlowAction>& actions() const { return m_actions; }
    const std::shared_ptr<DictationAudioServiceType>& audioService() const { return m_services.audio; }
    const std::shared_ptr<DictationSettingsServiceType>& settingsService() const { return m_services.settings; }
    const std::shared_ptr<DictationAnalyticsService>& analyticsService() const { return m_services.analytics; }

    bool isShowingMicCheck() const { return m_isShowingMicCheck; }
    const std::optional<std::int64_t>& historyCount() const { return m_historyCount; }
    QVariant historyCountValue() const;
    void setHistoryCount(const std::optional<std::int64_t>& count);
    // Written by the main window: a fresh id asks the page to open the microphone menu once.
    const std::optional<QUuid>& pendingMicrophonePickerRevealID() const { return m_pendingMicrophonePickerRevealID; }
    void setPendingMicrophonePickerRevealID(const std::optional<QUuid>& id);
    // Written by the main window: a fresh id asks the page to scroll to the history setting once.
    const std::optional<QUuid>& pendingHistoryScrollID() const { return m_pendingHistoryScrollID; }
    void setPendingHistoryScrollID(const std::optional<QUuid>& id);
    int microphoneSelectionRequestID() const { return m_microphoneSelectionRequestID; }
    const std::optional<fdn::ContinuousInstant>& micCheckStartTime() const { return m_micCheckStartTime; }

    // True when the choice is in effect (or already was). The microphone check's picker restarts
    // level monitoring around the switch.
    QCoro::Task<bool> selectMicrophone(std::optional<QString> uid, bool restartMonitoring);
    // Selects the newest choice again after a switch that a newer pick overtook; gives up after
    // three attempts that the choice changed under.
    QCoro::Task<bool> reapplyCurrentMicrophoneSelection(bool restartMonitoring);
    QCoro::Task<void> persistMicrophoneSelection(std::optional<QString> uid, std::optional<QString> previousUID,
                                                 DictationMicrophoneSelectionSource source);

    void startMicCheck();
    // Reports the check (also when none ran), closes it and stops level monitoring.
    void finishMicCheck();
    // Closes a running check without reporting it.
    void cancelMicCheck();

    QCoro::Task<void> selectEngine(DictationEngine engine);
    QCoro::Task<void> selectPillMode(DictationPillMode mode);
    QCoro::Task<void> setSoundEffectsEnabled(bool enabled);
    QCoro::Task<void> setAutoCopyEnabled(bool enabled);
    QCoro::Task<void> setSaveHistoryEnabled(bool enabled);
    QCoro::Task<void> clearHistory();
    QCoro::Task<void> resetToDefaults();

    // Clears the pending reveal only when it is this one, so a newer request survives.
    void microphonePickerRevealHandled(const QUuid& id);
    void requestMicrophonePickerReveal();
    void requestHistoryScroll();

    // "automatic", "selected_device" or "unavailable_saved_device".
    static QString microphoneAnalyticsValue(const std::optional<QString>& uid,
                                            const QList<DictationAudioDevice>& devices);
    // "automatic", "explicit" or "unavailable_explicit".
    static QString microphoneSelectionKind(const std::optional<QString>& uid,
                                           const QList<DictationAudioDevice>& devices);
    // Whole milliseconds since `since`, truncated; 0 without a start (or before it).
    std::int64_t micCheckElapsedMilliseconds(const std::optional<fdn::ContinuousInstant>& since) const;
    // 20·log10 of a linear level; -120 for levels at or below 0.000001 (and for a NaN).
    static double decibels(double level);

Q_SIGNALS:
    void isShowingMicCheckChanged();
    void historyCountChanged();
    void pendingMicrophonePickerRevealIDChanged();
    void pendingHistoryScrollIDChanged();
    void microphoneSelectionRequestIDChanged();
    void micCheckStartTimeChanged();

private:
    void setIsShowingMicCheck(bool showing);
    void setMicCheckStartTime(const std::optional<fdn::ContinuousInstant>& start);
    void closeMicCheck();
    void stopLevelMonitoringLater();
    QCoro::Task<void> resumeLevelMonitoring();
    using SwitchStore = QCoro::Task<void> (DictationSettingsServiceType::*)(bool);
    // Stores a switch the user turned and reports it, unless it is already so.
    QCoro::Task<void> storeSwitch(bool previous, bool enabled, SwitchStore store, QString settingName);
    void track(DictationAnalyticEvent event, QMap<QString, QString> properties = {});
    void trackSettingChange(const QString& name, const QString& previous, const QString& current,
                            const QMap<QString, QString>& extra = {});

    fdn::Logger m_logger{QStringLiteral("DictationFlow.DictationMainPageViewModel")};
    std::shared_ptr<DictationSettingsState> m_settingsState;
    bool m_isShowingMicCheck = false;
    std::optional<std::int64_t> m_historyCount;
    std::optional<QUuid> m_pendingMicrophonePickerRevealID;
    std::optional<QUuid> m_pendingHistoryScrollID;
    int m_microphoneSelectionRequestID = 0;
    fdn::StreamContinuation<DictationFlowAction> m_actions;
    Services m_services;
    std::optional<fdn::ContinuousInstant> m_micCheckStartTime;
    fdn::Clock& m_clock;
};

} // namespace DictationFlow
