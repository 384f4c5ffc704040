#include "Dictation/Adapters/dictation_flow_integration.h"

namespace vorela {

std::shared_ptr<DictationFlowIntegration> DictationFlowIntegration::make(
    AppNavigationModel& navigation, DictationFlow::DictationFlow::Services services,
    std::shared_ptr<DictationUserSettings> shortcuts, std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels,
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard)
{
    std::shared_ptr<DictationFlowIntegration> integration(new DictationFlowIntegration(
        std::move(services), std::move(shortcuts), std::move(keyLabels), std::move(keyboard)));
    integration->m_flow->start();
    integration->startActionForwarding(navigation);
    integration->startHeroShortcutObservation();
    return integration;
}

DictationFlowIntegration::DictationFlowIntegration(DictationFlow::DictationFlow::Services services,
                                                   std::shared_ptr<DictationUserSettings> shortcuts,
                                                   std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels,
                                                   std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard)
    : m_flow(std::make_shared<DictationFlow::DictationFlow>(std::move(services)))
    , m_shortcuts(std::move(shortcuts))
    , m_keyLabels(std::move(keyLabels))
    , m_keyboard(std::move(keyboard))
{
}

DictationFlowIntegration::~DictationFlowIntegration()
{
    m_actionsTask.cancel();
    for (const fdn::TaskHandle<void>& task : m_heroShortcutTasks)
        task.cancel();
}

QQuickItem* DictationFlowIntegration::content(std::optional<DictationFlow::DictationSubRoute> subRoute,
                                              QQmlEngine& engine) const
{
    if (!subRoute)
        return m_flow->createMainPage(engine);
    switch (*subRoute) {
    case DictationFlow::DictationSubRoute::dictionary:
        return m_flow->createDictionaryPage(engine);
    }
    return nullptr;
}

std::pair<QStringList, bool> DictationFlowIntegration::heroShortcut(const ShortcutSetting& handsFree,
                                                                    const ShortcutSetting& holdToDictate,
                                                                    const ShortcutsKit::SessionShortcutKeys& keys)
{
    const ShortcutsKit::KeyCombo& hold = holdToDictate.keyCombo ? *holdToDictate.keyCombo
                                                                : *ShortcutsKit::KeyCombo::empty();
    const ShortcutsKit::KeyCombo& free = handsFree.keyCombo ? *handsFree.keyCombo : *ShortcutsKit::KeyCombo::empty();
    return {keys.keyCaps(holdToDictate.keyCombo), hold == free};
}

void DictationFlowIntegration::startActionForwarding(AppNavigationModel& navigation)
{
    // The task owns the stream; the flow ends it when it goes.
    m_actionsTask = fdn::spawn(fdn::mainExecutor(),
                               [actions = std::move(m_flow->actions()),
                                navigation = QPointer<AppNavigationModel>(&navigation)](std::stop_token stop) mutable {
        return forwardActions(std::move(actions), navigation, std::move(stop));
    });
}

QCoro::Task<void> DictationFlowIntegration::forwardActions(fdn::AsyncStream<DictationFlow::DictationFlowAction> actions,
                                                           QPointer<AppNavigationModel> navigation,
                                                           std::stop_token stop)
{
    while (auto action = co_await actions.next(stop)) {
        if (!navigation)
            continue;
        if (action->kind == DictationFlow::DictationFlowAction::Kind::navigateTo)
            navigation->navigate(AppRoute::dictation(action->subRoute), AppRoute::dictation());
    }
}

void DictationFlowIntegration::startHeroShortcutObservation()
{
    if (!m_shortcuts)
        return;
    const std::weak_ptr<DictationFlowIntegration> weak = weak_from_this();
    const auto follow = [&](SettingPtr<ShortcutSetting> setting, bool refreshFirst) {
        m_heroShortcutTasks.push_back(
            fdn::spawn(fdn::mainExecutor(), [weak, setting = std::move(setting), refreshFirst](std::stop_token stop) {
                return followShortcut(weak, setting, refreshFirst, std::move(stop));
            }));
    };
    follow(m_shortcuts->holdToDictateShortcut, true);
    follow(m_shortcuts->handsFreeShortcut, false);
}

QCoro::Task<void> DictationFlowIntegration::followShortcut(std::weak_ptr<DictationFlowIntegration> integration,
                                                           SettingPtr<ShortcutSetting> setting, bool refreshFirst,
                                                           std::stop_token stop)
{
    // The hero shows the stored shortcut before either one changes.
    if (refreshFirst && !integration.expired())
        co_await refreshHeroShortcut(integration);
    fdn::AsyncStream<ShortcutSetting> values = setting->stream();
    while (auto value = co_await values.next(stop)) {
        if (integration.expired() || stop.stop_requested())
            co_return;
        co_await refreshHeroShortcut(integration);
    }
}

QCoro::Task<void> DictationFlowIntegration::refreshHeroShortcut(std::weak_ptr<DictationFlowIntegration> integration)
{
    std::shared_ptr<DictationUserSettings> shortcuts;
    if (const auto self = integration.lock())
        shortcuts = self->m_shortcuts;
    if (!shortcuts)
        co_return;
    const ShortcutSetting handsFree = co_await shortcuts->handsFreeShortcut->currentValue();
    const ShortcutSetting holdToDictate = co_await shortcuts->holdToDictateShortcut->currentValue();
    const auto self = integration.lock();
    if (!self)
        co_return;
    const auto [keys, sameKey] = heroShortcut(handsFree, holdToDictate, {self->m_keyLabels, self->m_keyboard});
    self->m_flow->updateHeroShortcuts(keys, sameKey);
}

} // namespace vorela
