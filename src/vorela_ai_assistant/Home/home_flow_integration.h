#pragma once

// Connects the Home page to the application: builds the Home flow over the application's
// services and keeps it current as the signed-in user, the three shortcuts, the live dictation,
// saved listening sessions and stored statistics change. Reloads requested within 250 ms of each
// other cost one reload. Main thread.

#include "Home/active_dictation_service_adapter.h"
#include "Home/home_timeline_service_adapter.h"
#include "Home/home_tts_session_service_adapter.h"

#include "MainShell/main_shell.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_defaults_store.h"

#include "HomeFlow/home_flow.h"

#include "Foundation/clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class StoredDataNotices;

class HomeTimelineReloadScheduler : public std::enable_shared_from_this<HomeTimelineReloadScheduler>
{
public:
    using Sleep = std::function<QCoro::Task<void>(fdn::Duration, std::stop_token)>;
    using Action = std::function<QCoro::Task<void>(bool accountChange)>;

    explicit HomeTimelineReloadScheduler(fdn::Duration delay = std::chrono::milliseconds(250), Sleep sleep = {});
    ~HomeTimelineReloadScheduler();

    // Replaces the waiting run; an account change survives replaced runs until one consumes it.
    void schedule(bool accountChange, Action action);

private:
    fdn::Duration m_delay;
    Sleep m_sleep;
    fdn::TaskHandle<void> m_task;
    bool m_pendingAccountChange = false;
};

// The per-user preference suite Home reads and writes.
class HomeUserDefaultsStore final : public HomeFlow::HomeUserDefaultsType
{
public:
    explicit HomeUserDefaultsStore(const std::optional<QString>& userId) : m_store(userId) {}
    void switchUser(const std::optional<QString>& userId) { m_store.switchUser(userId); }

    bool boolValue(const QString& key) const override { return m_store.boolValue(key); }
    void setBool(bool value, const QString& key) override { m_store.setBool(value, key); }
    std::optional<QString> string(const QString& key) const override { return m_store.string(key); }
    void setString(const std::optional<QString>& value, const QString& key) override;

private:
    UserDefaultsStore m_store;
};

class HomeFlowIntegration final : public HomePageIntegrating, public std::enable_shared_from_this<HomeFlowIntegration>
{
public:
    // The application's services the flow is built over.
    struct Services
    {
        std::shared_ptr<CurrentUserObservingService> currentUserObserver;
        std::shared_ptr<HomeTimelineServiceAdapter> timeline;
        std::shared_ptr<ActiveDictationServiceAdapter> dictationAdapter;
        std::shared_ptr<HomeTTSSessionServiceAdapter> ttsSessions;
        std::shared_ptr<HomeFlow::HomeAnalyticsService> analytics;
        // Used when the shell passes none.
        std::shared_ptr<HomeFlow::HomeUpdateAvailabilityProviding> defaultUpdateAvailability;
        bool isLibraryCardEligible = false;
        HomeTimelineReloadScheduler::Sleep sleep;
        // Where saved and changed sessions are announced.
        std::shared_ptr<fdn::NotificationCenter> center;
        // The lines on what was set aside or reset of the user's data.
        std::shared_ptr<StoredDataNotices> storedDataNotices;
        // What the rows' actions use on the desktop (the recording player, the save dialog, the
        // clipboard, the browser, the storage check) and the shortcuts' key labels.
        HomeFlow::HomeDesktop desktop;
    };

    static std::shared_ptr<HomeFlowIntegration> make(
        std::shared_ptr<HomeFlow::HomeIssueReportingService> issueReportingService,
        std::shared_ptr<HomeFlow::HomeUpdateAvailabilityProviding> updateAvailability,
        std::shared_ptr<HomeFlow::HomeSettingsNavigationService> settingsNavigationService, Services services);
    ~HomeFlowIntegration() override;
    HomeFlowIntegration(const HomeFlowIntegration&) = delete;
    HomeFlowIntegration& operator=(const HomeFlowIntegration&) = delete;

    HomeFlow::HomeFlow& flow() const { return *m_flow; }

    // HomePageIntegrating
    QQuickItem* makePage(const MainContentContext& context) override;
    QQuickItem* makeHeaderAccessory(const MainContentContext& context) override;
    void setVisible(bool visible) override { m_flow->setVisible(visible); }

private:
    explicit HomeFlowIntegration(Services services);
    void start();
    void userChanged(const std::optional<QString>& userId);
    void scheduleReload(bool accountChange);
    static QCoro::Task<void> applyShortcuts(std::weak_ptr<HomeFlowIntegration> integration);

    Services m_services;
    std::optional<QString> m_lastObservedUserId;
    std::shared_ptr<HomeUserDefaultsStore> m_userDefaultsStore;
    std::shared_ptr<HomeTimelineReloadScheduler> m_timelineReloadScheduler;
    std::unique_ptr<HomeFlow::HomeFlow> m_flow;
    QList<fdn::TaskHandle<void>> m_tasks;
};

} // namespace vorela
