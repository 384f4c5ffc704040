#include "DictationFlow/dictation_main_page_view_model.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace DictationFlow {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isListed(const QString& uid, const QList<DictationAudioDevice>& devices)
{
    return std::any_of(devices.begin(), devices.end(), [&](const DictationAudioDevice& d) { return d.id == uid; });
}

} // namespace

DictationMainPageViewModel::DictationMainPageViewModel(std::shared_ptr<DictationSettingsState> settingsState,
                                                       fdn::StreamContinuation<DictationFlowAction> actions,
                                                       Services services, fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_settingsState(std::move(settingsState))
    , m_actions(std::move(actions))
    , m_services(std::move(services))
    , m_clock(clock)
{
}

QVariant DictationMainPageViewModel::historyCountValue() const
{
    return m_historyCount ? QVariant::fromValue(qint64(*m_historyCount)) : QVariant();
}

void DictationMainPageViewModel::setHistoryCount(const std::optional<std::int64_t>& count)
{
    if (m_historyCount == count)
        return;
    m_historyCount = count;
    Q_EMIT historyCountChanged();
}

void DictationMainPageViewModel::setPendingMicrophonePickerRevealID(const std::optional<QUuid>& id)
{
    if (m_pendingMicrophonePickerRevealID == id)
        return;
    m_pendingMicrophonePickerRevealID = id;
    Q_EMIT pendingMicrophonePickerRevealIDChanged();
}

void DictationMainPageViewModel::setPendingHistoryScrollID(const std::optional<QUuid>& id)
{
    if (m_pendingHistoryScrollID == id)
        return;
    m_pendingHistoryScrollID = id;
    Q_EMIT pendingHistoryScrollIDChanged();
}

void DictationMainPageViewModel::setIsShowingMicCheck(bool showing)
{
    if (m_isShowingMicCheck == showing)
        return;
    m_isShowingMicCheck = showing;
    Q_EMIT isShowingMicCheckChanged();
}

void DictationMainPageViewModel::setMicCheckStartTime(const std::optional<fdn::ContinuousInstant>& start)
{
    if (m_micCheckStartTime == start)
        return;
    m_micCheckStartTime = start;
    Q_EMIT micCheckStartTimeChanged();
}

QCoro::Task<bool> DictationMainPageViewModel::selectMicrophone(std::optional<QString> uid, bool restartMonitoring)
{
    // The coroutine may outlive the page: every step after an await checks it is still there.
    const QPointer<DictationMainPageViewModel> self(this);
    const auto state = m_settingsState;
    const auto audio = m_services.audio;
    if (state->isDictationActive())
        co_return false;
    const std::optional<QString> previous = state->microphoneDeviceUID();
    if (uid == previous)
        co_return true;
    const int requestID = ++m_microphoneSelectionRequestID;
    Q_EMIT microphoneSelectionRequestIDChanged();
    // The pickers show the choice at once.
    state->setMicrophoneDeviceUID(uid);

    if (restartMonitoring) {
        co_await audio->stopLevelMonitoring();
        if (!self)
            co_return false;
    }
    if (state->isDictationActive()) {
        state->setMicrophoneDeviceUID(previous);
        co_return false;
    }
    const bool selected = co_await audio->selectDevice(uid);
    if (!self)
        co_return false;
    if (state->isDictationActive()) {
        state->setMicrophoneDeviceUID(previous);
        co_return false;
    }
    if (m_microphoneSelectionRequestID != requestID) {
        // A newer pick began while this one switched: the device in use may be this one's, so
        // the newest choice is applied again; this request stores and reports nothing.
        co_await reapplyCurrentMicrophoneSelection(restartMonitoring);
        co_return false;
    }
    if (selected) {
        co_await persistMicrophoneSelection(uid, previous, DictationMicrophoneSelectionSource::userPicker);
        if (!self)
            co_return false;
        if (restartMonitoring)
            co_await resumeLevelMonitoring();
        co_return true;
    }
    state->setMicrophoneDeviceUID(previous);
    if (state->isDictationActive())
        co_return false;
    co_await audio->selectDevice(previous);
    if (!self)
        co_return false;
    if (restartMonitoring)
        co_await resumeLevelMonitoring();
    co_return false;
}

QCoro::Task<bool> DictationMainPageViewModel::reapplyCurrentMicrophoneSelection(bool restartMonitoring)
{
    const QPointer<DictationMainPageViewModel> self(this);
    const auto state = m_settingsState;
    const auto audio = m_services.audio;
    if (restartMonitoring) {
        co_await audio->stopLevelMonitoring();
        if (!self)
            co_return false;
    }
    bool succeeded = false;
    for (int attempt = 1;; ++attempt) {
        if (state->isDictationActive())
            co_return false;
        const std::optional<QString> target = state->microphoneDeviceUID();
        co_await audio->selectDevice(target);
        if (!self || state->isDictationActive())
            co_return false;
        if (state->microphoneDeviceUID() == target) {
            succeeded = true;
            break;
        }
        m_logger.warning(QStringLiteral("Microphone selection changed while reapplying latest selection; attempt ")
                         + QString::number(attempt));
        // Lets the newer selection's queued steps run.
        co_await fdn::yieldTo(fdn::mainExecutor());
        if (!self)
            co_return false;
        if (attempt == 3)
            break;
    }
    if (restartMonitoring) {
        co_await resumeLevelMonitoring();
        if (!self)
            co_return false;
    }
    if (!succeeded)
        m_logger.error("Failed to reapply latest microphone selection after stale completion");
    co_return succeeded;
}

QCoro::Task<void> DictationMainPageViewModel::persistMicrophoneSelection(std::optional<QString> uid,
                                                                         std::optional<QString> previousUID,
                                                                         DictationMicrophoneSelectionSource source)
{
    if (uid == previousUID)
        co_return;
    const QPointer<DictationMainPageViewModel> self(this);
    const auto settings = m_services.settings;
    const QList<DictationAudioDevice> devices = m_settingsState->availableDevices();
    const QString previousValue = microphoneAnalyticsValue(previousUID, devices);
    const QString currentValue = microphoneAnalyticsValue(uid, devices);
    const QString changeKind = microphoneSelectionKind(previousUID, devices) + QStringLiteral("_to_")
        + microphoneSelectionKind(uid, devices);
    co_await settings->setMicrophoneDeviceUID(uid, source);
    if (!self)
        co_return;
    trackSettingChange(QStringLiteral("microphone"), previousValue, currentValue,
                       {{QStringLiteral("change_kind"), changeKind}});
}

QCoro::Task<void> DictationMainPageViewModel::resumeLevelMonitoring()
{
    if (m_settingsState->isDictationActive()) {
        cancelMicCheck();
        co_return;
    }
    const auto audio = m_services.audio;
    co_await audio->startLevelMonitoring();
}

void DictationMainPageViewModel::startMicCheck()
{
    if (m_settingsState->isDictationActive() || m_settingsState->isSavedMicrophoneUnavailable())
        return;
    setIsShowingMicCheck(true);
    setMicCheckStartTime(m_clock.continuousNow());
}

void DictationMainPageViewModel::finishMicCheck()
{
    const std::int64_t durationMs = micCheckElapsedMilliseconds(m_micCheckStartTime);
    const std::int64_t count = m_settingsState->audioLevelCount();
    const float average = count >= 1 ? float(m_settingsState->audioLevelSum() / double(count)) : 0.0f;
    const float peak = m_settingsState->audioLevelPeak();
    track(DictationAnalyticEvent::microphone_tested,
          {
              {QStringLiteral("microphone_name"), m_settingsState->autoDetectedDeviceText()},
              {QStringLiteral("input_level_avg_db"), QString::asprintf("%.1f", decibels(average))},
              {QStringLiteral("input_level_peak_db"), QString::asprintf("%.1f", decibels(peak))},
              {QStringLiteral("duration_ms"), QString::number(durationMs)},
          });
    closeMicCheck();
}

void DictationMainPageViewModel::cancelMicCheck()
{
    if (!m_isShowingMicCheck && !m_micCheckStartTime)
        return;
    closeMicCheck();
}

void DictationMainPageViewModel::closeMicCheck()
{
    setMicCheckStartTime(std::nullopt);
    setIsShowingMicCheck(false);
    stopLevelMonitoringLater();
}

void DictationMainPageViewModel::stopLevelMonitoringLater()
{
    // Holds only the service: monitoring stops even when the page has gone meanwhile.
    fdn::spawn(fdn::mainExecutor(),
               [audio = m_services.audio]() -> QCoro::Task<void> { co_await audio->stopLevelMonitoring(); });
}

std::int64_t DictationMainPageViewModel::micCheckElapsedMilliseconds(
    const std::optional<fdn::ContinuousInstant>& since) const
{
    if (!since)
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.continuousNow() - *since);
    return std::max<std::int64_t>(0, elapsed.count());
}

