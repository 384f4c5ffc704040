#include "Composition/composition_root.h"
#include "Composition/announcement_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/account_registrations.h"
#include "Composition/analytics_registrations.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/content_registrations.h"
#include "Composition/grammar_polish_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/dictation_pill_registrations.h"
#include "Composition/dictation_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "Composition/playback_registrations.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/shortcut_registrations.h"
#include "Composition/telemetry_registrations.h"
#include "Startup/app_integration_manager.h"
#include "Startup/app_relauncher.h"
#include "Startup/application_di_container.h"
#include "Startup/fresh_start.h"

#include "Foundation/actor.h"
#include "Foundation/raw_value.h"
#include "Foundation/user_defaults_key.h"

#include <array>

namespace vorela {

// One capability a step. The order matters: a later capability's recipes resolve what an
// earlier one installs, the accessibility services are made now, so they follow trust from
// launch, and speech to text follows the signed-in user's engine setting from here. Keys not
// listed here carry their recipe in their own declaration and are made at first resolve.
void composeApplication(fdn::ServiceContainer& services)
{
    // Whether this launch finishes onboarding is known only against the flag as it was now.
    rememberOnboardingStateAtLaunch(*services.resolve(fdn::standardDefaultsKey), FreshStart::handedOver().has_value());
    // The appearance every window's engine is given.
    registerSystemAppearance(services);
    // The screenshot's pasteboard shares the one session clipboard.
    registerScreenshotClipboard(services);
    // Telemetry: crash reporting and the observability facade; everything after may log and report.
    registerTelemetryServices(services);
    // Out of processes, a queue whose thread cannot start runs its jobs on the short jobs' thread,
    // started now: a reading, a dictation or a polish then waits for work done, not for good.
    fdn::hostQueuesWhoseThreadCannotStart(services.resolve(shortJobsThreadKey));
    // Account: the per-user database accessor and the account session behind "currentUserObserver".
    registerAccountServices(services);
    // Analytics: product analytics and remote flags.
    registerAnalyticsServices(services);
    // Accessibility: the trust monitor and the permission gate, made now.
    registerAccessibility(services);
    // Audio input: other programs' sound a run that died left lowered comes back; "audioDucking",
    // "audioRecorder".
    registerAudioInputServices(services);
    // Playback: the banner service, "audioService" and "ttsFallbackBannerObserver".
    registerPlaybackServices(services);
    // Shortcuts: the handlers' keys whose recipes live in other capabilities.
    registerShortcutProcessorServices(services);
    // Key labels: the process's "keyCodeTransformer".
    registerKeyLabels(services);
    // The main window's pages.
    registerMainWindow(services);
    // Grammar polish: "grammarPolishOverlayFactory"; nothing shows its panels before the controller does.
    registerGrammarPolishOverlayServices(services);
    // Dictation: history, the pill, the orchestrator and speech to text.
    registerDictation(services);
    // Start-up: the plug-ins' manager, which the delegate makes, and this process's relauncher.
    registerAppIntegrationManager(services);
    registerAppRelauncher(services);
}

void composeUserInterface(fdn::ServiceContainer& services, AppUI::UIContainer& ui)
{
    // The shared UI's adapters over the services, and the voice catalogue store, made now.
    UIContainerBootstrap::registerAdapters(services, ui);
}

namespace {

struct PluginMaker
{
    AppIntegrationPlugin plugin;
    std::shared_ptr<AppIntegration> (*make)(fdn::ServiceContainer&);
};

// Each plug-in's maker in its capability's registrations, one a plug-in in start order.
constexpr std::array<PluginMaker, 23> pluginMakers{{
    {AppIntegrationPlugin::sentry, makeSentryIntegration},
    {AppIntegrationPlugin::telemetry, makeTelemetryIntegration},
    {AppIntegrationPlugin::firebase, makeFirebaseIntegration},
    {AppIntegrationPlugin::crashlytics, makeCrashlyticsIntegration},
    {AppIntegrationPlugin::analytics, makeAnalyticsIntegration},
    {AppIntegrationPlugin::installAttribution, makeInstallAttributionIntegration},
    {AppIntegrationPlugin::activation, makeActivationIntegration},
    {AppIntegrationPlugin::authentication, makeAuthenticationIntegration},
    {AppIntegrationPlugin::currentUserLogging, makeCurrentUserLoggingIntegration},
    {AppIntegrationPlugin::operationalTelemetry, makeOperationalTelemetryIntegration},
    {AppIntegrationPlugin::accessibility, makeAccessibilityIntegration},
    {AppIntegrationPlugin::lifecycleGate, makeLifecycleGateIntegration},
    {AppIntegrationPlugin::shortcuts, makeShortcutsIntegration},
    {AppIntegrationPlugin::dictationPill, makeDictationPillIntegration},
    {AppIntegrationPlugin::dictionaryAutoLearn, makeDictionaryAutoLearnIntegration},
    {AppIntegrationPlugin::dictationLifecycle, makeDictationLifecycleIntegration},
    {AppIntegrationPlugin::accessibilityAttention, makeAccessibilityAttentionIntegration},
    {AppIntegrationPlugin::aiModels, makeParakeetModelIntegration},
    {AppIntegrationPlugin::dictationCleanup, makeDictationCleanupIntegration},
    {AppIntegrationPlugin::legacyModelCleanup, makeLegacyModelCleanupIntegration},
    {AppIntegrationPlugin::dictationReports, makeDictationReportIntegration},
    {AppIntegrationPlugin::grammarPolish, makeGrammarPolishIntegration},
    {AppIntegrationPlugin::startupAdvice, makeStartupAdviceIntegration},
}};

static_assert(pluginMakers.size() == fdn::RawValues<AppIntegrationPlugin>::names.size());
static_assert(
    [] {
    for (std::size_t i = 0; i < pluginMakers.size(); ++i) {
        if (static_cast<std::size_t>(pluginMakers[i].plugin) != i)
            return false;
    }
    return true;
    }(),
    "one maker a plug-in, in start order");

} // namespace

std::shared_ptr<AppIntegration> makeIntegration(fdn::ServiceContainer& services, AppIntegrationPlugin plugin)
{
    return pluginMakers.at(static_cast<std::size_t>(plugin)).make(services);
}

void registerAppIntegrationManager(fdn::ServiceContainer& services)
{
    services.replace<AppIntegrationManager>(appIntegrationManagerKey, [](fdn::ServiceContainer& container) {
        fdn::MainActor::assertIsolated();
        return std::make_shared<AppIntegrationManager>(container.resolve(appTelemetryKey),
                                                       [&container](AppIntegrationPlugin plugin) {
            return makeIntegration(container, plugin);
        });
    });
}

} // namespace vorela
