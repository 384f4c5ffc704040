// A signed-in user's dictations with the real executable on a Wayland desktop (KDE and sway with
// no X display at all; GNOME with its Xwayland, as its sessions have it): one program each, the
// same source, the key held on KDE and the `vorela --action dictate-toggle` command elsewhere. A
// browser's textarea gets the words once; a window whose field takes no text, and on GNOME a
// desktop with every window minimised before the program's window places extension runs, leave
// them on the clipboard with the user's one step away; a data folder full from the start still
// gets them typed and the pill says where they wait (on GNOME without its X display, desktop
// notifications say it, and a click on their Restore clipboard gives the user's clipboard back); a quiet minute is
// typed whole; and a key pressed by mistake before the dictation ends (KDE, GNOME) loses nothing of the user's text.

#include "dictation_desktop.h"
#include "wayland_desktop.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "DatabaseKit/database_configuration.h"
#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Dictation/Recognition/OnDeviceSTT/tests/on_device_stt_test_support.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

namespace a11y = Platform::Accessibility::testing;
namespace sr = Platform::SpeechRecognition;
using vorela::on_device_testing::matchedWords;
using vorela::on_device_testing::wordsOf;

const QString spoken = QStringLiteral("please call stella");
const QString transcript = QStringLiteral("Please call Stella.");
const QString copiedNotice = QStringLiteral("Copied: paste it with Ctrl+V");
const QString notGivenBackNotice = QStringLiteral(
    "Your clipboard could not be given back: it still holds the dictation's words, which are also in Home.");
const QString diskFullNotice = QStringLiteral(
    "Typed. The disk is full, so this dictation goes into your history once there is room.");
const QByteArray noShortcutsAdvice = "This Wayland desktop gives applications no global shortcuts";

// The desktop each program is built for (VORELA_CASES_DESKTOP): its own cases only.
enum class Desk { kde = 1, sway = 2, gnome = 3 };

constexpr Desk desk()
{
    return Desk(VORELA_CASES_DESKTOP);
}

bool onThisDesktop()
{
    const QByteArray name = qgetenv("XDG_CURRENT_DESKTOP");
    switch (desk()) {
    case Desk::kde:
        return name == "KDE";
    case Desk::sway:
        return name == "sway";
    case Desk::gnome:
        return name == "GNOME";
    }
    return false;
}

QByteArray userPicture()
{
    for (const auto& [type, bytes] : clipboard_test::payload()) {
        if (type == "image/png")
            return QByteArray::fromStdString(bytes);
    }
    return {};
}

// The clipboard as another program of the session reads it: through data-control on KDE and sway,
// through the shell's X server on GNOME (which bridges it to its Wayland clients).
QByteArray clipboardHolds(const QString& type)
{
    QProcess paste;
    if (desk() == Desk::gnome)
        paste.start(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), type});
    else
        paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    paste.waitForFinished(5000);
    return paste.exitCode() == 0 ? paste.readAllStandardOutput() : QByteArray();
}

// Chromium on the desktop's own Wayland platform, on a page whose focused textarea logs each
// change as a console line "text <contents>".
class WaylandChromiumTextArea final : public WatchedField
{
public:
    explicit WaylandChromiumTextArea(WaylandSeat& seat) : m_seat(seat) {}

    bool start()
    {
        const std::optional<QString> page = m_browser.writePage(
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Dictation page</title></head><body>"
            "<textarea id=\"t\" rows=\"4\" cols=\"60\" autofocus></textarea><script>"
            "const t = document.getElementById('t'); t.focus(); let last = t.value;"
            " setInterval(() => { if (t.value !== last) { last = t.value; console.log('text ' + last); } }, 5);"
            "</script></body></html>");
        m_browser.process().setReadChannel(QProcess::StandardError);
        return page
            && m_browser.start(*page, Platform::Accessibility::testing::BrowserLauncher::Messages::kept,
                               {QStringLiteral("--ozone-platform=wayland"), QStringLiteral("--enable-logging=stderr"),
                                QStringLiteral("--v=0")})
            && fdn::testing::eventually([&] { return m_seat.frameShows(window(), true); }, 30s);
    }

