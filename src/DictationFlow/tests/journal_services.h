#pragma once
// Services for the page and the root that write every call into one journal: the device refresh
// can bind a device and be held open; settings are loaded from `storedUID`; the history count is
// `historyCount`.

#include "DictationFlow/dictation_service_contracts.h"
#include "Foundation/oneshot.h"

#include <QStringList>

#include <functional>

namespace DictationFlow::testing {

inline QString uidText(const std::optional<QString>& uid)
{
    return uid.value_or(QStringLiteral("<auto>"));
}

// Records every call into one journal; the refresh can bind a device and can be held open.
class FakeAudioService final : public DictationAudioServiceType
{
public:
    explicit FakeAudioService(QStringList& journal) : m_journal(journal) {}
    QCoro::Task<void> refreshDevices(std::shared_ptr<DictationSettingsState> state) override
    {
        m_journal.append(QStringLiteral("refresh"));
        if (hold)
            co_await held.wait();
        if (bind)
            bind(*state);
    }
    QCoro::Task<bool> selectDevice(std::optional<QString> uid) override
    {
        m_journal.append(QStringLiteral("select ") + uidText(uid));
        co_return true;
    }
    QCoro::Task<void> startLevelMonitoring() override
    {
        m_journal.append(QStringLiteral("start"));
        co_return;
    }
    QCoro::Task<void> stopLevelMonitoring() override
    {
        m_journal.append(QStringLiteral("stop"));
        co_return;
    }

    std::function<void(DictationSettingsState&)> bind;
    bool hold = false;
    fdn::OneShot<bool> held;

private:
    QStringList& m_journal;
};

class FakeSettingsService final : public DictationSettingsServiceType
{
public:
    using DictationSettingsServiceType::setMicrophoneDeviceUID;
    explicit FakeSettingsService(QStringList& journal) : m_journal(journal) {}
    QCoro::Task<void> loadSettings(std::shared_ptr<DictationSettingsState> state) override
    {
        m_journal.append(QStringLiteral("load"));
        state->setMicrophoneDeviceUID(storedUID);
        co_return;
    }
    QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid,
                                             DictationMicrophoneSelectionSource source) override
    {
        m_journal.append(QStringLiteral("store ") + uidText(uid) + QLatin1Char(' ') + rawValue(source));
        co_return;
    }
    QCoro::Task<void> setInputVolumeLevel(double) override { co_return; }
    QCoro::Task<void> setEngine(DictationEngine) override { co_return; }
    QCoro::Task<void> setPillMode(DictationPillMode) override { co_return; }
    QCoro::Task<void> resetPillPosition() override
    {
        m_journal.append(QStringLiteral("reset position"));
        co_return;
    }
    QCoro::Task<void> setSoundEffectsEnabled(bool) override { co_return; }
    QCoro::Task<void> setAutoCopyEnabled(bool) override { co_return; }
    QCoro::Task<void> setPolishEnabled(bool) override { co_return; }
    QCoro::Task<void> setSaveHistoryEnabled(bool) override { co_return; }
    QCoro::Task<std::int64_t> dictationHistoryCount() override
    {
        m_journal.append(QStringLiteral("count"));
        co_return historyCount;
    }
    QCoro::Task<void> clearAllHistory() override
    {
        m_journal.append(QStringLiteral("clear"));
        co_return;
    }
    QCoro::Task<void> setPrivacyModeEnabled(bool) override { co_return; }
    QCoro::Task<void> resetToDefaults() override { co_return; }

    std::optional<QString> storedUID;
    std::int64_t historyCount = 0;

private:
    QStringList& m_journal;
};

class FakeStatsService final : public DictationStatsServiceType
{
public:
    explicit FakeStatsService(QStringList& journal) : m_journal(journal) {}
    void loadStats(std::shared_ptr<DictationFlowState> state) override
    {
        m_journal.append(QStringLiteral("stats"));
        state->setTotalWords(42);
    }

private:
    QStringList& m_journal;
};

class JournalAnalytics final : public DictationAnalyticsService
{
public:
    void track(const DictationAnalyticsEvent& event) override { events.append(event); }
    QList<DictationAnalyticsEvent> events;
};

} // namespace DictationFlow::testing
