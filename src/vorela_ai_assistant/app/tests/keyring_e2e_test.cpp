// The keyring a signed-in user's session is kept in, as the desktop leaves it at a later start:
// locked (an automatic login leaves it so until it is unlocked, or after a dismissed unlock
// prompt), its daemon gone (the bus starts another, locked), or unlocked without the secret. From
// the state the newcomer's walk leaves (signed up and onboarded by the program itself): a keyring
// that cannot be read now keeps the user signed in with their record, the tray and the main window
// say it is locked, and once it is unlocked the program reads the secret and goes on in the same
// run; only a keyring that answers that the secret is gone signs the user out. scripts/run's last
// line follows each of those states. A sign-up into a locked keyring and a reading asked for
// while it is locked say so at once, with Unlock Keyring, and go on once it is unlocked.

#include "newcomer_walk.h"

#include "OnlineServices/Identity/rest_identity_auth.h"
#include "Platform/Secrets/testing/desktop_keyring.h"
#include "StatusBar/tests/sni_host_probe.h"

#include "Foundation/bundle.h"
#include "Foundation/user_defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using namespace vorela::e2e;
using vorela::statusbar::testing::findLabel;
using vorela::statusbar::testing::LayoutItem;

namespace {

const QString lockedRow = QStringLiteral("Keyring Locked: Signed In, Waiting for It");
const QString lockedNotice = QStringLiteral("Your keyring is locked.");
const QByteArray lockedLine = "The keyring that keeps the sign-in is locked";
const QByteArray readAgainLine = "The keyring that keeps the sign-in can be read again";

class KeyringEndToEnd : public NewcomerWalk
{
protected:
    KeyringEndToEnd() : NewcomerWalk("keyring") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NewcomerWalk::SetUp());
        // The tray's host first: the toolkit picks the tray route once, at each start.
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    // The user's record as the program left it in its settings file, read afresh.
    std::optional<QJsonObject> keptRecord() const
    {
        QFile file(fdn::UserDefaults::suite(fdn::Bundle::identifier())->filePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonValue record = QJsonDocument::fromJson(file.readAll())[Platform::RestIdentityAuth::signedInUserKey];
        return record.isObject() ? std::optional(record.toObject()) : std::nullopt;
    }

    void quit()
    {
        ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
        ASSERT_TRUE(vorela.waitForFinished(20000));
        host.forgetItem();
    }

    // The tray menu of this start, read again until `present` says of the row `label`.
    bool trayShows(const QString& label, bool present)
    {
        if (!host.waitForItem(30s))
            return false;
        return fdn::testing::waitUntil(
            [&] {
            const LayoutItem root = host.openMenu(host.menuPath());
            return (findLabel(root, label) != nullptr) == present;
            },
            30s);
    }

    // What scripts/run's last line tells this user to do next.
    static std::string nextStep()
    {
        QProcess step;
        step.start(QStringLiteral(VORELA_SOURCE_DIR "/scripts/next-step"), {});
        step.waitForFinished(10000);
        return QString::fromUtf8(step.readAllStandardOutput()).trimmed().toStdString();
    }

    // Whether a text of the screen beginning with `opening` shows within `limit`.
    bool shownWithin(const QString& opening, std::chrono::milliseconds limit)
    {
        return fdn::testing::eventually([&] { return showsText(opening, 500ms); }, limit);
    }

    bool loggedSoon(const QByteArray& line, std::chrono::milliseconds timeout = 40s)
    {
        return fdn::testing::eventually([&] { return ownLogs().contains(line); }, timeout);
    }

    // A start whose keyring cannot be read: signed in all the same, said where the user looks;
    // unlocked, the same run reads the secret and goes on.
    void expectKeptUntilUnlocked(const QString& uid)
    {
        ASSERT_NO_FATAL_FAILURE(launchWith());
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            const QByteArray logs = ownLogs();
            return logs.contains(lockedLine) || logs.contains("SESSION_SECRET_MISSING");
            },
            40s))
            << ownLogs().toStdString();
        EXPECT_FALSE(ownLogs().contains("SESSION_SECRET_MISSING")) << "signed out for a keyring it could not read";
        const std::optional<QJsonObject> record = keptRecord();
        ASSERT_TRUE(record) << "the user's record was removed";
        EXPECT_EQ(record->value(QStringLiteral("uid")).toString(), uid);
        EXPECT_TRUE(trayShows(lockedRow, true)) << "the tray does not say the keyring is locked";
        EXPECT_TRUE(showsText(lockedNotice, 30s))
            << "the main window does not say the keyring is locked; found:\n"
            << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        EXPECT_FALSE(ownLogs().contains("Onboarding: window shown")) << "signed out";
        // Both ask the desktop for its unlock prompt (the headless desktop has no prompter: it is
        // dismissed at once), as a screen reader's Press and a click do.
        EXPECT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Unlock Keyring")));
        EXPECT_TRUE(host.clickWhenEnabled(QStringLiteral("Unlock Keyring…")));

        ASSERT_TRUE(keyring.unlock());
        EXPECT_TRUE(loggedSoon(readAgainLine, 20s)) << ownLogs().toStdString();
        EXPECT_TRUE(trayShows(lockedRow, false)) << "the tray still says the keyring is locked";
        EXPECT_TRUE(fdn::testing::eventually([&] { return !showsText(lockedNotice); }, 15s))
            << "the main window still says the keyring is locked";
        EXPECT_FALSE(ownLogs().contains("SESSION_SECRET_MISSING"));
        EXPECT_FALSE(ownLogs().contains("Onboarding: window shown"));
        ASSERT_NO_FATAL_FAILURE(quit());
    }

    // The program's window that shows a text beginning with `opening`.
    std::optional<AccessibleRef> windowShowing(const QString& opening)
    {
        const auto windows = fdn::testing::runTask(client->children(application), {10s});
        for (const AccessibleRef& window : windows.value_or(QList<AccessibleRef>{})) {
            for (const uint role : {labelRole, staticRole}) {
                if (fdn::testing::runTask(client->waitForNamedPrefix(window, role, opening, 200ms), {10s}))
                    return window;
            }
        }
        return std::nullopt;
    }

    vorela::statusbar::testing::SniHostProbe host;
    Platform::testing::DesktopKeyring keyring;
};

