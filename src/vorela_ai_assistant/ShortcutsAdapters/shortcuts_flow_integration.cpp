#include "ShortcutsAdapters/shortcuts_flow_integration.h"

#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"

#include "Analytics/analytics_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/executor.h"

namespace vorela {

using ShortcutsFlow::ShortcutsField;
using ShortcutsFlow::ShortcutsSettingsState;

AppShortcutsAnalyticsService::AppShortcutsAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService)
    : m_analyticsService(std::move(analyticsService))
{
}

void AppShortcutsAnalyticsService::track(const QString& name, const QHash<QString, QString>& properties)
{
    AnalyticsProperties parameters;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        parameters.emplace(it.key(), AnalyticsValue(it.value()));
    m_analyticsService->logRawEvent(name, parameters);
    if (name != ShortcutsFlow::eventName(ShortcutsFlow::ShortcutsAnalyticEvent::shortcutsReset))
        return;
    AnalyticsProperties reset{{QStringLiteral("tab_name"), AnalyticsValue(QStringLiteral("shortcuts"))}};
    if (const auto source = properties.constFind(QStringLiteral("source")); source != properties.cend())
        reset.emplace(source.key(), AnalyticsValue(source.value()));
    m_analyticsService->logRawEvent(ShortcutsFlow::displayEventName(QStringLiteral("settings_reset")), reset);
}

ShortcutsSettingsServiceAdapter::ShortcutsSettingsServiceAdapter(
    std::shared_ptr<CurrentUserObservingService> currentUserObserver)
    : m_currentUserObserver(std::move(currentUserObserver))
{
}

ShortcutsSettingsServiceAdapter::~ShortcutsSettingsServiceAdapter() = default;

void ShortcutsSettingsServiceAdapter::startObserving(const std::shared_ptr<ShortcutsSettingsState>& state)
{
    const std::shared_ptr<UserPreferencesInteractor> interactor = m_currentUserObserver->preferencesInteractor();
    for (const ShortcutsField field : ShortcutsFlow::allShortcutsFields)
        m_observer.observe<ShortcutsKit::ShortcutSetting, ShortcutsSettingsState>(
            ShortcutsShortcutServiceAdapter::userSetting(*interactor, field), state,
            [field](ShortcutsSettingsState& target, const ShortcutsKit::ShortcutSetting& value) {
            target.setSetting(field, value);
            });
    m_observer.observe<bool, ShortcutsSettingsState>(interactor->playback()->showSpeedAsWPM, state,
                                                     [](ShortcutsSettingsState& target, const bool& value) {
        target.setShowSpeedAsWPM(value);
    });
}

ShortcutsFlowIntegration::ShortcutsFlowIntegration(
    std::shared_ptr<ShortcutsFlow::ShortcutsShortcutServiceType> shortcutService,
    std::shared_ptr<CurrentUserObservingService> currentUserObserver,
    std::shared_ptr<AnalyticsService> analyticsService,
    std::shared_ptr<ShortcutsFlow::ShortcutsPageViewModel::Recorder> recorder)
{
    auto state = std::make_shared<ShortcutsSettingsState>();
    m_settingsAdapter = std::make_unique<ShortcutsSettingsServiceAdapter>(std::move(currentUserObserver));
    m_flow = std::make_unique<ShortcutsFlow::ShortcutsFlow>(
        state, std::move(shortcutService), std::make_shared<AppShortcutsAnalyticsService>(std::move(analyticsService)),
        std::move(recorder));
    m_startTask = fdn::spawn(
        fdn::mainExecutor(),
        [adapter = m_settingsAdapter.get(), weak = std::weak_ptr(state)](std::stop_token token) -> QCoro::Task<void> {
            if (const auto strong = weak.lock(); strong && !token.stop_requested())
                adapter->startObserving(strong);
            co_return;
        });
}

ShortcutsFlowIntegration::~ShortcutsFlowIntegration()
{
    m_startTask.cancel();
}

} // namespace vorela
