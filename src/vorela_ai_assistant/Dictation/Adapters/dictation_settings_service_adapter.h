#pragma once
// The dictation settings pages' stored settings and history: fills the page state from the
// signed-in user's dictation settings and keeps it current through their value streams and the
// orchestrator's state, writes single settings (an equal value changes nothing), and counts and
// clears the user's stored dictations. Main thread; nothing here fails towards the page.

#include "DictationFlow/dictation_service_contracts.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/serial_queue.h"

#include <QMetaObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class CurrentUserObservingService;
class DatabaseAccessor;
class DictationOrchestrator;

// Posted when the user picked a microphone; user info "deviceUID" (empty for the automatic choice).
inline QString microphonePickerSelectionSavedNotification()
{
    return QStringLiteral("com.vorela.dictation.microphonePickerSelectionSaved");
}

class DictationSettingsServiceAdapter final : public DictationFlow::DictationSettingsServiceType
{
public:
    struct Dependencies
    {
        // Only its preferences are used: the signed-in user's dictation settings.
        std::shared_ptr<CurrentUserObservingService> currentUserObserver;
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        // Absent: never dictating.
        std::shared_ptr<DictationOrchestrator> dictationOrchestrator;
        // The session in progress; unset: the orchestrator's active session.
        std::function<std::optional<QUuid>()> activeSessionIdReader;
        // Where the saved microphone choice and the cleared history are announced.
        std::shared_ptr<fdn::NotificationCenter> center;
        fdn::Logger logger{QStringLiteral("DictationFlowIntegration.DictationSettingsServiceAdapter")};
    };

    explicit DictationSettingsServiceAdapter(Dependencies dependencies);
    ~DictationSettingsServiceAdapter() override;
    DictationSettingsServiceAdapter(const DictationSettingsServiceAdapter&) = delete;
    DictationSettingsServiceAdapter& operator=(const DictationSettingsServiceAdapter&) = delete;

    using DictationSettingsServiceType::setMicrophoneDeviceUID;
    QCoro::Task<void> loadSettings(std::shared_ptr<DictationFlow::DictationSettingsState> state) override;
    QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid,
                                             DictationFlow::DictationMicrophoneSelectionSource source) override;
    QCoro::Task<void> setInputVolumeLevel(double level) override;
    QCoro::Task<void> setEngine(DictationFlow::DictationEngine engine) override;
    QCoro::Task<void> setPillMode(DictationFlow::DictationPillMode mode) override;
    QCoro::Task<void> resetPillPosition() override;
    QCoro::Task<void> setSoundEffectsEnabled(bool enabled) override;
    QCoro::Task<void> setAutoCopyEnabled(bool enabled) override;
    QCoro::Task<void> setPolishEnabled(bool enabled) override;
    QCoro::Task<void> setSaveHistoryEnabled(bool enabled) override;
    // The stored dictations Home lists (a transcript, or audio or a log still on disk); 0 when
    // unreadable.
    QCoro::Task<std::int64_t> dictationHistoryCount() override;
    // Every stored dictation and its statistics but the one in progress, in one transaction.
    QCoro::Task<void> clearAllHistory() override;
    QCoro::Task<void> setPrivacyModeEnabled(bool enabled) override;
    QCoro::Task<void> resetToDefaults() override;

private:
    std::shared_ptr<DictationUserSettings> settings() const;
    std::optional<QUuid> sessionInProgress() const;
    bool isDictationActive() const;

    Dependencies m_dependencies;
    SettingsObserver m_observer;
    QMetaObject::Connection m_stateObservation;
    // Made on the first count.
    std::unique_ptr<fdn::SerialQueue> m_fileQueue;
};

} // namespace vorela
