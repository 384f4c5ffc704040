#pragma once
// The updates: "autoUpdateService" over the update framework and this build's feed and key,
// "updateAvailabilityViewModel" and "updateAvailabilitySurfaceBridge", and the tray's, the
// settings page's and Home's views of them.

#include "Updates/update_surfaces.h"

#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

#include <QStringList>

namespace vorela {

namespace statusbar {
class AutoUpdateService;
}
namespace settings_pages {
class AutoUpdateServicing;
}

std::shared_ptr<updates::AutoUpdateService> makeAutoUpdateService(fdn::ServiceContainer& container);
std::shared_ptr<updates::UpdateAvailabilityViewModel> makeUpdateAvailabilityViewModel(fdn::ServiceContainer& container);
std::shared_ptr<updates::UpdateAvailabilitySurfaceBridge> makeUpdateAvailabilitySurfaceBridge(
    fdn::ServiceContainer& container);

inline const fdn::Key<updates::AutoUpdateService> autoUpdateServiceKey{
    QStringLiteral("autoUpdateService"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeAutoUpdateService};
inline const fdn::Key<updates::UpdateAvailabilityViewModel> updateAvailabilityViewModelKey{
    QStringLiteral("updateAvailabilityViewModel"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeUpdateAvailabilityViewModel};
inline const fdn::Key<updates::UpdateAvailabilitySurfaceBridge> updateAvailabilitySurfaceBridgeKey{
    QStringLiteral("updateAvailabilitySurfaceBridge"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeUpdateAvailabilitySurfaceBridge};

// "--disable-auto-update": no updater and no surfaces are started.
inline const QString disableAutoUpdateArgument = QStringLiteral("--disable-auto-update");

// This build's feed and key: the build configuration's "UPDATE_FEED_URL" and "UPDATE_PUBLIC_KEY"
// (base64 of the raw Ed25519 key); the running program; the relaunch through `current`; the
// skipped build kept in `defaults`.
Platform::Updates::UpdaterConfiguration updaterConfiguration(std::shared_ptr<fdn::UserDefaults> defaults);

std::shared_ptr<statusbar::AutoUpdateService> makeStatusBarUpdater(fdn::ServiceContainer& container);
std::shared_ptr<settings_pages::AutoUpdateServicing> makeSettingsUpdater(fdn::ServiceContainer& container);
// Unless `arguments` hold "--disable-auto-update": starts the service, then the surfaces, and
// puts the update-required modal over the main window's content.
void startAutoUpdates(fdn::ServiceContainer& container, const QStringList& arguments);
// As the application quits: a staged update becomes the current build.
void installStagedUpdateOnQuit(fdn::ServiceContainer& container);

} // namespace vorela