    QString window() const override { return QStringLiteral("Dictation page - Chromium"); }

private:
    QStringList readReports() override
    {
        QStringList texts;
        for (const QString& message : m_browser.consoleMessages()) {
            if (message.startsWith(QStringLiteral("text ")))
                texts << message.mid(5);
        }
        return texts;
    }

    WaylandSeat& m_seat;
    Platform::Accessibility::testing::ChromiumLauncher m_browser;
};

#if VORELA_CASES_DESKTOP == 3
// The desktop notifications the session's programs send, as the bus carries their Notify calls.
class NotifyWatch
{
public:
    ~NotifyWatch() { stopProcess(m_monitor); }
    bool start()
    {
        m_monitor.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"), QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
        return m_monitor.waitForStarted(5000);
    }
    // Whether a notification saying `text` was sent within `within`.
    bool said(const QByteArray& text, std::chrono::milliseconds within = 20s)
    {
        return fdn::testing::eventually(
            [&] {
            m_seen += m_monitor.readAllStandardOutput();
            return m_seen.contains(text);
            },
            within);
    }
    const QByteArray& seen() const { return m_seen; }

private:
    QProcess m_monitor;
    QByteArray m_seen;
};

// The buttons of the notifications GNOME Shell holds, and a user's click on one of them, through
// the test's own shell extension.
QDBusMessage callNotificationClicker(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                       QStringLiteral("/com/vorela/test/NotificationClicker"),
                                                       QStringLiteral("com.vorela.test.NotificationClicker"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

QStringList shellNotificationButtons()
{
    const QDBusMessage reply = callNotificationClicker(QStringLiteral("Buttons"));
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toStringList() : QStringList();
}

bool clickShellNotificationButton(const QString& label)
{
    const QDBusMessage reply = callNotificationClicker(QStringLiteral("Click"), {label});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}
#endif

class WaylandDictationCases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland, --sway or --gnome";
        ASSERT_TRUE(onThisDesktop()) << "the program's cases are for another desktop";
        // On GNOME the program reads the shell's settings as a user's session does (its own folders
        // are the test's): the desktop's settings database serves both.
        if (desk() == Desk::gnome) {
            QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
            ASSERT_TRUE(QFile::link(qEnvironmentVariable("VORELA_DESKTOP_RUN") + QStringLiteral("/config/dconf"),
                                    qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/dconf")));
        }
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(a11y::setAccessibilityEnabled(true));
        const QString seatProblem = desk() == Desk::kde ? seat.start() : seat.startWithoutKeys();
        ASSERT_TRUE(seatProblem.isEmpty()) << seatProblem.toStdString();
        // Mutter gives a new window the focus only after some input from the user.
        if (desk() == Desk::gnome) {
            ASSERT_TRUE(mutterKeys.start()) << "mutter's remote desktop gave no keys";
        }
        const QString speechProblem = readyToHear(microphone, spoken, speech.path(), utterance);
        ASSERT_TRUE(speechProblem.isEmpty()) << speechProblem.toStdString();
        standIn.setFinalText(transcript);
    }

    void TearDown() override { stopProcess(clipboardOwner); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = withoutSpeechService(applicationEnvironment(user));
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (withoutX) {
            e.remove(QStringLiteral("DISPLAY"));
            e.remove(QStringLiteral("XAUTHORITY"));
        }
        return e;
    }

    // The user's picture on the clipboard, served by a program that stays behind serving it (wl-copy
    // leaves a child of its own that does).
    bool copyUserPicture()
    {
        if (desk() == Desk::gnome)
            clipboardOwner.start(QStringLiteral("xclip"),
                                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                  QStringLiteral("image/png")});
        else
            clipboardOwner.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("image/png")});
        if (!clipboardOwner.waitForStarted(5000))
            return false;
        clipboardOwner.write(userPicture());
        clipboardOwner.closeWriteChannel();
        clipboardOwner.waitForBytesWritten(5000);
        return fdn::testing::eventually([] { return clipboardHolds(QStringLiteral("image/png")) == userPicture(); },
                                        5s);
    }

    // The program started (through `launcher` when given) as the user has it, on the bus.
    void startVorela(const QStringList& launcher = {})
    {
        ASSERT_TRUE(vorela.start(environment(), launcher));
        if (desk() == Desk::gnome) {
            ASSERT_TRUE(fdn::testing::eventually(
                [&] {
                const QByteArray logs = vorela.ownLogs();
                return logs.contains("Delayed initialization completed") && logs.contains(noShortcutsAdvice);
                },
                30s))
                << vorela.output().toStdString();
        } else {
            ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();
        }
        ASSERT_TRUE(accessibility.attach(vorela.processId(), 20s)) << accessibility.error().toStdString();
    }

    bool runAction(const QString& name) const
    {
        QProcess action;
        action.setProcessEnvironment(environment());
        action.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), name});
        return action.waitForFinished(20000) && action.exitStatus() == QProcess::NormalExit && action.exitCode() == 0;
    }

    // The user's start and end of a dictation: the chord held and let go on KDE, the command twice
    // elsewhere.
    void begin()
    {
        if (desk() == Desk::kde)
            seat.holdChord(WaylandChord::dictate);
        else
            EXPECT_TRUE(runAction(QStringLiteral("dictate-toggle")));
    }
    void end()
    {
        if (desk() == Desk::kde)
            seat.releaseChord(WaylandChord::dictate);
        else
            EXPECT_TRUE(runAction(QStringLiteral("dictate-toggle")));
    }

    // `wav` spoken a moment after the start; `meanwhile` while the key is still held.
    void dictate(const QString& wav, std::chrono::milliseconds length, const std::function<void()>& meanwhile = {})
    {
        begin();
        settle(600ms);
        ASSERT_TRUE(microphone.startSpeaking(wav));
        ASSERT_TRUE(microphone.waitUntilSpoken(length + 30s));
        settle(300ms);
        if (meanwhile)
            meanwhile();
        end();
    }
    void dictateTheSentence(const std::function<void()>& meanwhile = {})
    {
        dictate(utterance->wavPath, std::chrono::milliseconds(qint64(utterance->seconds() * 1000)), meanwhile);
    }

    // Whether the program shows a control named one of `names`, to a screen reader, within `within`.
    ::testing::AssertionResult shows(const QStringList& names, std::chrono::milliseconds within = 10s)
    {
        const auto found = [&names](const a11y::AccessibleNodes& nodes) {
            return std::any_of(nodes.begin(), nodes.end(),
                               [&names](const auto& node) { return names.contains(node.name); });
        };
        const a11y::AccessibleNodes nodes = accessibility.walk(found, within);
        if (found(nodes))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "none of \"" << names.join(QStringLiteral("\", \"")).toStdString() << "\" in\n"
            << a11y::describe(nodes) << vorela.ownLogs().toStdString();
    }

    // The words left on the clipboard, the pill saying so, and its Restore clipboard giving the
    // user's picture back byte for byte; `field` untouched and the dictation kept.
    void expectCopiedWithTheUsersClipboardOneStepAway(WatchedField& field)
    {
        EXPECT_TRUE(fdn::testing::eventually(
            [] { return clipboardHolds(QStringLiteral("text/plain;charset=utf-8")) == transcript.toUtf8(); }, 20s))
            << clipboardHolds(QStringLiteral("text/plain;charset=utf-8")).toStdString()
            << vorela.ownLogs().toStdString();
        ASSERT_NO_FATAL_FAILURE(
            pressRestoreOnTheCopiedNotice(accessibility, [&] { return vorela.ownLogs().toStdString(); }));
        EXPECT_TRUE(
            fdn::testing::eventually([] { return clipboardHolds(QStringLiteral("image/png")) == userPicture(); }, 5s))
            << "the user's picture did not come back";
        EXPECT_EQ(field.text(), QString()) << "the field changed";
        EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
        EXPECT_TRUE(storedRows().join(u'\n').contains(QStringLiteral("succeeded|") + transcript))
            << storedRows().join(u'\n').toStdString();
    }

    // The data folder full before the program starts: the words typed all the same, `told`
    // checking what the user is told of where the dictation waits, and typed only once.
    void expectTypedWithTheDataFolderFull(const std::function<void()>& told)
    {
        const SmallVolume volume(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid()), qint64(32) << 20);
        ASSERT_NO_FATAL_FAILURE(startVorela(volume.launcher(SmallVolume::AtStart::full)));
        ASSERT_EQ(volume.freeBytes(vorela.processId()), 0) << "the data folder is not full";
        WaylandField field(seat);
        ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                                {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
            << "the dictation target did not become active";

        ASSERT_NO_FATAL_FAILURE(dictateTheSentence());
        EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.ownLogs().toStdString();
        told();
        settle(1s);
        EXPECT_EQ(field.text(), transcript) << "a second insertion";
        EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
    }

    // A window in front whose field shows text and takes none.
    static bool startReadOnly(WaylandField& window)
    {
        return window.start(QStringLiteral("Nothing to write into"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--read-only"), QStringLiteral("1")});
    }

    QStringList storedRows() const { return storedDictations(qEnvironmentVariable("XDG_DATA_HOME")); }

    UserFolders folders;
    SignedInUser user;
    WaylandSeat seat;
    MutterKeys mutterKeys;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<vorela::dictation_testing::TestUtterance> utterance;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
    QProcess clipboardOwner;
    Application vorela;
    a11y::AccessibilityHost accessibility;
    // The program sees no X display, as where the desktop runs no Xwayland.
    bool withoutX = false;
};

// A browser's textarea in front: the words land there once, and the user's clipboard is theirs
// again after; on GNOME, where nothing can paste into it, they are left on the clipboard with the
// user's one step away.
TEST_F(WaylandDictationCases, AChromiumTextareaGetsTheWordsOnceAndTheClipboardKept)
{
    ASSERT_TRUE(copyUserPicture()) << "the user's picture did not reach the clipboard";
    ASSERT_NO_FATAL_FAILURE(startVorela());
    WaylandChromiumTextArea field(seat);
    ASSERT_TRUE(field.start()) << "the browser's page did not become active";
    settle(1500ms);

    ASSERT_NO_FATAL_FAILURE(dictateTheSentence());
    if (desk() == Desk::gnome) {
        // No keys to paste with here (no remote desktop without GNOME's own portal backend), and
        // the page's field takes no write over the bus.
        expectCopiedWithTheUsersClipboardOneStepAway(field);
        return;
    }
    EXPECT_EQ(field.waitForText(transcript, 20s).toStdString(), transcript.toStdString())
        << vorela.ownLogs().toStdString();
    settle(1s);
    EXPECT_EQ(field.text().toStdString(), transcript.toStdString()) << "a second insertion";
    EXPECT_TRUE(
        fdn::testing::eventually([] { return clipboardHolds(QStringLiteral("image/png")) == userPicture(); }, 10s))
        << "the user's picture did not come back";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
    EXPECT_TRUE(storedRows().join(u'\n').contains(QStringLiteral("succeeded|") + transcript))
        << storedRows().join(u'\n').toStdString();
}

// GNOME before the window places extension runs (the first start after the install, before the
// next login): with every window minimised by the test's own extension, the words are not called
// written into a window that is not there.
#if VORELA_CASES_DESKTOP == 3
TEST_F(WaylandDictationCases, OnGnomeWithEveryWindowMinimisedBeforeTheExtensionRunsNoWordIsLost)
{
    ASSERT_TRUE(copyUserPicture()) << "the user's picture did not reach the clipboard";
    ASSERT_NO_FATAL_FAILURE(startVorela());
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
        << "the dictation target did not become active";
    const auto minimise = [] {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/com/vorela/test/WindowMover"),
            QStringLiteral("com.vorela.test.WindowMover"), QStringLiteral("MinimiseAll"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    };
    ASSERT_TRUE(fdn::testing::eventually(minimise, 10s));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        return !seat.frameShows(QStringLiteral("Dictation target"), true)
            && !seat.frameShows(QStringLiteral("Vorela"), true);
        },
        10s))
        << "a window kept the focus";
    ASSERT_NO_FATAL_FAILURE(dictateTheSentence());
    expectCopiedWithTheUsersClipboardOneStepAway(field);
}
#endif

