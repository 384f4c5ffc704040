#pragma once
// What the onboarding's shortcut service is handed in its tests: the account session given, the
// shortcut mediator over the two shortcut settings providers, the recording telemetry, a centre
// and key labels of the test's own.

#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"
#include "Settings/shortcut_settings_providers.h"
#include "Shortcuts/shortcuts_mediator.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Platform/KeyboardLayout/xkb_keyboard_layout_source.h"
#include "ShortcutsKit/key_code_transformer.h"

#include <memory>
#include <vector>

namespace vorela {

inline AppOnboardingShortcutService::Dependencies onboardingShortcutDependencies(
    fdn::Provider<CurrentUserObservingService> currentUser, std::shared_ptr<testing::RecordingTelemetry> telemetry,
    AppOnboardingShortcutService::MakeShortcutsService make)
{
    AppOnboardingShortcutService::Dependencies dependencies;
    dependencies.makeShortcutsService = std::move(make);
    dependencies.currentUser = currentUser;
    dependencies.observability = [telemetry = std::move(telemetry)]() -> std::shared_ptr<AppObservability> {
        return std::make_shared<DefaultAppObservability>(telemetry);
    };
    dependencies.mediator = [currentUser] {
        return std::make_shared<ShortcutsMediator>(
            std::vector<std::shared_ptr<ShortcutRegistrant>>{DictationShortcutSettingsProvider::create(currentUser),
                                                             PlaybackShortcutSettingsProvider::create(currentUser)});
    };
    dependencies.notices = std::make_shared<fdn::NotificationCenter>();
    dependencies.keyLabels = std::make_shared<ShortcutsKit::KeyCodeTransformer>(
        std::make_unique<Platform::XkbKeyboardLayoutSource>());
    return dependencies;
}

} // namespace vorela