TEST_F(KeyringEndToEnd, ALockedOrRestartedKeyringKeepsTheUserSignedInAndOnlyAMissingSecretSignsOut)
{
    EXPECT_EQ(nextStep(), "sign up with any e-mail and password");
    ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding());
    ASSERT_NO_FATAL_FAILURE(quit());
    const std::optional<QJsonObject> walked = keptRecord();
    ASSERT_TRUE(walked) << "the walk left no signed-in user";
    const QString uid = walked->value(QStringLiteral("uid")).toString();
    EXPECT_EQ(nextStep(),
              "you are signed in: select text in any application and press Left Alt+A to hear it, or "
              "hold Right Ctrl in a text field and speak to dictate (the Shortcuts page shows your keys)");

    {
        SCOPED_TRACE("the login collection locked");
        ASSERT_TRUE(keyring.lock());
        ASSERT_NO_FATAL_FAILURE(expectKeptUntilUnlocked(uid));
    }
    {
        // The bus starts another daemon at the program's first call, which keeps the login
        // collection locked: nothing may ask the keyring anything before the start.
        SCOPED_TRACE("the keyring's daemon gone");
        ASSERT_TRUE(keyring.stopDaemon());
        ASSERT_NO_FATAL_FAILURE(expectKeptUntilUnlocked(uid));
    }
    {
        SCOPED_TRACE("the secret gone from an unlocked keyring");
        ASSERT_EQ(keyring.isLocked(), false);
        ASSERT_EQ(QProcess::execute(QStringLiteral("secret-tool"),
                                    {QStringLiteral("clear"), QStringLiteral("service"),
                                     QStringLiteral("com.vorela.ai-assistant.identity")}),
                  0);
        ASSERT_NO_FATAL_FAILURE(launchWith());
        EXPECT_TRUE(loggedSoon("SESSION_SECRET_MISSING")) << ownLogs().toStdString();
        EXPECT_TRUE(find(headingRole, QStringLiteral("Welcome to Vorela"), 40s)) << "still signed in";
        EXPECT_FALSE(ownLogs().contains(lockedLine));
        EXPECT_FALSE(keptRecord()) << "the signed-out user's record stayed";
        EXPECT_EQ(nextStep(), "sign in with the e-mail and password you signed up with");
    }
}

