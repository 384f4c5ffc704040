#include "Composition/composition_root.h"
#include "Composition/announcement_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/account_registrations.h"
#include "Composition/analytics_registrations.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/dictation_pill_registrations.h"
#include "Composition/grammar_polish_registrations.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/dictation_registrations.h"
#include "Composition/main_window_pages_registrations.h"
#include "Composition/playback_registrations.h"
#include "Composition/listening_page_registrations.h"
#include "Composition/settings_pages_registrations.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/telemetry_registrations.h"

#include "VRLDesignKit/appearance.h"

namespace vorela {

// The order matters: a later group's recipes resolve what an earlier one installs, and the
// accessibility groups make their services now, so they follow trust from launch. Keys not
// listed here carry their recipe in their own declaration and are made at first resolve.
void composeApplication(fdn::ServiceContainer& services)
{
    // Whether this launch finishes onboarding is known only against the flag as it was now.
    rememberOnboardingStateAtLaunch();
    // The appearance the QML singletons read, for the windows made in code.
    services.replace(VRLDesignKit::appearanceKey, fdn::Recipe<VRLDesignKit::Appearance>([](fdn::ServiceContainer&) {
                         return std::shared_ptr<VRLDesignKit::Appearance>(std::shared_ptr<void>(),
                                                                          &VRLDesignKit::Appearance::shared());
                     }));
    // Crash reporting and the observability facade: everything after may log and report.
    registerTelemetryServices(services);
    // The per-user database accessor and the account session behind "currentUserObserver".
    registerAccountServices(services);
    // "transcriptionHistoryReader", over the accessor just registered.
    registerDictationHistoryServices(services);
    // Product analytics and remote flags.
    registerAnalyticsServices(services);
    // The accessibility trust monitor, made now.
    registerAccessibilityServices(services);
    // The accessibility permission gate, made now and fed by the monitor.
    registerAccessibilityGateServices(services);
    // Other programs' sound a run that died left lowered comes back; "audioDucking", "audioRecorder".
    registerAudioInputServices(services);
    // The banner service, "audioService" and "ttsFallbackBannerObserver".
    registerPlaybackServices(services);
    // The shortcut handlers' keys whose recipes live in other groups.
    registerShortcutProcessorServices(services);
    // The settings, account and spoken-languages pages and the accessibility sheet of the window.
    registerSettingsPagesServices(services);
    // The shortcuts and listening pages of the window.
    registerShortcutsAndListeningPages(services);
    // "reportProblemService", "grammarPolishRemoteGate" and "grammarPolishAnalytics".
    registerMainWindowPagesServices(services);
    // "dictationPillService"; its panels are made when the pill first shows.
    registerDictationPillServices(services);
    // "grammarPolishOverlayFactory"; nothing shows its panels before the controller does.
    registerGrammarPolishOverlayServices(services);
    // "dictationOrchestrator", the same object as "appDictationOrchestrator".
    registerDictationOrchestratorServices(services);
}

void composeUserInterface(fdn::ServiceContainer& services, AppUI::UIContainer& ui)
{
    // The shared UI's adapters over the services, and the voice catalogue store, made now.
    UIContainerBootstrap::registerAdapters(services, ui);
}

} // namespace vorela
