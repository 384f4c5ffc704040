#include "Updates/update_surfaces.h"

#include "update_test_doubles.h"

namespace vorela::updates {
namespace {

using Case = AutoUpdateStatus::Case;
using AppUI::AppUpdateAvailabilityState;

struct UpdateSurfacesTest : ::testing::Test, testing::ServiceFixture
{
    UpdateSurfacesTest() { service.start(); }
    AutoUpdateService service{dependencies()};
    UpdateAvailabilityViewModel viewModel{service};
    int windowShown = 0;
    UpdateAvailabilitySurfaceBridge bridge{viewModel, [this] { ++windowShown; }};
    void set(Case status, bool mandatory = false, std::optional<AutoUpdateFailureReason> reason = std::nullopt)
    {
        service.setUpdateStatus(
            {status, AutoUpdateInfo{QStringLiteral("1.2"), QStringLiteral("120"), mandatory}, reason});
    }
};

TEST_F(UpdateSurfacesTest, AMandatoryUpdateShowsTheModalAndBringsTheWindowForwardOncePerPhase)
{
    bridge.start();
    set(Case::available, true);
    auto snapshot = bridge.makeSurfaceSnapshot();
    EXPECT_EQ(snapshot.bannerState, std::nullopt);
    EXPECT_EQ(snapshot.modalState,
              AppUpdateAvailabilityState{AppUpdateAvailabilityState::Available{QStringLiteral("1.2")}});
    EXPECT_EQ(snapshot.requiredVersion, QStringLiteral("1.2"));
    EXPECT_EQ(windowShown, 1);
    set(Case::downloading, true);
    EXPECT_EQ(windowShown, 2);
    viewModel.dismiss(); // nothing for a mandatory update
    EXPECT_EQ(viewModel.dismissedState(), std::nullopt);
    service.setUpdateStatus(
        {Case::downloading, AutoUpdateInfo{QStringLiteral("1.2"), QStringLiteral("121"), true}, {}});
    EXPECT_EQ(windowShown, 2); // same phase
    set(Case::upToDate);
    EXPECT_EQ(bridge.lastEnforcedModalPhase(), std::nullopt);
    set(Case::available, true);
    EXPECT_EQ(windowShown, 3);
}

TEST_F(UpdateSurfacesTest, ADismissedBannerStaysAwayUntilTheStateChanges)
{
    bridge.start();
    int changes = 0;
    QObject::connect(&bridge, &HomeFlow::HomeUpdateAvailabilityProviding::bannerStateChanged, [&] { ++changes; });
    set(Case::available);
    EXPECT_EQ(bridge.bannerState(),
              AppUpdateAvailabilityState{AppUpdateAvailabilityState::Available{QStringLiteral("1.2")}});
    EXPECT_EQ(bridge.makeSurfaceSnapshot().modalState, std::nullopt);
    bridge.dismissBanner();
    EXPECT_EQ(bridge.bannerState(), std::nullopt);
    set(Case::downloading);
    EXPECT_EQ(bridge.bannerState(), AppUpdateAvailabilityState{AppUpdateAvailabilityState::Downloading{std::nullopt}});
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(windowShown, 0);
}

TEST_F(UpdateSurfacesTest, TheFailedPrimaryActionClearsTheDismissalAndStartsAgain)
{
    set(Case::failed, false, AutoUpdateFailureReason::abort);
    EXPECT_EQ(viewModel.state().failure, UpdateFailureKind::processing);
    bridge.dismissBanner();
    const int before = updater->backgroundChecks;
    bridge.performPrimaryAction();
    EXPECT_EQ(viewModel.dismissedState(), std::nullopt);
    EXPECT_EQ(updater->backgroundChecks, before + 1);
}

TEST_F(UpdateSurfacesTest, ActionTitlesFollowTheStatus)
{
    struct Row
    {
        Case status;
        const char* key;
    } rows[] = {
        {Case::available, "settings.update.installUpdate"},
        {Case::readyToRelaunch, "settings.update.restartToInstall"},
        {Case::failed, "settings.update.installUpdate"},
        {Case::skipped, "settings.general.checkForUpdates"},
        {Case::downloading, "settings.general.checkForUpdates"},
        {Case::unknown, "settings.general.checkForUpdates"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(actionTitleKey(updateActionKind({row.status})), QString::fromLatin1(row.key));
    // A skipped update shows nothing anywhere.
    set(Case::skipped);
    EXPECT_EQ(bridge.bannerState(), std::nullopt);
    EXPECT_EQ(bridge.makeSurfaceSnapshot().modalState, std::nullopt);
}

} // namespace
} // namespace vorela::updates
