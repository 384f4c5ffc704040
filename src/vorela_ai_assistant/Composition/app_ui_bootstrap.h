#pragma once

// Fills the shared UI's container with the application's adapters, each made anew at every
// resolution over the service container's shared services, and creates the voice catalogue
// store so that it exists from launch on. Also the locale of the user's first preferred language.

#include "AppUI/dock_reveal.h"
#include "AppUI/panel_form.h"
#include "AppUI/voice_avatar_cache.h"

#include "VRLDesignKit/appearance.h"

#include "Foundation/container.h"

#include <QString>

#include <memory>

namespace VRLDesignKit {

// The appearance the process's windows follow, as a container entry: `registerSystemAppearance`
// gives the system one; a container without it has one that follows nothing.
inline const fdn::Key<Appearance> appearanceKey{QStringLiteral("appearance"), fdn::Lifetime::shared,
                                                fdn::ThreadRule::main,
                                                [](fdn::ServiceContainer&) { return std::make_shared<Appearance>(); }};

} // namespace VRLDesignKit

namespace AppUI {
class UIContainer;
}
namespace vms {
class Locale;
}

namespace vorela::readaloud {
class BrowserPermissionService;
}

namespace vorela {

// The process's Dock tracking, shared by the pill and the mini player.
inline const fdn::Key<AppUI::DockReveal> dockRevealKey{
    QStringLiteral("dockReveal"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::shared_ptr<AppUI::DockReveal>(AppUI::DockReveal::makeSystem()); }};

// The voices' pictures over the network, kept for the process.
inline const fdn::Key<AppUI::VoiceAvatarCache> voiceAvatarCacheKey{
    QStringLiteral("voiceAvatarCache"), fdn::Lifetime::shared, fdn::ThreadRule::main, [](fdn::ServiceContainer&) {
        return std::make_shared<AppUI::VoiceAvatarCache>(AppUI::VoiceAvatarCache::defaultDownloader());
    }};

namespace UIContainerBootstrap {

// Once, on the main thread, before the first UI entry is resolved.
void registerAdapters(fdn::ServiceContainer& services, AppUI::UIContainer& ui);

} // namespace UIContainerBootstrap

// The process's one appearance under `appearanceKey`: the palette's and the desktop's, made at
// first resolve and owned by the application, as a panel's engine may outlive the container.
void registerSystemAppearance(fdn::ServiceContainer& services);

// What the process's floating panels are made with (main thread): the compositing watch and window
// shaper on Qt's display, the appearance of `services`, and the one QML engine every panel is built
// in (the player, its subtitles and tips, the pill with its cards and toasts, banners, the polish
// panels, the dictation guide and the accessibility helper's card). Made at the first call, as the
// launch makes the panels' owners: an engine made later, for a reading's player, waited for its
// loader thread, which may never start (out of processes). The watch and shaper are never
// destroyed, as a panel may outlive every owner they could have; the engine goes with the
// application object, after every panel.
AppUI::PanelForm::Services processPanelForms(fdn::ServiceContainer& services);

// The first preferred language of the system, "en_US" without one; fixed on first use.
const vms::Locale& preferredLanguageLocale();

} // namespace vorela