// A newcomer whose keyring is locked (an automatic login leaves it so) signs up: the sign-in
// screen says at once that the keyring is locked, with the way to unlock it, and once it is
// unlocked the same sign-up goes on to the next screen, the session kept in the keyring.
TEST_F(KeyringEndToEnd, ASignUpIntoALockedKeyringSaysSoAtOnceAndGoesOnOnceItIsUnlocked)
{
    const QString waitsNotice = QStringLiteral("Your keyring is locked. Unlock it, and signing in goes on.");
    ASSERT_TRUE(keyring.lock());
    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    ASSERT_NO_FATAL_FAILURE(chooseBothUses());
    ASSERT_NO_FATAL_FAILURE(submitTheEmailForm(password));
    // The sign-in waits two minutes for the unlock: the notice comes long before that.
    ASSERT_TRUE(shownWithin(waitsNotice, 30s))
        << "the sign-in screen does not say the keyring is locked; found:\n"
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    EXPECT_FALSE(showsText(QStringLiteral("Sign-in failed")));
    // The headless desktop has no prompter: the desktop's prompt is dismissed at once.
    EXPECT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Unlock Keyring")));
    ASSERT_TRUE(keyring.unlock());
    EXPECT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app"), 30s))
        << "the sign-up did not go on after the unlock; found:\n"
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    EXPECT_FALSE(showsText(waitsNotice));
    QProcess lookup;
    lookup.start(
        QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("com.vorela.ai-assistant.identity")});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_EQ(lookup.exitCode(), 0) << "the session is not kept in the keyring";
    EXPECT_FALSE(lookup.readAllStandardOutput().isEmpty()) << "the session is not kept in the keyring";
    ASSERT_NO_FATAL_FAILURE(quit());
}

// A reading asked for at a later start while the keyring is locked (the cloud voice has no token
// to read with): the banner says the keyring is locked, with Unlock Keyring, not that the
// connection failed, and the selection is heard once the keyring is unlocked.
TEST_F(KeyringEndToEnd, AReadingWithTheKeyringLockedSaysSoAndIsHeardOnceItIsUnlocked)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding());
    ASSERT_NO_FATAL_FAILURE(quit());
    const QString sentence = QStringLiteral("Local stand-ins read this sentence aloud.");
    GtkTarget reading;
    ASSERT_TRUE(reading.start(sentence, 0, int(sentence.size())));
    ASSERT_TRUE(keyring.lock());
    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_TRUE(loggedSoon(lockedLine)) << ownLogs().toStdString();
    ASSERT_TRUE(shownWithin(lockedNotice, 30s)) << "the main window is not up";
    ASSERT_TRUE(focusWindow(reading.window()));
    Keyboard keyboard;
    const Monitor::Clock::time_point pressed = keyboard.tapWithAlt(Shortcut::read);
    EXPECT_TRUE(shownWithin(QStringLiteral("Reading aloud needs the sign-in your keyring keeps."), 20s))
        << "the banner does not say the keyring is locked; found:\n"
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    EXPECT_FALSE(showsText(QStringLiteral("We couldn't reach a voice")));
    // The banner leaves the main window's own Unlock Keyring in sight.
    const std::optional<AccessibleRef> banner = windowShowing(QStringLiteral("Reading aloud needs the sign-in"));
    const std::optional<AccessibleRef> mainWindow = windowShowing(lockedNotice);
    ASSERT_TRUE(banner && mainWindow) << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    const std::optional<AccessibleRef> mainUnlock = fdn::testing::runTask(
        client->waitForNamed(*mainWindow, pushButtonRole, QStringLiteral("Unlock Keyring"), 5s), {15s});
    ASSERT_TRUE(mainUnlock) << "the main window has no Unlock Keyring";
    const std::optional<QRect> bannerFrame = fdn::testing::runTask(client->extents(*banner));
    const std::optional<QRect> unlockFrame = fdn::testing::runTask(client->extents(*mainUnlock));
    ASSERT_TRUE(bannerFrame && unlockFrame && !unlockFrame->isEmpty());
    EXPECT_FALSE(bannerFrame->intersects(*unlockFrame))
        << "the banner at " << bannerFrame->x() << "," << bannerFrame->y() << " " << bannerFrame->width() << "x"
        << bannerFrame->height() << " covers Unlock Keyring at " << unlockFrame->x() << "," << unlockFrame->y() << " "
        << unlockFrame->width() << "x" << unlockFrame->height();
    EXPECT_FALSE(monitor.waitForSound(pressed, 2s)) << "read without the keyring";
    ASSERT_TRUE(keyring.unlock());
    const Monitor::Clock::time_point unlocked = Monitor::Clock::now();
    EXPECT_TRUE(monitor.waitForSound(unlocked, 20s)) << "the selection was not heard once the keyring was unlocked\n"
                                                     << ownLogs().toStdString();
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
