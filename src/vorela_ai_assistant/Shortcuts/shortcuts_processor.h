#pragma once
// The application side of global shortcuts: tells the delivery service what to consume, reads
// its events one at a time, passes each down the handler chain and reports the outcome.

#include "Shortcuts/shortcut_handlers_chain_factory.h"
#include "Shortcuts/shortcut_health_emission_gate.h"

#include "Settings/current_user_observing_service.h"
#include "Playback/audio_service.h"
#include "Settings/setting.h"
#include "ShortcutsKit/shortcuts_service.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vorela {

// What start-up drives of the processor. Main thread.
class ShortcutsProcessorType
{
public:
    virtual ~ShortcutsProcessorType() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setOnSuspectedTrustLoss(std::function<void()> hook) = 0;
    // Called after each start once its shortcuts work: the combinations registered and their
    // events read; also when the keyboard could not be tapped, as nothing more comes of the start.
    virtual void setOnArmed(std::function<void()> hook) = 0;
};

// Main thread.
class ShortcutsProcessor final : public ShortcutsProcessorType, public std::enable_shared_from_this<ShortcutsProcessor>
{
public:
    struct Dependencies
    {
        // Asked for at each use: the processor is made before the playback service is.
        std::function<std::shared_ptr<CurrentUserObservingService>()> currentUser;
        std::function<std::shared_ptr<AppObservability>()> observability;
        std::function<std::shared_ptr<playback::AudioServiceProtocol>()> audioService;
        // The kit's migration and recorder notices arrive here.
        std::shared_ptr<fdn::NotificationCenter> notificationCenter;
    };

    ShortcutsProcessor(std::shared_ptr<ShortcutHandlersChainFactoryType> chainFactory,
                       std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> service, Dependencies dependencies,
                       std::shared_ptr<fdn::LogHandler> logHandler = nullptr, fdn::Clock& clock = fdn::defaultClock());
    ~ShortcutsProcessor();

    // Starts the service, the event loop and the registration; while running, only refreshes it.
    void start() override;
    void stop() override;
    void setRecordingActive(bool active);

    // Called on the main thread when a health report suggests the accessibility trust was lost.
    void setOnSuspectedTrustLoss(std::function<void()> hook) override { m_onSuspectedTrustLoss = std::move(hook); }
    void setOnArmed(std::function<void()> hook) override { m_onArmed = std::move(hook); }

    const std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol>& service() const { return m_service; }
    bool hasRootHandler() const { return m_rootHandler != nullptr; }

    // Whether `combo` may be swallowed system-wide: never an unset, modifier-only, doubled or
    // system-reserved combination.
    bool shouldRegisterAsConsumed(const ShortcutsKit::KeyCombo& combo);
    using Entry = std::pair<QString, ShortcutsKit::KeyComboPtr>;
    static bool shouldConsumeFnKey(const std::vector<Entry>& entries, bool includeSessionOnly);
    // Re-registers from the stored settings and the playback state; answers whether the
    // session-only transport shortcuts were included.
    QCoro::Task<bool> refreshConsumedCombos();
    QCoro::Task<void> process(ShortcutContext context);
    void handleHealthEvent(const ShortcutsKit::ShortcutsHealthEvent& event);
    void reportSecureInputEpisode(const ShortcutsKit::SecureInputEpisodeSummary& summary);
    static bool isSuspectedTrustLoss(const ShortcutsKit::ShortcutsHealthEvent& event);

private:
    std::vector<SettingPtr<ShortcutsKit::ShortcutSetting>> shortcutSettings();
    // `arming`: the refresh of a start, after which the shortcuts work.
    void startRefresh(bool arming = false);
    void installServiceCallbacks();
    void startNoticeObservers();
    void startEventLoop();
    void startSettingsObserver();
    void startAudioStateObserver();

    std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> m_service;
    std::shared_ptr<ShortcutHandlersChainFactoryType> m_chainFactory;
    fdn::Clock& m_clock;
    std::shared_ptr<ShortcutHandler> m_rootHandler;
    fdn::Logger m_logger;
    fdn::AnyTask m_eventProcessingTask;
    std::vector<fdn::AnyTask> m_prefsObserverTasks;
    Dependencies m_services;
    fdn::AnyTask m_audioStateObserverTask;
    fdn::NotificationToken m_migrationObserver;
    fdn::NotificationToken m_sidedCommitObserver;
    std::function<void()> m_onSuspectedTrustLoss;
    std::function<void()> m_onArmed;
    ShortcutHealthEmissionGate m_healthEventGate;
    // The raw fn key state as the service reports it (true: pressed).
    fdn::Broadcaster<bool> m_fnSubject;
    bool m_isRecordingActive = false;
};

} // namespace vorela
