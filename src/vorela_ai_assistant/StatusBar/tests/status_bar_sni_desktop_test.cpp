// The tray item as a desktop's host sees it: the test watcher in a process of its own, the item
// and its exported menu read and clicked over the session bus.
#include "StatusBar/status_bar_controller.h"
#include "sni_host_probe.h"
#include "status_bar_fakes.h"

#include <gtest/gtest.h>

namespace vorela::statusbar {
namespace {

using testing::World;
using namespace std::chrono_literals;

TEST(StatusBarSniTest, TheHostReadsTheItemAndClicksItsRebuiltMenu)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "needs scripts/headless-desktop";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs scripts/headless-desktop";
    testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));

    World world;
    world.speedInMenuBar = true;
    world.rate = 1.5f;
    StatusBarController controller(StatusBarController::Dependencies{world.services(), {}});
    ASSERT_TRUE(host.waitForItem(10s));

    EXPECT_FALSE(host.itemProperty(QStringLiteral("ItemIsMenu")).toBool());
    EXPECT_EQ(host.toolTipTitle(), statusItemToolTip(controller.model().services()));
    const std::vector<testing::IconPixmap> icons = host.iconPixmaps();
    ASSERT_FALSE(icons.empty());
    for (const testing::IconPixmap& icon : icons) {
        EXPECT_EQ(icon.width, icon.height);
        EXPECT_EQ(icon.argb.size(), icon.width * icon.height * 4);
    }

    const QString menuPath = host.menuPath();
    ASSERT_FALSE(menuPath.isEmpty());
    // What a host reads ahead is the whole menu already, so its first opening is not empty.
    const testing::LayoutItem ahead = host.layout(menuPath);
    EXPECT_TRUE(testing::findLabel(ahead, QStringLiteral("menuBar.openVorela")));
    EXPECT_TRUE(testing::findLabel(ahead, QStringLiteral("common.quit")));
    testing::LayoutItem root = host.openMenu(menuPath);
    const testing::LayoutItem* open = testing::findLabel(root, QStringLiteral("menuBar.openVorela"));
    ASSERT_TRUE(open);
    const testing::LayoutItem* header = testing::findLabel(root, QStringLiteral("MENUBAR.LISTEN"));
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->enabled());
    host.click(menuPath, open->id);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return world.calls.contains(QStringLiteral("showMainWindow")); }, 5s));

    // Signed out, the next opening offers sign-in; quit reaches the application.
    controller.model().setAuthenticated(false);
    root = host.openMenu(menuPath);
    EXPECT_TRUE(testing::findLabel(root, QStringLiteral("common.signIn")));
    EXPECT_FALSE(testing::findLabel(root, QStringLiteral("menuBar.openVorela")));
    const testing::LayoutItem* quit = testing::findLabel(root, QStringLiteral("common.quit"));
    ASSERT_TRUE(quit);
    host.click(menuPath, quit->id);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return world.calls.contains(QStringLiteral("quit")); }, 5s));
}

} // namespace
} // namespace vorela::statusbar
