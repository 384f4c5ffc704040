#pragma once
// The Home page's entry: the application builds one when the signed-in shell starts and reaches
// the page only through it. It owns the view model and forwards what happens outside the page.

#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/home_view_model.h"

#include "ShortcutsKit/shortcut_events.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace HomeFlow {

class HomeFlow final
{
public:
    HomeFlow(std::shared_ptr<HomeTimelineServiceType> timelineService,
             std::shared_ptr<HomeUserDefaultsType> userDefaults, ShortcutsKit::ShortcutSetting handsFreeShortcut,
             ShortcutsKit::ShortcutSetting holdToDictateShortcut, ShortcutsKit::ShortcutSetting listenShortcut,
             std::shared_ptr<HomeUpdateAvailabilityProviding> updateAvailability,
             std::shared_ptr<HomeIssueReportingService> issueReportingService = nullptr,
             std::shared_ptr<HomeSettingsNavigationService> settingsNavigationService = nullptr,
             std::shared_ptr<HomeDictationBridgeType> dictationBridge = nullptr,
             std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService = nullptr,
             std::shared_ptr<HomeAnalyticsService> analyticsService = nullptr, bool isLibraryCardEligible = false,
             HomeDesktop desktop = {});
    ~HomeFlow();
    HomeFlow(const HomeFlow&) = delete;
    HomeFlow& operator=(const HomeFlow&) = delete;

    HomeViewModel& viewModel() const { return *m_viewModel; }
    const std::shared_ptr<HomeUpdateAvailabilityProviding>& updateAvailability() const { return m_updateAvailability; }

    // Both return once the reload has finished; they may be awaited from any thread.
    QCoro::Task<void> reloadHistory();
    // Leaves selection mode and resets the statistics first.
    QCoro::Task<void> refreshHistory();
    void setVisible(bool visible);
    void resetStatistics();
    void refreshLibraryCard();
    void updateShortcuts(const ShortcutsKit::ShortcutSetting& handsFree,
                         const ShortcutsKit::ShortcutSetting& holdToDictate,
                         const ShortcutsKit::ShortcutSetting& listen);
    // Before the dictation page opens.
    void dismissTryOuts();

    // The Home page for the main shell, owned by the caller; null (logged) when it cannot be built.
    QQuickItem* makeRootView(QQmlEngine& engine) const;
    // The search field for the shell's header.
    QQuickItem* makeHeaderAccessory(QQmlEngine& engine) const;
    // The signed-in user's name for the greeting of pages built afterwards.
    void setDisplayName(const std::optional<QString>& name) { m_displayName = name; }
    // The page made next shows these lines at its top.
    void setNotices(std::shared_ptr<HomeNoticesProviding> notices) { m_notices = std::move(notices); }

private:
    std::unique_ptr<HomeViewModel> m_viewModel;
    std::shared_ptr<HomeUpdateAvailabilityProviding> m_updateAvailability;
    std::optional<QString> m_displayName;
    std::shared_ptr<HomeNoticesProviding> m_notices;
};

} // namespace HomeFlow
