#include "Composition/shortcut_processor_registrations.h"

#include "Composition/read_aloud_registrations.h"
#include "Composition/shortcut_registrations.h"

#include "Shortcuts/playback_shortcut_handler.h"
#include "Shortcuts/shortcut_dispatch_keys.h"
#include "Shortcuts/shortcut_handlers_chain_factory.h"

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcuts_service.h"

namespace vorela {

std::shared_ptr<ShortcutsProcessor> makeShortcutsProcessor(fdn::ServiceContainer& container)
{
    // The application handler drives the main shell, which nothing registers yet: a matching key
    // would stop the process on its missing recipe. It joins the chain with that recipe.
    auto chainFactory = std::make_shared<ShortcutHandlersChainFactory>(
        container,
        std::vector<ShortcutDomain>{ShortcutDomain::dictation, ShortcutDomain::playback, ShortcutDomain::screenshot});
    auto logWriter = container.resolve(shortcutLogWriterKey);
    const ShortcutsKit::GestureThresholds thresholds{0.3, 0.4};
    auto service = container.resolve(shortcutsServiceFactoryKey)->make(logWriter, thresholds);
    // The shortcut recorder reports into the same file as the dispatch.
    ShortcutsKit::ShortcutRecorderDiagnostics::setSink(logWriter);
    return std::make_shared<ShortcutsProcessor>(std::move(chainFactory), std::move(service), container);
}

void registerShortcutProcessorServices(fdn::ServiceContainer& container)
{
    // Both keys name the one read-aloud interactor; the playback handler's carries no recipe.
    container.replace(shortcutPlaybackInteractorKey,
                      fdn::Recipe<readaloud::HeadlessInteracting>(makePlaybackInteractor));
}

} // namespace vorela
