#include "Composition/shortcuts_page_registrations.h"

#include "Composition/shortcut_dispatch_keys.h"
#include "Composition/shortcut_processor_registrations.h"
#include "Composition/shortcut_registrations.h"

#include "Analytics/analytics_service.h"
#include "Settings/current_user_observing_service.h"
#include "Shortcuts/shortcuts_processor.h"
#include "Telemetry/Service/observability.h"

#include "Platform/Keyboard/keyboard_layer.h"
#include "Composition/key_code_transformer_key.h"
#include "ShortcutsKit/shortcut_recorder.h"

#include "Foundation/notification_center_key.h"

namespace vorela {

namespace {

ShortcutsShortcutServiceAdapter::Dependencies shortcutServiceDependencies(fdn::ServiceContainer& container)
{
    // The processor is resolved on the first recording, not when the page is made.
    auto processor = std::make_shared<fdn::LazyInjected<ShortcutsProcessor>>(shortcutsProcessorKey, container);
    return {container.resolve(shortcutsMediatorKey),
            container.resolve(currentUserObserverKey),
            container.resolve(appObservabilityKey),
            [processor](bool active) { (*processor)->setRecordingActive(active); },
            container.resolve(ShortcutsKit::keyCodeTransformerKey),
            container.resolve(keyboardLayerKey)};
}

} // namespace

std::shared_ptr<ShortcutsShortcutServiceAdapter> makeShortcutsShortcutServiceAdapter(fdn::ServiceContainer& container)
{
    return std::make_shared<ShortcutsShortcutServiceAdapter>(shortcutServiceDependencies(container));
}

std::shared_ptr<TextToSpeechShortcutServiceAdapter> makeTextToSpeechShortcutServiceAdapter(
    fdn::ServiceContainer& container)
{
    return std::make_shared<TextToSpeechShortcutServiceAdapter>(shortcutServiceDependencies(container));
}

std::unique_ptr<ShortcutsFlowIntegration> makeShortcutsFlowIntegration(fdn::ServiceContainer& container)
{
    // Its sided commits reach the shortcuts' health telemetry on the container's centre.
    auto recorder = std::make_shared<ShortcutsFlow::ShortcutsPageViewModel::Recorder>(
        ShortcutsKit::ShortcutRecorderPlatform::system(container.resolve(fdn::notificationCenterKey)));
    return std::make_unique<ShortcutsFlowIntegration>(makeShortcutsShortcutServiceAdapter(container),
                                                      container.resolve(currentUserObserverKey),
                                                      container.resolve(analyticsServiceKey), std::move(recorder));
}

} // namespace vorela
