#include "ReadAloud/browser_permission_service.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using Browser = BrowserPermissionService::Browser;

void expectNoBrowserInstalled(const BrowserPermissionService& service)
{
    EXPECT_EQ(service.chromeState(), BrowserPermissionState::notInstalled);
    EXPECT_EQ(service.edgeState(), BrowserPermissionState::notInstalled);
    EXPECT_EQ(service.safariState(), BrowserPermissionState::notInstalled);
}

TEST(BrowserPermissionServiceTest, ARefreshFindsNoBrowserToSetUpAndAnnouncesItOnce)
{
    const auto center = std::make_shared<fdn::NotificationCenter>();
    BrowserPermissionService service(center);
    expectNoBrowserInstalled(service);
    int posts = 0;
    const fdn::NotificationToken token = center->addObserver(QStringLiteral("browserPermissionStateDidChange"), nullptr,
                                                             [&posts](const fdn::Notification&) { ++posts; });

    fdn::testing::runTask(service.refreshState());

    EXPECT_EQ(posts, 1);
    expectNoBrowserInstalled(service);
}

TEST(BrowserPermissionServiceTest, EnablingNeverSucceedsAndChangesNoState)
{
    BrowserPermissionService service(std::make_shared<fdn::NotificationCenter>());
    for (const Browser browser : {Browser::chrome, Browser::edge, Browser::safari}) {
        EXPECT_FALSE(fdn::testing::runTask(service.enablePermission(browser))) << static_cast<int>(browser);
        expectNoBrowserInstalled(service);
    }
}

} // namespace
} // namespace vorela::readaloud
