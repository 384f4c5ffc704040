#include "HomeFlow/home_flow.h"

#include "HomeFlow/home_root_view.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace HomeFlow {

HomeFlow::HomeFlow(std::shared_ptr<HomeTimelineServiceType> timelineService,
                   std::shared_ptr<HomeUserDefaultsType> userDefaults, ShortcutsKit::ShortcutSetting handsFreeShortcut,
                   ShortcutsKit::ShortcutSetting holdToDictateShortcut, ShortcutsKit::ShortcutSetting listenShortcut,
                   std::shared_ptr<HomeUpdateAvailabilityProviding> updateAvailability,
                   std::shared_ptr<HomeIssueReportingService> issueReportingService,
                   std::shared_ptr<HomeSettingsNavigationService> settingsNavigationService,
                   std::shared_ptr<HomeDictationBridgeType> dictationBridge,
                   std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService,
                   std::shared_ptr<HomeAnalyticsService> analyticsService, bool isLibraryCardEligible,
                   HomeDesktop desktop)
    : m_viewModel(std::make_unique<HomeViewModel>(
        std::move(timelineService), std::move(userDefaults), std::move(handsFreeShortcut),
        std::move(holdToDictateShortcut), std::move(listenShortcut), std::move(issueReportingService),
        std::move(settingsNavigationService), std::move(dictationBridge), std::move(ttsSessionService),
        std::move(analyticsService), isLibraryCardEligible, std::move(desktop)))
    , m_updateAvailability(std::move(updateAvailability))
{
}

HomeFlow::~HomeFlow() = default;

QCoro::Task<void> HomeFlow::reloadHistory()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    QPointer<HomeViewModel> viewModel(m_viewModel.get());
    co_await viewModel->loadSessions(true, false);
}

QCoro::Task<void> HomeFlow::refreshHistory()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    HomeViewModel& viewModel = *m_viewModel;
    if (viewModel.isSelectionMode())
        viewModel.exitSelectionMode();
    viewModel.resetStatistics();
    co_await viewModel.loadSessions(true, false);
}

void HomeFlow::setVisible(bool visible)
{
    if (visible)
        m_viewModel->homeBecameVisible();
    else
        m_viewModel->homeBecameHidden();
}

void HomeFlow::resetStatistics()
{
    m_viewModel->resetStatistics();
}

void HomeFlow::refreshLibraryCard()
{
    m_viewModel->refreshLibraryCard();
}

void HomeFlow::updateShortcuts(const ShortcutsKit::ShortcutSetting& handsFree,
                               const ShortcutsKit::ShortcutSetting& holdToDictate,
                               const ShortcutsKit::ShortcutSetting& listen)
{
    m_viewModel->updateShortcuts(handsFree, holdToDictate, listen);
}

void HomeFlow::dismissTryOuts()
{
    m_viewModel->tryOutViewModel().hide();
    m_viewModel->tryOutListenViewModel().setVisible(false);
}

QQuickItem* HomeFlow::makeRootView(QQmlEngine& engine) const
{
    HomeRootViewOptions options;
    options.displayName = m_displayName;
    options.notices = m_notices;
    return createHomeRootView(engine, *m_viewModel, m_updateAvailability, options);
}

QQuickItem* HomeFlow::makeHeaderAccessory(QQmlEngine& engine) const
{
    return createHomeHeaderAccessory(engine, *m_viewModel);
}

} // namespace HomeFlow
