#pragma once
// Connects the dictation module to the application: makes the module over its five services and
// starts it, forwards its dictionary requests to the main window's navigation, and keeps the
// Dictation page's hero in step with the user's two dictation shortcuts. One per signed-in main
// window shell. Main thread.

#include "MainShellContracts/dictation_flow_integrating.h"
#include "MainShellContracts/main_shell_coordinator.h"

#include "DictationFlow/dictation_flow.h"
#include "Settings/dictation_user_settings.h"
#include "ShortcutsKit/session_shortcut_keys.h"

#include "Foundation/task.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace vorela {

class DictationFlowIntegration final : public DictationFlowIntegrating,
                                       public std::enable_shared_from_this<DictationFlowIntegration>
{
public:
    // `shortcuts` is the preferences interactor's dictation group, re-bound to each user, so the
    // hero follows whoever is signed in without a new subscription; `keyLabels` labels its keys,
    // those that set the shortcut off in this session by `keyboard` (without it, its own).
    static std::shared_ptr<DictationFlowIntegration> make(
        AppNavigationModel& navigation, DictationFlow::DictationFlow::Services services,
        std::shared_ptr<DictationUserSettings> shortcuts, std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels,
        std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = nullptr);
    // Cancels the action forwarding and both shortcut tasks.
    ~DictationFlowIntegration() override;
    DictationFlowIntegration(const DictationFlowIntegration&) = delete;
    DictationFlowIntegration& operator=(const DictationFlowIntegration&) = delete;

    const std::shared_ptr<DictationFlow::DictationFlow>& flow() const override { return m_flow; }
    QQuickItem* content(std::optional<DictationFlow::DictationSubRoute> subRoute, QQmlEngine& engine) const override;

    // The hold-to-dictate keys that work in this session (none where no key does) and whether
    // hands-free uses the same combination (activation types aside).
    static std::pair<QStringList, bool> heroShortcut(const ShortcutSetting& handsFree,
                                                     const ShortcutSetting& holdToDictate,
                                                     const ShortcutsKit::SessionShortcutKeys& keys);

private:
    DictationFlowIntegration(DictationFlow::DictationFlow::Services services,
                             std::shared_ptr<DictationUserSettings> shortcuts,
                             std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels,
                             std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard);
    void startActionForwarding(AppNavigationModel& navigation);
    void startHeroShortcutObservation();
    static QCoro::Task<void> forwardActions(fdn::AsyncStream<DictationFlow::DictationFlowAction> actions,
                                            QPointer<AppNavigationModel> navigation, std::stop_token stop);
    static QCoro::Task<void> followShortcut(std::weak_ptr<DictationFlowIntegration> integration,
                                            SettingPtr<ShortcutSetting> setting, bool refreshFirst,
                                            std::stop_token stop);
    static QCoro::Task<void> refreshHeroShortcut(std::weak_ptr<DictationFlowIntegration> integration);

    std::shared_ptr<DictationFlow::DictationFlow> m_flow;
    std::shared_ptr<DictationUserSettings> m_shortcuts;
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> m_keyLabels;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> m_keyboard;
    fdn::TaskHandle<void> m_actionsTask;
    std::vector<fdn::TaskHandle<void>> m_heroShortcutTasks;
};

} // namespace vorela