// A window in front whose field shows text and takes none: nothing can be written there, so the
// words are left on the clipboard, the pill says so, and its Restore clipboard gives the user's
// picture back byte for byte; the dictation is kept.
TEST_F(WaylandDictationCases, AWindowWithNoFieldToWriteIntoLeavesTheWordsOnTheClipboard)
{
    ASSERT_TRUE(copyUserPicture()) << "the user's picture did not reach the clipboard";
    ASSERT_NO_FATAL_FAILURE(startVorela());
    WaylandField readOnly(seat);
    ASSERT_TRUE(startReadOnly(readOnly)) << "the read-only window did not become active";

    ASSERT_NO_FATAL_FAILURE(dictateTheSentence());
    expectCopiedWithTheUsersClipboardOneStepAway(readOnly);
}

// GNOME without its X display: no pill can show, and the compositor takes no copy from a program
// without the keyboard. A window with no field to write into: the words are not called copied, a
// desktop notification says they are in Home, and the dictation is kept there.
#if VORELA_CASES_DESKTOP == 3
TEST_F(WaylandDictationCases, OnGnomeWithoutXANotCopiedDictationSaysSoInADesktopNotification)
{
    NotifyWatch notifications;
    ASSERT_TRUE(notifications.start());
    withoutX = true;
    ASSERT_NO_FATAL_FAILURE(startVorela());
    WaylandField readOnly(seat);
    ASSERT_TRUE(startReadOnly(readOnly)) << "the read-only window did not become active";

    ASSERT_NO_FATAL_FAILURE(dictateTheSentence());
    EXPECT_TRUE(notifications.said("It was not copied: your words are in Home."))
        << notifications.seen().toStdString() << vorela.ownLogs().toStdString();
    EXPECT_NE(clipboardHolds(QStringLiteral("text/plain;charset=utf-8")), transcript.toUtf8());
    EXPECT_EQ(readOnly.text(), QString()) << "the field changed";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
    EXPECT_TRUE(storedRows().join(u'\n').contains(QStringLiteral("succeeded|") + transcript))
        << storedRows().join(u'\n').toStdString();
}

