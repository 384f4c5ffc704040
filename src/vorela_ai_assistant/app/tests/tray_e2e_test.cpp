// The real executable's tray item, as a desktop's host sees it: a user signed in at the identity
// stand-in, the test watcher started first (the toolkit picks the tray route once, at start), the
// item found on the session bus, its icon and tooltip read, and quit clicked in its menu.

#include "e2e_support.h"

#include "StatusBar/tests/sni_host_probe.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vorela::statusbar::testing::findLabel;
using vorela::statusbar::testing::LayoutItem;

TEST(TrayEndToEnd, TheItemShowsTheLogoAndItsMenuQuitsCleanly)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));

    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));

    ASSERT_TRUE(host.waitForItem(30s));
    EXPECT_EQ(host.toolTipTitle(), QStringLiteral("Vorela"));
    const auto icons = host.iconPixmaps();
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front().width, icons.front().height);

    const QString menuPath = host.menuPath();
    ASSERT_FALSE(menuPath.isEmpty());
    // The signed-in session is read shortly after start: the menu follows it.
    LayoutItem root;
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        root = host.openMenu(menuPath);
        return findLabel(root, QStringLiteral("Open Vorela")) != nullptr;
        },
        20s));
    const LayoutItem* quit = findLabel(root, QStringLiteral("Quit Vorela"));
    ASSERT_TRUE(quit);
    host.click(menuPath, quit->id);

    EXPECT_TRUE(fdn::testing::waitUntil([&] { return vorela.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vorela.exitCode(), 0);
    EXPECT_TRUE(vorela::e2e::logged(QStringLiteral("Termination completed")));
}
