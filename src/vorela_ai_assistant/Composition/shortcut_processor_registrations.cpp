#include "Composition/shortcut_processor_registrations.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/dictation_pill_periphery_registrations.h"
#include "Composition/first_use_provider.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"
#include "Startup/shortcuts_integration.h"
#include "Startup/startup_advice.h"

#include "Dictation/PillPeriphery/punctuation_nudge_service.h"

#include "AudioRecordingKit/managed_audio_recorder.h"

#include "Composition/read_aloud_registrations.h"
#include "Composition/shortcut_dispatch_keys.h"
#include "Composition/shortcut_registrations.h"

#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"
#include "Shortcuts/dictation_shortcut_neighbours.h"

#include "MainShell/main_shell.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/dictation_ax_services.h"
#include "Composition/authentication_module_entry.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Composition/key_code_transformer_key.h"
#include "ShortcutsKit/session_shortcut_keys.h"
#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcuts_service.h"

namespace vorela {

namespace {

// The accessibility module's write, as the status menu's paste item makes it.
QCoro::Task<InsertionReport> writeThroughAccessibility(QString text)
{
    AccessibilityKit::DictationAXServices& services = processAccessibilityComposition().dictationServices();
    const AccessibilityKit::AXWriteReceipt receipt = co_await services.insert(
        text, AccessibilityKit::AXWriteFallback::copyToClipboard, true, std::nullopt);
    InsertionReport report = InsertionReport::ofReceipt(receipt);
    co_return report;
}

} // namespace

ShortcutHandlersChainFactory::Dependencies shortcutHandlerDependencies(fdn::ServiceContainer& container)
{
    const auto currentUser = atFirstUse(currentUserObserverKey, container);
    const auto observability = atFirstUse(appObservabilityKey, container);
    const auto interactor = atFirstUse(playbackInteractorKey, container);
    ShortcutHandlersChainFactory::Dependencies dependencies;
    dependencies.application = {atFirstUse(mainShellCoordinatorKey, container), observability};
    dependencies.dictation = {currentUser,
                              observability,
                              atFirstUse(dictationOrchestratorKey, container),
                              atFirstUse(transcriptionHistoryReaderKey, container),
                              atFirstUse(screenshot::menuBarMenuDismisserKey, container),
                              writeThroughAccessibility};
    dependencies.playback = {interactor, currentUser, observability, atFirstUse(playback::audioServiceKey, container)};
    dependencies.screenshot = {interactor, currentUser, observability};
    return dependencies;
}

std::shared_ptr<ShortcutsProcessor> makeShortcutsProcessor(fdn::ServiceContainer& container)
{
    auto chainFactory = std::make_shared<ShortcutHandlersChainFactory>(shortcutHandlerDependencies(container));
    auto logWriter = container.resolve(shortcutLogWriterKey);
    const ShortcutsKit::GestureThresholds thresholds{0.3, 0.4};
    auto service = container.resolve(shortcutsServiceFactoryKey)->make(logWriter, thresholds);
    // The shortcut recorder reports into the same file as the dispatch.
    ShortcutsKit::ShortcutRecorderDiagnostics::setSink(logWriter);
    ShortcutsProcessor::Dependencies services{
        atFirstUse(currentUserObserverKey, container), atFirstUse(appObservabilityKey, container),
        atFirstUse(playback::audioServiceKey, container), container.resolve(fdn::notificationCenterKey)};
    return std::make_shared<ShortcutsProcessor>(std::move(chainFactory), std::move(service), std::move(services));
}

void registerShortcutProcessorServices(fdn::ServiceContainer& container)
{
    // The settings shortcut may come over the onboarding window, before any shell has started:
    // the entry is then the forwarder the shell's start adopts, and forwards to nothing.
    container.replace(mainShellCoordinatorKey, fdn::Recipe<MainShellCoordinator>([](fdn::ServiceContainer&) {
                          return std::make_shared<CurrentMainShell>();
                      }));
}

std::shared_ptr<AppIntegration> makeShortcutsIntegration(fdn::ServiceContainer& services)
{
    auto gate = services.resolve(lifecycleGateKey);
    // The nudge is resolved when the gate first opens: it needs the edit-capture graph.
    auto setNudgeObserving = [&services](bool observing) {
        const auto nudge = services.resolve(punctuationNudgeServiceKey);
        if (observing)
            nudge->startObserving();
        else
            nudge->stopObserving();
    };
    return std::make_shared<ShortcutsIntegration>([gate] { return gate->isEnabledStream(); },
                                                  services.resolve(shortcutsProcessorKey),
                                                  services.resolve(accessibilityMonitorKey), nullptr,
                                                  services.resolve(audioRecorderKey), std::move(setNudgeObserving));
}

std::shared_ptr<AppIntegration> makeStartupAdviceIntegration(fdn::ServiceContainer& services)
{
    // Said before anyone signed in: the keys a new user's shortcuts get in this session, as the
    // session's keyboard sets them off. Resolved when asked, after the start has settled.
    auto keysOf = [&services](ShortcutFeature feature) {
        const ShortcutsKit::SessionShortcutKeys keys(services.resolve(ShortcutsKit::keyCodeTransformerKey),
                                                     services.resolve(keyboardLayerKey));
        return keys.text(feature == ShortcutFeature::holdToDictate
                             ? DictationUserSettings::defaultHoldToDictateShortcut().keyCombo
                             : PlaybackUserSettings::defaultPlayShortcut().keyCombo);
    };
    return std::make_shared<StartupAdviceIntegration>(systemStartupAdviceEnvironment(
        services.resolve(accessibilityMonitorKey),
        [authentication = authenticationModule(services)] { return authentication->currentUserInteractor(); },
        *services.resolve(fdn::standardDefaultsKey), std::move(keysOf)));
}

} // namespace vorela