double DictationMainPageViewModel::decibels(double level)
{
    return level > 0.000001 ? 20.0 * std::log10(level) : -120.0;
}

QString DictationMainPageViewModel::microphoneAnalyticsValue(const std::optional<QString>& uid,
                                                             const QList<DictationAudioDevice>& devices)
{
    if (!uid)
        return QStringLiteral("automatic");
    return isListed(*uid, devices) ? QStringLiteral("selected_device") : QStringLiteral("unavailable_saved_device");
}

QString DictationMainPageViewModel::microphoneSelectionKind(const std::optional<QString>& uid,
                                                            const QList<DictationAudioDevice>& devices)
{
    if (!uid)
        return QStringLiteral("automatic");
    return isListed(*uid, devices) ? QStringLiteral("explicit") : QStringLiteral("unavailable_explicit");
}

QCoro::Task<void> DictationMainPageViewModel::selectEngine(DictationEngine engine)
{
    const DictationEngine previous = m_settingsState->engine();
    if (engine == previous)
        co_return;
    const QPointer<DictationMainPageViewModel> self(this);
    const auto settings = m_services.settings;
    co_await settings->setEngine(engine);
    if (!self)
        co_return;
    const bool onDevice = engine == DictationEngine::parakeetMultilingual;
    track(DictationAnalyticEvent::dictation_model_selected,
          {
              {QStringLiteral("model_name"), displayName(engine)},
              {QStringLiteral("previous_model_name"), displayName(previous)},
              {QStringLiteral("engine_type"), onDevice ? QStringLiteral("local") : QStringLiteral("cloud")},
          });
}