// GNOME without its X display, the program's own window in front (so the compositor takes its
// copies): the words are left on the clipboard and a desktop notification says so with Restore
// clipboard. The shell's click on it is no input in the program's window, and still it gives the
// user's picture back byte for byte at once, the keyboard left with the window that had it; the
// words are offered to copy.
TEST_F(WaylandDictationCases, OnGnomeWithoutXTheNotificationsRestoreClipboardGivesTheUsersClipboardBack)
{
    ASSERT_TRUE(copyUserPicture()) << "the user's picture did not reach the clipboard";
    NotifyWatch notifications;
    ASSERT_TRUE(notifications.start());
    withoutX = true;
    ASSERT_NO_FATAL_FAILURE(startVorela());
    ASSERT_TRUE(fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Vorela"), true); }, 20s))
        << "the program's window is not in front";

    ASSERT_NO_FATAL_FAILURE(dictateTheSentence());
    EXPECT_TRUE(notifications.said(copiedNotice.toUtf8()))
        << notifications.seen().toStdString() << vorela.ownLogs().toStdString();
    EXPECT_TRUE(fdn::testing::eventually(
        [] { return clipboardHolds(QStringLiteral("text/plain;charset=utf-8")) == transcript.toUtf8(); }, 20s))
        << clipboardHolds(QStringLiteral("text/plain;charset=utf-8")).toStdString();
    ASSERT_TRUE(fdn::testing::eventually(
        [] { return shellNotificationButtons().contains(QStringLiteral("Restore clipboard")); }, 10s))
        << shellNotificationButtons().join(u',').toStdString();
    ASSERT_TRUE(clickShellNotificationButton(QStringLiteral("Restore clipboard")));
    EXPECT_TRUE(
        fdn::testing::eventually([] { return clipboardHolds(QStringLiteral("image/png")) == userPicture(); }, 10s))
        << "the user's picture did not come back; the clipboard offers "
        << clipboardHolds(QStringLiteral("TARGETS")).toStdString() << vorela.ownLogs().toStdString();
    EXPECT_TRUE(
        fdn::testing::eventually([] { return shellNotificationButtons().contains(QStringLiteral("Copy text")); }, 10s))
        << shellNotificationButtons().join(u',').toStdString();
    // The answer came with Copy text: a refusal would have been said by now.
    EXPECT_FALSE(notifications.said(notGivenBackNotice.toUtf8(), 1s)) << notifications.seen().toStdString();
    EXPECT_TRUE(seat.frameShows(QStringLiteral("Vorela"), true)) << "the keyboard left the window that had it";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
    EXPECT_TRUE(storedRows().join(u'\n').contains(QStringLiteral("succeeded|") + transcript))
        << storedRows().join(u'\n').toStdString();
}

// GNOME without its X display and the data folder full from the start: the words are typed all
// the same, and a desktop notification says the dictation goes into the history once there is room.
TEST_F(WaylandDictationCases, OnGnomeWithoutXWithTheDataFolderFullANotificationSaysWhereTheWordsWait)
{
    NotifyWatch notifications;
    ASSERT_TRUE(notifications.start());
    withoutX = true;
    expectTypedWithTheDataFolderFull([&] {
        EXPECT_TRUE(notifications.said(diskFullNotice.toUtf8()))
            << notifications.seen().toStdString() << vorela.ownLogs().toStdString();
    });
}
#endif

// The data folder full before the program starts: the words are typed all the same, and the pill
// says the dictation goes into the history once there is room.
TEST_F(WaylandDictationCases, WithTheDataFolderFullFromTheStartTheWordsAreTypedAndThePillSaysWhereTheyWait)
{
    expectTypedWithTheDataFolderFull([&] { EXPECT_TRUE(shows({diskFullNotice})); });
}

// A minute of speech from a quiet microphone (about -46 dBFS), over the stand-in that hears it as
// it arrives: none of it lost.
TEST_F(WaylandDictationCases, AQuietMinuteIsTypedWhole)
{
    QStringList sentences;
    for (int round = 0; round < 6; ++round) {
        sentences << QStringLiteral("please send the quarterly report to the whole team before friday.")
                  << QStringLiteral("the weather will be sunny with a light wind in the afternoon.")
                  << QStringLiteral("we should meet again next week to talk about the new project.");
    }
    const QString minute = sentences.join(u' ');
    QString problem;
    const auto loud = vorela::dictation_testing::makeUtterance(minute, speech.path(), &problem);
    ASSERT_TRUE(loud) << problem.toStdString();
    ASSERT_GE(loud->seconds(), 55.0);
    double sum = 0;
    for (const float sample : loud->samples)
        sum += double(sample) * double(sample);
    const double factor = std::pow(10.0, -46.6 / 20.0) / std::sqrt(sum / double(loud->samples.size()));
    const QString quiet = speech.filePath(QStringLiteral("quiet.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {QStringLiteral("-v"), QString::number(factor, 'f', 6), loud->wavPath, quiet}),
              0);
    auto recognizer = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish());
    fdn::testing::runTask(recognizer->prepare(), {30s});
    ASSERT_TRUE(sr::holdsLoadedDecoder(*recognizer)) << "pocketsphinx-en-us is missing";
    standIn.recognizeFinalWith(recognizer, Platform::ServiceFakes::sideBySidePocketSphinxDecoders());

    ASSERT_NO_FATAL_FAILURE(startVorela());
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
        << "the dictation target did not become active";
    ASSERT_NO_FATAL_FAILURE(dictate(quiet, std::chrono::milliseconds(qint64(loud->seconds() * 1000))));
    fdn::testing::eventually([&] { return !field.text().isEmpty(); }, 60s);
    fdn::testing::eventually([&] { return field.text(), field.nowMs() - field.changedAtMs() >= 2000; }, 20s);
    const QString typed = field.text();
    const int words = int(wordsOf(minute).size());
    EXPECT_GE(int(wordsOf(typed).size()), words * 3 / 4) << typed.toStdString() << "\n"
                                                         << vorela.ownLogs().toStdString();
    EXPECT_GE(matchedWords(minute, typed) * 2, words) << typed.toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

#if VORELA_CASES_DESKTOP != 2
// A key pressed by mistake after the sentence, before the dictation ends (on KDE with the chord
// still held, on GNOME between the two commands): a letter, and Ctrl with A, which is select-all
// (on KDE, where the chord's Ctrl is down, A alone, and A once Alt alone was let go). The user's
// text stays whole, and the words are written once at the caret or, where a selection stands
// that they may not replace, left on the clipboard with the pill saying so.
struct StrayKey
{
    const char* name;
    std::vector<int> modifiers;
    int key;
    bool altLetGoFirst;
    // The field at the end, the letter End put after it included; the text alone: the words copied.
    const char* field;
};

constexpr int evLeftCtrl = 29;
constexpr int evA = 30;
constexpr int evK = 37;
constexpr int evEnd = 107;
const QString userText = QStringLiteral("Dear Stella, thanks for the notes.");

class WaylandStrayKey : public WaylandDictationCases, public ::testing::WithParamInterface<StrayKey>
{
protected:
    void press(const std::vector<int>& modifiers, int key)
    {
        for (const int modifier : modifiers)
            type({modifier}, {});
        type({key}, {key});
        for (const int modifier : modifiers)
            type({}, {modifier});
        settle(300ms);
    }

    void type(std::initializer_list<int> down, std::initializer_list<int> up)
    {
        if (desk() == Desk::kde)
            seat.keys().type(down, up);
        else
            mutterKeys.type(down, up);
    }
};

TEST_P(WaylandStrayKey, AKeyPressedByMistakeBeforeTheDictationEndsLosesNothingOfTheUsers)
{
    const StrayKey& stray = GetParam();
    ASSERT_TRUE(copyUserPicture()) << "the user's picture did not reach the clipboard";
    ASSERT_NO_FATAL_FAILURE(startVorela());
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                            {QStringLiteral("--text"), userText, QStringLiteral("--caret"), QStringLiteral("12")}))
        << "the dictation target did not become active";
    ASSERT_NO_FATAL_FAILURE(dictateTheSentence([&] {
        if (desk() == Desk::kde && stray.altLetGoFirst)
            type({}, {WaylandSeat::Keys::evLeftAlt});
        press(stray.modifiers, stray.key);
    }));
    const QString expected = QString::fromUtf8(stray.field);
    const bool copied = expected == userText + u'k';
    if (copied) {
        EXPECT_TRUE(fdn::testing::eventually(
            [] { return clipboardHolds(QStringLiteral("text/plain;charset=utf-8")) == transcript.toUtf8(); }, 20s))
            << vorela.ownLogs().toStdString();
        EXPECT_TRUE(shows({copiedNotice}, 5s));
    } else {
        EXPECT_TRUE(fdn::testing::eventually([&] { return field.text().contains(transcript); }, 20s))
            << field.text().toStdString() << vorela.ownLogs().toStdString();
    }
    // A letter after the field's end: what the field holds, whether it changed or not.
    settle(1s);
    press({}, evEnd);
    press({}, evK);
    EXPECT_EQ(field.waitForText(expected, 10s).toStdString(), expected.toStdString()) << vorela.ownLogs().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
    EXPECT_TRUE(storedRows().join(u'\n').contains(QStringLiteral("succeeded|") + transcript))
        << storedRows().join(u'\n').toStdString();
}

#if VORELA_CASES_DESKTOP == 1
INSTANTIATE_TEST_SUITE_P(
    Keys, WaylandStrayKey,
    ::testing::Values(
        StrayKey{"letter", {}, evK, false, "Dear Stella, Please call Stella. thanks for the notes.k"},
        StrayKey{"selectAll", {}, evA, false, "Dear Stella, Please call Stella. thanks for the notes.k"},
        StrayKey{"selectAllAfterAlt", {}, evA, true, "Dear Stella, Please call Stella. thanks for the notes.k"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Keys, WaylandStrayKey,
    ::testing::Values(
        StrayKey{"letter", {}, evK, false, "Dear Stella,k Please call Stella. thanks for the notes.k"},
        StrayKey{"selectAll", {evLeftCtrl}, evA, false, "Dear Stella, Please call Stella. thanks for the notes.k"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
#endif
#endif

} // namespace
