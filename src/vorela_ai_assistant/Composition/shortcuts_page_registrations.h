#pragma once
// The shortcuts page's services, made by the main shell once per signed-in shell: its shortcut
// service over "shortcutsMediator", "currentUserObserver", "appObservability" and the recording
// flag of "shortcutsProcessor", and the integration that holds the page's module. The window
// shows the page on `integration->flow().viewModel()`.

#include "ShortcutsAdapters/shortcuts_flow_integration.h"
#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"
#include "ShortcutsAdapters/text_to_speech_shortcut_service_adapter.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<ShortcutsShortcutServiceAdapter> makeShortcutsShortcutServiceAdapter(fdn::ServiceContainer& container);
// The listening page's shortcut service over the same entries.
std::shared_ptr<TextToSpeechShortcutServiceAdapter> makeTextToSpeechShortcutServiceAdapter(
    fdn::ServiceContainer& container);
// Over a new shortcut service and "analyticsService".
std::unique_ptr<ShortcutsFlowIntegration> makeShortcutsFlowIntegration(fdn::ServiceContainer& container);

} // namespace vorela