QCoro::Task<void> DictationMainPageViewModel::selectPillMode(DictationPillMode mode)
{
    const DictationPillMode previous = m_settingsState->pillMode();
    if (mode == previous)
        co_return;
    const QPointer<DictationMainPageViewModel> self(this);
    const auto settings = m_services.settings;
    co_await settings->setPillMode(mode);
    if (self)
        trackSettingChange(QStringLiteral("dictation_pill_mode"), rawValue(previous), rawValue(mode));
}

QCoro::Task<void> DictationMainPageViewModel::storeSwitch(bool previous, bool enabled, SwitchStore store,
                                                          QString settingName)
{
    if (enabled == previous)
        co_return;
    const QPointer<DictationMainPageViewModel> self(this);
    const auto settings = m_services.settings;
    co_await (settings.get()->*store)(enabled);
    if (self)
        trackSettingChange(settingName, boolText(previous), boolText(enabled));
}

QCoro::Task<void> DictationMainPageViewModel::setSoundEffectsEnabled(bool enabled)
{
    return storeSwitch(m_settingsState->soundEffectsEnabled(), enabled,
                       &DictationSettingsServiceType::setSoundEffectsEnabled, QStringLiteral("sound_effects"));
}

QCoro::Task<void> DictationMainPageViewModel::setAutoCopyEnabled(bool enabled)
{
    return storeSwitch(m_settingsState->autoCopyEnabled(), enabled, &DictationSettingsServiceType::setAutoCopyEnabled,
                       QStringLiteral("auto_copy"));
}

QCoro::Task<void> DictationMainPageViewModel::setSaveHistoryEnabled(bool enabled)
{
    return storeSwitch(m_settingsState->saveHistoryEnabled(), enabled,
                       &DictationSettingsServiceType::setSaveHistoryEnabled, QStringLiteral("save_dictation_history"));
}

QCoro::Task<void> DictationMainPageViewModel::clearHistory()
{
    const QPointer<DictationMainPageViewModel> self(this);
    const auto settings = m_services.settings;
    const std::int64_t cleared = m_historyCount.value_or(0);
    co_await settings->clearAllHistory();
    if (!self)
        co_return;
    track(DictationAnalyticEvent::dictation_history_cleared,
          {{QStringLiteral("session_count"), QString::number(cleared)}});
    const std::int64_t count = co_await settings->dictationHistoryCount();
    if (self)
        setHistoryCount(count);
}

QCoro::Task<void> DictationMainPageViewModel::resetToDefaults()
{
    const QPointer<DictationMainPageViewModel> self(this);
    const auto settings = m_services.settings;
    co_await settings->resetToDefaults();
    if (self)
        track(DictationAnalyticEvent::dictation_settings_reset_to_default);
}

void DictationMainPageViewModel::microphonePickerRevealHandled(const QUuid& id)
{
    if (m_pendingMicrophonePickerRevealID == id)
        setPendingMicrophonePickerRevealID(std::nullopt);
}

void DictationMainPageViewModel::requestMicrophonePickerReveal()
{
    setPendingMicrophonePickerRevealID(QUuid::createUuid());
}

void DictationMainPageViewModel::requestHistoryScroll()
{
    setPendingHistoryScrollID(QUuid::createUuid());
}

void DictationMainPageViewModel::track(DictationAnalyticEvent event, QMap<QString, QString> properties)
{
    m_services.analytics->track({eventName(event), std::move(properties)});
}

void DictationMainPageViewModel::trackSettingChange(const QString& name, const QString& previous,
                                                    const QString& current, const QMap<QString, QString>& extra)
{
    QMap<QString, QString> properties{
        {QStringLiteral("setting_name"), name},
        {QStringLiteral("previous_value"), previous},
        {QStringLiteral("current_value"), current},
    };
    properties.insert(extra);
    track(DictationAnalyticEvent::dictation_settings_changed, std::move(properties));
}

} // namespace DictationFlow
