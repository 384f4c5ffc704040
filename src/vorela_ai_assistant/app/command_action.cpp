#include "command_action.h"

#include "Composition/onboarding_registrations.h"
#include "Composition/read_aloud_registrations.h"

#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"
#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Platform/DeepLinks/single_instance.h"
#include "Platform/DesktopSession/desktop_notice.h"

#include "Foundation/bundle.h"
#include "Foundation/container.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace vorela {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.CommandAction"));
    return instance;
}

// As the dictation shortcut's tap: a new hands-free session, a hold made hands-free, or the
// recording stopped.
void toggleDictation(fdn::ServiceContainer& services)
{
    const std::shared_ptr<DictationOrchestrator> orchestrator = services.resolve(dictationOrchestratorKey);
    const DictationState state = orchestrator->dictationSessionState().state();
    if (!state.isInProgress()) {
        orchestrator->startDictation(DictationActivationMode::handsFree, DictationTrigger::hotkey, false, std::nullopt);
        return;
    }
    if (orchestrator->isDictationActive()) {
        orchestrator->updateActivationMode(DictationActivationMode::handsFree);
        return;
    }
    if (state.stateCase() != DictationState::Case::recording) {
        logger().info(QStringLiteral("Action dictate-toggle ignored: dictation is ") + state.description());
        return;
    }
    std::optional<QUuid> sessionId;
    if (const auto session = orchestrator->activeSession())
        sessionId = session->id;
    fdn::spawn(fdn::mainExecutor(), [orchestrator, sessionId]() -> QCoro::Task<void> {
        co_await orchestrator->stopDictation(DictationStopMethod::shortcut, sessionId);
    });
}

// The shortcut a command stands for in onboarding's steps; none for pause-toggle, which no step
// asks for.
std::optional<AppOnboardingShortcutService::Kind> onboardingShortcutOf(CommandAction action)
{
    switch (action) {
    case CommandAction::read:
        return AppOnboardingShortcutService::Kind::listening;
    case CommandAction::screenshot:
        return AppOnboardingShortcutService::Kind::screenshot;
    case CommandAction::dictateToggle:
        return AppOnboardingShortcutService::Kind::dictation;
    case CommandAction::pauseToggle:
        break;
    }
    return std::nullopt;
}

} // namespace

int deliverCommandAction(int argc, char** argv, CommandAction action)
{
    QCoreApplication application(argc, argv);
    Platform::SingleInstance instance(Platform::SingleInstance::defaultSocketPath(fdn::Bundle::identifier()));
    const QString name = commandActionName(action);
    switch (instance.deliver(actionHandOver(action))) {
    case Platform::SingleInstance::Delivery::delivered:
        return 0;
    case Platform::SingleInstance::Delivery::notRunning:
        std::fprintf(stderr,
                     "vorela: Vorela is not running, so nothing was done. Start Vorela (from the applications "
                     "menu, or run 'vorela'), then run 'vorela --action %s' again.\n",
                     qPrintable(name));
        return 1;
    case Platform::SingleInstance::Delivery::refused:
        std::fprintf(stderr, "vorela: the running Vorela did not take the action %s: %s.\n", qPrintable(name),
                     qPrintable(instance.problem()));
        return 1;
    }
    return 1;
}

void performCommandAction(fdn::ServiceContainer& services, CommandAction action)
{
    fdn::MainActor::assertIsolated();
    const QString name = commandActionName(action);
    // The shortcuts work only then, and so do their commands, but for onboarding's own steps:
    // those that ask for a shortcut hear its command.
    if (!services.resolve(lifecycleGateKey)->isEnabled()) {
        const std::optional<AppOnboardingShortcutService::Kind> shortcut = onboardingShortcutOf(action);
        if (shortcut && services.resolve(onboardingCommandTargetKey)->press(*shortcut)) {
            logger().info(QStringLiteral("Action ") + name + QStringLiteral(" from the command line, for onboarding"));
            return;
        }
        logger().warning(QStringLiteral("Action ") + name + QStringLiteral(" ignored: not signed in or set up"));
        Platform::DesktopSession::showDesktopNotice(
            QStringLiteral("Vorela is not ready yet"),
            QStringLiteral("Sign in and finish the setup in the Vorela window (open it from the tray icon), then "
                           "try again."));
        return;
    }
    logger().info(QStringLiteral("Action ") + name + QStringLiteral(" from the command line"));
    switch (action) {
    case CommandAction::read:
        services.resolve(playbackInteractorKey)->playSelection();
        return;
    case CommandAction::screenshot:
        services.resolve(playbackInteractorKey)->playScreenshot();
        return;
    case CommandAction::dictateToggle:
        toggleDictation(services);
        return;
    case CommandAction::pauseToggle:
        services.resolve(playbackInteractorKey)->togglePlayback();
        return;
    }
}

} // namespace vorela
