#include "Composition/education_registrations.h"

#include "Composition/app_ui_bootstrap.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/shortcut_registrations.h"

#include "Analytics/analytics_service.h"
#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "Education/education_flow_integration.h"
#include "Settings/shortcut_settings_providers.h"

#include "Platform/Compositing/window_composition.h"
#include "Platform/Workspace/workspace_system_reader.h"
#include "ShortcutsKit/contextual_key_monitor.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Composition/key_code_transformer_key.h"
#include "ShortcutsKit/session_shortcut_keys.h"
#include "VRLDesignKit/appearance.h"

#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QCoreApplication>

namespace vorela {

std::shared_ptr<EducationFlowIntegration> makeEducationFlowIntegration(fdn::ServiceContainer& container)
{
    fdn::ServiceContainer* services = &container;
    EducationFlowEnvironment environment;
    environment.pill = container.resolve(dictationPillServiceKey);
    environment.makeDictationMonitor = [services]() -> std::shared_ptr<EducationDictationMonitorProtocol> {
        std::shared_ptr<AppDictationOrchestrator> orchestrator = services->resolve(appDictationOrchestratorKey);
        return std::make_shared<EducationDictationMonitor>(
            [orchestrator] { return orchestrator->dictationSessionState()->state(); },
            [orchestrator] { return orchestrator->statePublisher()->stateEventBroadcaster.subscribe(); });
    };
    environment.makeTracker = [services]() -> std::shared_ptr<EducationAnalyticsTracking> {
        return std::make_shared<AppEducationAnalyticsTracker>(services->resolve(analyticsServiceKey));
    };
    environment.makeFrontmostMonitor = []() -> std::shared_ptr<FrontmostAppMonitorProtocol> {
        return std::make_shared<FrontmostAppMonitor>(QCoreApplication::applicationPid(),
                                                     [] { return Platform::makeSessionWorkspaceSystemReader(); });
    };
    environment.onboardingFinished = [store = container.resolve(fdn::standardDefaultsKey)]() -> std::optional<bool> {
        const QString key = QStringLiteral("didFinishWithOnboarding");
        if (!store->contains(key))
            return std::nullopt;
        return store->boolValue(key);
    };
    std::shared_ptr<DictationShortcutSettingsProvider> shortcuts = container.resolve(
        dictationShortcutSettingsProviderKey);
    // The keys that work in this session; where none do, the hint falls back to the pill.
    environment.presenter.keyLabel =
        [shortcuts,
         keys = ShortcutsKit::SessionShortcutKeys(container.resolve(ShortcutsKit::keyCodeTransformerKey),
                                                  container.resolve(keyboardLayerKey))] {
        return keys.displayString(shortcuts->holdToDictateShortcut().keyCombo);
    };
    environment.presenter.forms = processPanelForms(container);
    // The process's one watch, which the cards' forms follow too.
    environment.presenter.isCompositing = [watch = environment.presenter.forms.watch] {
        return watch->isCompositing();
    };
    // Observed on the keyboard's record, never grabbed.
    environment.presenter.escapeMonitor = [](std::function<void()> handler) {
        return std::make_unique<ShortcutsKit::ContextualKeyMonitor>(ShortcutsKit::ContextualKey::escape, true,
                                                                    std::move(handler));
    };
    environment.presenter.appearance = container.resolve(VRLDesignKit::appearanceKey);
    return std::make_shared<EducationFlowIntegration>(std::move(environment));
}

} // namespace vorela
