#pragma once
// The shortcuts page wired into the application for one signed-in shell: the module root over a
// state that follows the user's eleven stored settings, the shortcut service, and the page's
// analytics sent to product analytics. Main thread.

#include "ShortcutsFlow/shortcuts_page_view_model.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/task.h"

#include <memory>
#include <vector>

namespace vorela {

class AnalyticsService;
class CurrentUserObservingService;

// Forwards each page event; a reset-all is followed by "Settings Reset" of the "shortcuts" tab.
class AppShortcutsAnalyticsService final : public ShortcutsFlow::ShortcutsAnalyticsService
{
public:
    explicit AppShortcutsAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService);
    void track(const QString& name, const QHash<QString, QString>& properties) override;

private:
    std::shared_ptr<AnalyticsService> m_analyticsService;
};

// Copies the stored settings into the page's state, the current values first, for as long as it
// and the state live. Writes nothing back.
class ShortcutsSettingsServiceAdapter final
{
public:
    explicit ShortcutsSettingsServiceAdapter(std::shared_ptr<CurrentUserObservingService> currentUserObserver);
    ~ShortcutsSettingsServiceAdapter();
    ShortcutsSettingsServiceAdapter(const ShortcutsSettingsServiceAdapter&) = delete;
    ShortcutsSettingsServiceAdapter& operator=(const ShortcutsSettingsServiceAdapter&) = delete;

    // Starts one task per setting; holds the state weakly.
    void startObserving(const std::shared_ptr<ShortcutsFlow::ShortcutsSettingsState>& state);
    std::size_t observeTaskCount() const { return m_observer.tasks.size(); }

private:
    std::shared_ptr<CurrentUserObservingService> m_currentUserObserver;
    // Cancels the tasks when the adapter goes.
    SettingsObserver m_observer;
};

class ShortcutsFlowIntegration final
{
public:
    ShortcutsFlowIntegration(std::shared_ptr<ShortcutsFlow::ShortcutsShortcutServiceType> shortcutService,
                             std::shared_ptr<CurrentUserObservingService> currentUserObserver,
                             std::shared_ptr<AnalyticsService> analyticsService,
                             std::shared_ptr<ShortcutsFlow::ShortcutsPageViewModel::Recorder> recorder = nullptr);
    ~ShortcutsFlowIntegration();

    ShortcutsFlow::ShortcutsFlow& flow() { return *m_flow; }
    ShortcutsSettingsServiceAdapter& settingsAdapter() { return *m_settingsAdapter; }

private:
    std::unique_ptr<ShortcutsSettingsServiceAdapter> m_settingsAdapter;
    std::unique_ptr<ShortcutsFlow::ShortcutsFlow> m_flow;
    fdn::AnyTask m_startTask;
};

} // namespace vorela
