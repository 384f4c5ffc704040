#pragma once
// The grammar polishing announcement of each signed-in shell: its presenter over the main
// window's overlay and its trigger, armed when the shell starts unless onboarding finished in
// this launch, tried again whenever the main window comes up.

#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

#include <memory>

namespace vorela {

class MainShell;
struct MainShellAnnouncementHooks;

// Called once early in the launch: whether onboarding was finished before this launch, as
// `defaults` (the application's own settings) said then; not finished for a start an onboarding
// handed over to.
void rememberOnboardingStateAtLaunch(const fdn::UserDefaults& defaults, bool handedOverByOnboarding);

// Hooks for the shell's dependencies, bound to the shell once it exists.
struct MainShellAnnouncementHooks
{
    std::function<void()> started;
    std::function<void()> windowRevealed;
    std::function<void()> contentTearingDown;
    std::function<void(const std::shared_ptr<MainShell>&)> bind;
};
MainShellAnnouncementHooks makeAnnouncementHooks(fdn::ServiceContainer& container);

} // namespace vorela
