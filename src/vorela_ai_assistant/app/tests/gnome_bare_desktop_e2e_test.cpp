// The real executable under headless GNOME Shell with its window places extension running (as
// after the login that follows its install) and GNOME's portal backend, whose remote desktop lends
// keys once the user allows it; every window minimised by a test extension of the test's own: a
// dictation then has no window to go to, so none is pasted (and no keys are asked for). The words are left on the
// clipboard, the pill says so and how to paste them, and its Restore clipboard gives the user's
// picture back byte for byte.

#include "dictation_desktop.h"
#include "gnome_remote_desktop_dialog.h"
#include "signed_up_user.h"
#include "wayland_desktop.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Platform/Clipboard/tests/clipboard_test_payload.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

const QString spoken = QStringLiteral("please call stella");
const QString transcript = QStringLiteral("Please call Stella.");
const QByteArray noShortcutsAdvice = "This Wayland desktop gives applications no global shortcuts";
const QString picture = QStringLiteral("image/png");

QByteArray userPicture()
{
    for (const auto& [type, bytes] : clipboard_test::payload()) {
        if (type == "image/png")
            return QByteArray::fromStdString(bytes);
    }
    return {};
}

// The session's clipboard as a program of its X server reads it (the shell bridges it to its
// Wayland clients, focused or not); nothing when nothing answers.
std::optional<QByteArray> clipboardHolds(const QString& type)
{
    QProcess read;
    read.start(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), type});
    if (!read.waitForFinished(5000) || read.exitCode() != 0)
        return std::nullopt;
    return read.readAllStandardOutput();
}

// xclip serves what it copied until another program takes the clipboard.
bool copyPicture(QProcess& owner, const QByteArray& bytes)
{
    owner.start(QStringLiteral("xclip"),
                {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 picture, QStringLiteral("-quiet")});
    if (!owner.waitForStarted(5000))
        return false;
    owner.write(bytes);
    owner.closeWriteChannel();
    return fdn::testing::eventually([&] { return clipboardHolds(picture) == bytes; }, 5s);
}

// Whether any window was minimised; the shell's error otherwise.
::testing::AssertionResult minimiseEveryWindow()
{
    const QDBusMessage minimise = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/com/vorela/test/WindowMover"),
        QStringLiteral("com.vorela.test.WindowMover"), QStringLiteral("MinimiseAll"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(minimise, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the test's extension minimised no window: "
                                         << reply.errorMessage().toStdString();
}

class GnomeBareDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inWaylandDesktop() && qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QStringLiteral("GNOME"))
            << "needs scripts/headless-desktop --gnome";
        // The program reads the shell's settings as a user's session does (its own folders are
        // the test's): the desktop's settings database serves both, and its extensions stay on.
        QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
        ASSERT_TRUE(QFile::link(qEnvironmentVariable("VORELA_DESKTOP_RUN") + QStringLiteral("/config/dconf"),
                                qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/dconf")));
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        const QString seatProblem = seat.startWithoutKeys();
        ASSERT_TRUE(seatProblem.isEmpty()) << seatProblem.toStdString();
        // Mutter gives a new window the focus only after some input from the user.
        ASSERT_TRUE(keys.start()) << "mutter's remote desktop gave no keys";
        const QString problem = readyToHear(microphone, spoken, speech.path(), utterance);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        standIn.setFinalText(transcript);
    }

    void TearDown() override { stopProcess(clipboardOwner); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = withoutSpeechService(applicationEnvironment(user));
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        return e;
    }

    // `vorela --action NAME`, as the key bound in GNOME's settings runs it: whether it succeeded.
    bool runAction(const QString& name) const
    {
        QProcess action;
        action.setProcessEnvironment(environment());
        action.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), name});
        return action.waitForFinished(20000) && action.exitStatus() == QProcess::NormalExit && action.exitCode() == 0;
    }

    UserFolders folders;
    SignedInUser user;
    WaylandSeat seat;
    MutterKeys keys;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<vorela::dictation_testing::TestUtterance> utterance;
    QProcess clipboardOwner;
    Application vorela;
};

TEST_F(GnomeBareDesktop, WithEveryWindowMinimisedTheTextIsCopiedAndTheUsersClipboardOneStepAway)
{
    ASSERT_TRUE(copyPicture(clipboardOwner, userPicture())) << "xclip did not take the clipboard";
    ASSERT_TRUE(vorela.start(environment()));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const QByteArray logs = vorela.ownLogs();
        return logs.contains("Delayed initialization completed") && logs.contains(noShortcutsAdvice);
        },
        30s))
        << vorela.output().toStdString();
    ASSERT_TRUE(fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Vorela")); }, 10s));
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_TRUE(accessibility.attach(vorela.processId(), 20s)) << accessibility.error().toStdString();
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
        << "the dictation target did not become active";
    // The shell enables its extensions a moment after it has shown.
    ::testing::AssertionResult minimised = ::testing::AssertionFailure();
    fdn::testing::eventually([&] { return bool(minimised = minimiseEveryWindow()); }, 10s);
    ASSERT_TRUE(minimised);
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        return !seat.frameShows(QStringLiteral("Dictation target"), true)
            && !seat.frameShows(QStringLiteral("Vorela"), true);
        },
        10s))
        << "a window kept the focus";

    ASSERT_TRUE(runAction(QStringLiteral("dictate-toggle")));
    settle(400ms);
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    ASSERT_TRUE(runAction(QStringLiteral("dictate-toggle")));

    // Where the program asks for keys after all, the user allows them, as one who wants the words.
    const QString text = QStringLiteral("text/plain;charset=utf-8");
    const auto copied = [&] { return clipboardHolds(text) == transcript.toUtf8(); };
    ASSERT_TRUE(fdn::testing::eventually([&] { return copied() || seat.frameShows(consentDialog); }, 20s))
        << clipboardHolds(text).value_or("(nothing)").toStdString() << vorela.ownLogs().toStdString();
    const bool keysAsked = seat.frameShows(consentDialog);
    if (keysAsked) {
        ASSERT_TRUE(answerRemoteInteraction(seat, keys, Consent::allowed));
    }
    EXPECT_FALSE(keysAsked) << "keys were asked for to paste into no window";
    EXPECT_TRUE(fdn::testing::eventually(copied, 10s))
        << "the clipboard holds " << clipboardHolds(text).value_or("(nothing)").toStdString() << "\n"
        << vorela.ownLogs().toStdString();
    ASSERT_NO_FATAL_FAILURE(
        pressRestoreOnTheCopiedNotice(accessibility, [&] { return vorela.ownLogs().toStdString(); }));
    EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardHolds(picture) == userPicture(); }, 5s))
        << "the user's picture did not come back";
    EXPECT_EQ(field.text(), QString()) << "the minimised field changed";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
    EXPECT_TRUE(storedDictations(qEnvironmentVariable("XDG_DATA_HOME"))
                    .join(u'\n')
                    .contains(QStringLiteral("succeeded|") + transcript));
}

} // namespace
