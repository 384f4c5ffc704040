#include "Composition/secure_input_registrations.h"

#include "Composition/shortcut_processor_registrations.h"

#include "Settings/current_user_observing_service.h"
#include "Banners/banner_service.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "ShortcutsKit/shortcuts_service.h"

#include "Foundation/actor.h"

namespace vorela {

namespace {

screenshot::QualifyingModifiers readQualifyingModifiers(fdn::ServiceContainer& container)
{
    const auto preferences = container.resolve(currentUserObserverKey)->preferencesInteractor();
    if (!preferences)
        return {};
    std::vector<ShortcutsKit::KeyComboPtr> combos;
    for (const auto& setting : preferences->playback()->shortcutSettings())
        combos.push_back(setting->value().keyCombo);
    return screenshot::qualifyingModifiersOf(combos);
}

} // namespace

QCoro::Task<screenshot::QualifyingModifiers> playbackQualifyingModifiers(fdn::ServiceContainer& container)
{
    auto read = [c = &container] { return readQualifyingModifiers(*c); };
    screenshot::QualifyingModifiers modifiers = co_await fdn::MainActor::isolated(std::move(read));
    co_return modifiers;
}

std::shared_ptr<screenshot::SecureInputHintCoordinator> makeSecureInputHintCoordinator(fdn::ServiceContainer& container)
{
    auto banners = container.resolve(bannerServiceKey);
    fdn::ServiceContainer* c = &container;
    screenshot::SecureInputHintCoordinator::Sources sources;
    sources.shortcutEvents = [c] { return c->resolve(shortcutsProcessorKey)->service()->events(); };
    sources.secureInputActiveSince = [c] {
        return c->resolve(shortcutsProcessorKey)->service()->secureInputActiveSince();
    };
    // Left empty: the shortcut service does not tell which process holds the keyboard, so the
    // banner speaks of an unknown holder.
    sources.holderProvider = {};
    sources.qualifyingModifiers = [c]() -> QCoro::Task<screenshot::QualifyingModifiers> {
        return playbackQualifyingModifiers(*c);
    };
    sources.isSecureInputLive = [c] { return c->resolve(shortcutsProcessorKey)->service()->isSecureInputActive(); };
    return std::make_shared<screenshot::SecureInputHintCoordinator>(std::move(banners), std::move(sources));
}

} // namespace vorela
