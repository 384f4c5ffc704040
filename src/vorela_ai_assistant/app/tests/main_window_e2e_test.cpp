// The real executable's main window in a headless desktop: a signed-in user's launch shows it,
// and a second launch brings it forward. A binary of its own: the identity stand-in serves one
// signed-in user per process.

#include "e2e_support.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using vorela::e2e::logged;
using vorela::e2e::loggedMessages;

// A signed-in user's launch opens the main window; a second launch hands over to the first,
// which brings its window forward, and ends itself.
TEST(MainWindowEndToEnd, ASignedInLaunchShowsTheMainWindowAndASecondLaunchBringsItForward)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";

    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());

    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));
    const fdn::testing::Guard guard{std::chrono::seconds(30), false};
    fdn::testing::detail::pumpUntil(
        [&] {
        return vorela.state() == QProcess::NotRunning || logged(QStringLiteral("showWindow: creating main window"));
        },
        guard);
    ASSERT_EQ(vorela.state(), QProcess::Running);
    // The window manager's view: a window named after the application.
    fdn::testing::detail::pumpUntil(
        [] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Vorela$")});
        search.waitForFinished(3000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
        },
        guard);

    QProcess second;
    ASSERT_TRUE(vorela::e2e::startSignedIn(second, user, QStringLiteral(VORELA_EXECUTABLE)));
    fdn::testing::detail::pumpUntil([&] { return second.state() == QProcess::NotRunning; }, guard);
    fdn::testing::detail::pumpUntil(
        [&] { return logged(QStringLiteral("showWindow: revealing existing window (wasVisible: true)")); }, guard);
    EXPECT_TRUE(logged(QStringLiteral("Reopen: received (hasVisibleWindows: true)")));
    EXPECT_TRUE(logged(QStringLiteral("Reopen: showing main window")));
    EXPECT_EQ(loggedMessages().filter(QStringLiteral("showWindow: creating main window")).size(), 1);

    ASSERT_TRUE(vorela::e2e::signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    fdn::testing::detail::pumpUntil([&] { return vorela.state() == QProcess::NotRunning; }, guard);
    EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vorela.exitCode(), 0);
}
