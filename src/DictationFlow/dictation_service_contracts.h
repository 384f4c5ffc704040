#pragma once
// What the dictation module needs from the application: five services that the application's
// adapters implement, and the one action the module asks of its host. The module calls every
// requirement on the main thread; services write the state objects on the main thread only.

#include "DictationFlow/dictation_analytics_events.h"
#include "DictationFlow/dictation_flow_state.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "DictationFlow/dictation_settings_state.h"
#include "DictationFlow/dictionary_entry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace DictationFlow {

enum class DictationSubRoute { dictionary };

// The host is to show the given sub-route of the dictation page.
struct DictationFlowAction
{
    enum class Kind { navigateTo };

    static DictationFlowAction navigateTo(DictationSubRoute route) { return {Kind::navigateTo, route}; }

    Kind kind = Kind::navigateTo;
    DictationSubRoute subRoute = DictationSubRoute::dictionary;

    friend bool operator==(const DictationFlowAction&, const DictationFlowAction&) = default;
};

// Input devices and levels.
class DictationAudioServiceType
{
public:
    virtual ~DictationAudioServiceType() = default;
    // Fills the devices and the automatic choice, and keeps writing later device changes,
    // warnings and input levels into this state.
    virtual QCoro::Task<void> refreshDevices(std::shared_ptr<DictationSettingsState> state) = 0;
    // Absent: the automatic choice. False when the switch failed.
    virtual QCoro::Task<bool> selectDevice(std::optional<QString> uid) = 0;
    // Zeroes the level sum, count and peak, then accumulates every sample of the selected input;
    // does not monitor during a dictation.
    virtual QCoro::Task<void> startLevelMonitoring() = 0;
    virtual QCoro::Task<void> stopLevelMonitoring() = 0;
};

// Stored dictation settings and history.
class DictationSettingsServiceType
{
public:
    virtual ~DictationSettingsServiceType() = default;
    // Writes the stored values into the state before it returns (a stored empty UID is the
    // automatic choice) and keeps them current afterwards.
    virtual QCoro::Task<void> loadSettings(std::shared_ptr<DictationSettingsState> state) = 0;
    virtual QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid,
                                                     DictationMicrophoneSelectionSource source) = 0;
    // The user's own pick.
    QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid)
    {
        return setMicrophoneDeviceUID(std::move(uid), DictationMicrophoneSelectionSource::userPicker);
    }
    virtual QCoro::Task<void> setInputVolumeLevel(double level) = 0;
    virtual QCoro::Task<void> setEngine(DictationEngine engine) = 0;
    virtual QCoro::Task<void> setPillMode(DictationPillMode mode) = 0;
    virtual QCoro::Task<void> resetPillPosition() = 0;
    virtual QCoro::Task<void> setSoundEffectsEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setAutoCopyEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setPolishEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setSaveHistoryEnabled(bool enabled) = 0;
    // Stored dictation sessions of the current user.
    virtual QCoro::Task<std::int64_t> dictationHistoryCount() = 0;
    virtual QCoro::Task<void> clearAllHistory() = 0;
    virtual QCoro::Task<void> setPrivacyModeEnabled(bool enabled) = 0;
    // Microphone, engine, pill mode and position and the switches back to their defaults,
    // written into the state.
    virtual QCoro::Task<void> resetToDefaults() = 0;
};

// The custom dictionary. The operations that change entries throw on failure.
class DictationDictionaryServiceType
{
public:
    virtual ~DictationDictionaryServiceType() = default;
    // Empty when the entries cannot be read.
    virtual QCoro::Task<QList<DictionaryEntry>> loadEntries() = 0;
    virtual QCoro::Task<void> addEntry(DictionaryEntry entry) = 0;
    virtual QCoro::Task<void> deleteEntry(QUuid id) = 0;
    // Fails when no entry has the same id.
    virtual QCoro::Task<void> updateEntry(DictionaryEntry entry) = 0;
    virtual QCoro::Task<void> importEntries(QList<DictionaryEntry> entries) = 0;
};

// The totals.
class DictationStatsServiceType
{
public:
    virtual ~DictationStatsServiceType() = default;
    // Sets the totals before it returns and keeps them current on the main thread afterwards.
    virtual void loadStats(std::shared_ptr<DictationFlowState> state) = 0;
};

// Product analytics; fire and forget.
class DictationAnalyticsService
{
public:
    virtual ~DictationAnalyticsService() = default;
    virtual void track(const DictationAnalyticsEvent& event) = 0;
};

// Design-time stand-ins, only to render pages: every requirement continues on the main thread
// and does nothing; a device switch succeeds.
class PreviewAudioService final : public DictationAudioServiceType
{
public:
    QCoro::Task<void> refreshDevices(std::shared_ptr<DictationSettingsState> state) override;
    QCoro::Task<bool> selectDevice(std::optional<QString> uid) override;
    QCoro::Task<void> startLevelMonitoring() override;
    QCoro::Task<void> stopLevelMonitoring() override;
};

// Design-time stand-in: no history.
class PreviewSettingsService final : public DictationSettingsServiceType
{
public:
    using DictationSettingsServiceType::setMicrophoneDeviceUID;
    QCoro::Task<void> loadSettings(std::shared_ptr<DictationSettingsState> state) override;
    QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid,
                                             DictationMicrophoneSelectionSource source) override;
    QCoro::Task<void> setInputVolumeLevel(double level) override;
    QCoro::Task<void> setEngine(DictationEngine engine) override;
    QCoro::Task<void> setPillMode(DictationPillMode mode) override;
    QCoro::Task<void> resetPillPosition() override;
    QCoro::Task<void> setSoundEffectsEnabled(bool enabled) override;
    QCoro::Task<void> setAutoCopyEnabled(bool enabled) override;
    QCoro::Task<void> setPolishEnabled(bool enabled) override;
    QCoro::Task<void> setSaveHistoryEnabled(bool enabled) override;
    QCoro::Task<std::int64_t> dictationHistoryCount() override;
    QCoro::Task<void> clearAllHistory() override;
    QCoro::Task<void> setPrivacyModeEnabled(bool enabled) override;
    QCoro::Task<void> resetToDefaults() override;
};

} // namespace DictationFlow
