// The real executable's Log out, and the same user signing in again: the tray's Log Out brings the
// sign-in window, one sign-in by e-mail (the form filled over the accessibility bus and the
// keyboard, as a person fills it) brings the main window back in the user's own storage, and a
// user who finished onboarding before does not walk it again.

#include "accessible_vorela.h"

#include "Settings/user_defaults_store.h"

#include "Foundation/testing/window_manager.h"
#include "Foundation/user_defaults.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vorela::e2e {
namespace {

class LogOutEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(windowManager.start());
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    static bool xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(15000) && tool.exitCode() == 0;
    }

    SignedInUser user;
    fdn::testing::WindowManager windowManager;
    statusbar::testing::SniHostProbe host;
};

TEST_F(LogOutEndToEnd, OneSignInAfterLogOutBringsTheSameUserBackWithoutOnboarding)
{
    // What a finished onboarding leaves in the user's own settings.
    const std::shared_ptr<fdn::UserDefaults> own = fdn::UserDefaults::suite(*UserDefaultsStore::suiteName(user.uid()));
    own->set(QStringLiteral("onboarding.fullFlowCompleted"), true);
    ASSERT_TRUE(own->synchronize());

    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    const qint64 pid = vorela.processId();
    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(logsOfRun(pid)); }, 40s))
        << logsOfRun(pid).toStdString();
    // The launch was signed in: the one sign-in window of the run is the log out's, and what
    // follows it in the log is what the sign-in did.
    const QByteArray signInShown = "Onboarding: window shown";
    const auto sinceSignInShown = [&] {
        const QByteArray logs = logsOfRun(pid);
        const qsizetype shown = logs.lastIndexOf(signInShown);
        return shown < 0 ? QByteArray() : logs.mid(shown);
    };
    ASSERT_FALSE(logsOfRun(pid).contains(signInShown));
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Log Out")));
    ASSERT_TRUE(fdn::testing::eventually([&] { return !sinceSignInShown().isEmpty(); }, 30s))
        << "no sign-in after the log out";

    // The sign-in screen comes first, not the uses the full onboarding asks about; then the
    // e-mail form: the address through the bus, the password typed after it (the bus shows only
    // its bullets).
    const std::optional<a11y::AccessibleNode> byEmail = vorela.node(button, QStringLiteral("Continue with Email"));
    ASSERT_TRUE(byEmail) << "no sign-in screen after the log out";
    EXPECT_FALSE(a11y::find(vorela.waitFor({{button, QStringLiteral("Continue with Email")}}), button,
                            QStringLiteral("Type with your voice, not selected")))
        << "the uses picker came back";
    ASSERT_TRUE(vorela.press(*byEmail));
    const std::optional<a11y::AccessibleNode> address = vorela.node(QStringLiteral("text"), QStringLiteral("Email"));
    ASSERT_TRUE(address);
    ASSERT_TRUE(vorela.insertText(*address, 0, QStringLiteral("e2e@example.com")));
    ASSERT_TRUE(vorela.click(QStringLiteral("text"), QStringLiteral("Email")));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("correct horse")}));
    const std::optional<a11y::AccessibleNode> proceed = vorela.node(button, QStringLiteral("Continue"));
    ASSERT_TRUE(proceed);
    ASSERT_TRUE(vorela.press(*proceed));

    // Back in the main window, in the user's own storage, with no second sign-in and no walk.
    const bool back = fdn::testing::eventually(
        [&] { return sinceSignInShown().contains("Main window: first frame shown"); }, 30s);
    const QByteArray after = sinceSignInShown();
    EXPECT_TRUE(back) << after.toStdString();
    EXPECT_TRUE(after.contains("auth.sign_in.completed"));
    EXPECT_TRUE(after.contains(QByteArray(QByteArray("Created settings accessor for user ") + user.uid().toUtf8())));
    EXPECT_FALSE(after.contains("Onboarding: checkpoint")) << "onboarding began again";
    EXPECT_EQ(logsOfRun(pid).count(signInShown), 1);
    EXPECT_TRUE(vorela.quit());
}

} // namespace
} // namespace vorela::e2e
