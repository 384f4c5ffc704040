// The real executable in a headless GNOME desktop (GNOME Shell on Wayland, no global shortcuts, no
// remote desktop, screenshot or data-control service): its start names the commands to bind in
// GNOME's keyboard settings, `vorela --action read` reads a GTK3 selection aloud through the
// accessibility bus (heard on the null sink), `vorela --action screenshot` says that the desktop
// offers no capture, `vorela --action pause-toggle` pauses a reading and resumes it, and
// `vorela --action dictate-toggle` pressed twice around speech writes the transcript once at a GTK3
// entry's caret; onboarding's practices hear the commands they ask for. Mutter focuses every
// window that maps: at rest nothing of ours but the main window is mapped, so closing it gives the
// keyboard back to the user's window (typed into through mutter's own keys) and lets the program
// hand back its code pages; the panels float in windows of the session's X server, which mutter
// never focuses: the pill, the mini player and subtitles, the notices.
// Grammar polish, as the local stand-ins serve it to a signed-up user: a GTK3 text view's
// selection left standing keeps the keyboard while the chevron shows beside it, pressing the
// chevron gives the card, whose Insert writes the rewrite (in a source view undone in two steps,
// never showing the old and new text side by side), and letters typed over a selection all reach
// the field.

#include "command_practices_walk.h"
#include "gnome_polish_desktop.h"
#include "newcomer_walk.h"
#include "notice_collector.h"
#include "read_aloud_desktop.h"
#include "signed_up_user.h"
#include "wayland_desktop.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Platform/Clipboard/wayland_clipboard.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

const QString readSentence = QStringLiteral("The ferry leaves the harbour at seven and returns before dark.");
// Long enough to be still reading after a pause's seconds.
const QString longReading = QStringLiteral(
    "Seven small boats sailed slowly toward the northern harbour while the fishermen on the pier counted the nets, "
    "mended the ropes, painted the old hulls and talked about the weather and the long winter to come.");
const QString spoken = QStringLiteral("please call stella");
const QString transcript = QStringLiteral("Please call Stella.");
const QByteArray noShortcutsAdvice = "This Wayland desktop gives applications no global shortcuts";
const QString chevronName = QStringLiteral("Polish paragraph");

bool inGnomeDesktop()
{
    return inWaylandDesktop() && qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QStringLiteral("GNOME");
}

// Whether the desktop portal answers for `interface` (its version property), as a program asks
// before it uses one.
bool portalServes(const QString& interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({interface, QStringLiteral("version")});
    return QDBusConnection::sessionBus().call(get, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

// How many of the picture's pixels differ from its top-left one (the window's empty background).
int drawnPixels(const QImage& picture)
{
    if (picture.isNull())
        return 0;
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb background = pixels.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            drawn += pixels.pixel(x, y) != background ? 1 : 0;
    return drawn;
}

class GnomeDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inGnomeDesktop()) << "needs scripts/headless-desktop --gnome";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        const QString seatProblem = seat.startWithoutKeys();
        ASSERT_TRUE(seatProblem.isEmpty()) << seatProblem.toStdString();
        ASSERT_TRUE(monitor.start()) << "the null sink's monitor cannot be recorded";
        // Mutter gives a new window the focus only after some input from the user.
        ASSERT_TRUE(keys.start()) << "mutter's remote desktop gave no keys";
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = withoutSpeechService(applicationEnvironment(user));
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        return e;
    }

    // Started and past its start's checks (without global shortcuts no shortcut processor listens,
    // so the start's advice marks it), its main window shown: mutter gives the focus to the window
    // that maps last, and the user's window comes after.
    bool startVorela()
    {
        return vorela.start(environment())
            && fdn::testing::eventually(
                   [&] {
            const QByteArray logs = vorela.ownLogs();
            return logs.contains("Delayed initialization completed") && logs.contains(noShortcutsAdvice);
                   },
                   30s)
            && fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Vorela")); }, 10s);
    }

    // `vorela --action NAME`, as the key bound in GNOME's settings runs it: its exit status, and
    // what it said on standard error.
    int runAction(const QString& name, QString* errors = nullptr) const
    {
        QProcess action;
        action.setProcessEnvironment(environment());
        action.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), name});
        if (!action.waitForFinished(20000))
            return -1;
        if (errors)
            *errors = QString::fromLocal8Bit(action.readAllStandardError());
        return action.exitStatus() == QProcess::NormalExit ? action.exitCode() : -1;
    }

    QString dataHome() const { return qEnvironmentVariable("XDG_DATA_HOME"); }

    // `text` selected in `reading`, read aloud by the read command and heard.
    ::testing::AssertionResult readAloud(WaylandField& reading, const QString& text)
    {
        if (!startSelected(reading, text))
            return ::testing::AssertionFailure() << "the reading target did not become active";
        const auto asked = Monitor::Clock::now();
        if (runAction(QStringLiteral("read")) != 0)
            return ::testing::AssertionFailure() << "the read command failed";
        if (!monitor.waitForSound(asked, 8s))
            return ::testing::AssertionFailure() << "the selection was not read aloud\n"
                                                 << vorela.ownLogs().right(4000).toStdString();
        return ::testing::AssertionSuccess();
    }

    // `text` in a GTK3 entry, selected by the user with Shift+Home from the caret at its end: no
    // copy route on GNOME, so the accessibility bus alone gives the selection.
    bool startSelected(WaylandField& reading, const QString& text = readSentence, const QStringList& options = {})
    {
        if (!reading.start(
                QStringLiteral("Reading target"),
                QStringList{QStringLiteral("--text"), text, QStringLiteral("--caret"), QString::number(text.size())}
                    + options))
            return false;
        keys.type({MutterKeys::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, MutterKeys::evLeftShift});
        settle(300ms);
        return true;
    }

    // Whether the keyboard is in `field`'s window: End and a letter typed now reach its text,
    // which held `text`, within a short bound.
    ::testing::AssertionResult typesInto(WaylandField& field, const QString& text)
    {
        keys.type({MutterKeys::evEnd}, {MutterKeys::evEnd});
        keys.type({MutterKeys::evK}, {MutterKeys::evK});
        const QString expected = text + u'k';
        const QString now = field.waitForText(expected, 3s);
        if (now == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the keys did not reach " << field.window().toStdString()
                                             << ": its text is \"" << now.toStdString() << "\"";
    }

    // Alt+F4, as the user closes the window in front, once the main window has the keyboard.
    bool closeMainWindow()
    {
        if (!fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Vorela"), true); }, 10s))
            return false;
        keys.type({MutterKeys::evLeftAlt, MutterKeys::evF4}, {MutterKeys::evF4, MutterKeys::evLeftAlt});
        return fdn::testing::eventually([&] { return !seat.frameShows(QStringLiteral("Vorela")); }, 10s);
    }

    // The test microphone ready to hear `spoken`, which the voice-typing stand-in answers with
    // `transcript`.
    void prepareThePhrase()
    {
        const QString problem = readyToHear(microphone, spoken, speech.path(), utterance);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        standIn.setFinalText(transcript);
    }

    UserFolders folders;
    SignedInUser user;
    WaylandSeat seat;
    Monitor monitor;
    MutterKeys keys;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<vorela::dictation_testing::TestUtterance> utterance;
    Application vorela;
};

// What this desktop lacks, so that the tests here show only what GNOME's own paths do: no portal
// gives global shortcuts, keys or screenshots, and the compositor offers no data-control.
TEST_F(GnomeDesktop, OffersNoGlobalShortcutsRemoteDesktopScreenshotPortalOrDataControl)
{
    EXPECT_FALSE(portalServes(QStringLiteral("org.freedesktop.portal.GlobalShortcuts")));
    EXPECT_FALSE(portalServes(QStringLiteral("org.freedesktop.portal.RemoteDesktop")));
    EXPECT_FALSE(portalServes(QStringLiteral("org.freedesktop.portal.Screenshot")));
    EXPECT_FALSE(Platform::Clipboard::isDataControlOffered());
}

TEST_F(GnomeDesktop, TheStartNamesTheCommandsToBindOnceAndTheReadActionReadsAGtkSelectionAloud)
{
    NoticeCollector collector;
    ASSERT_TRUE(collector.publish());
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    const QByteArray logs = vorela.ownLogs();
    EXPECT_EQ(logs.count(noShortcutsAdvice), 1);
    // Standard error tells what this desktop gives the panels.
    EXPECT_TRUE(vorela.output().contains(
        QByteArray("panels are windows of the session's Xwayland (DISPLAY " + qgetenv("DISPLAY") + ")")))
        << vorela.output().toStdString();
    EXPECT_TRUE(logs.contains("Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts"));
    for (const char* command : {"vorela --action read ", "vorela --action screenshot ",
                                "vorela --action dictate-toggle ", "vorela --action pause-toggle "})
        EXPECT_TRUE(logs.contains(command)) << command;
    // Home names them too, in place of keys that do nothing here.
    EXPECT_TRUE(homeShows(vorela.processId(),
                          QStringLiteral("To dictate anywhere, bind \u201cvorela --action "
                                         "dictate-toggle\u201d to a key in Settings > Keyboard > "
                                         "Keyboard Shortcuts")));
    EXPECT_TRUE(homeShows(vorela.processId(),
                          QStringLiteral("To listen anywhere, bind \u201cvorela --action "
                                         "read\u201d to a key in Settings > Keyboard > Keyboard "
                                         "Shortcuts")));
    // And in a notice, since a user started from the menu sees no standard error.
    // Beside it, once, the GNOME Shell extension that places the panels from the next login on.
    const auto saying = [&](const QString& words) {
        return std::count_if(collector.notices.begin(), collector.notices.end(),
                             [&](const QString& notice) { return notice.contains(words); });
    };
    const QString commands = QStringLiteral("vorela --action dictate-toggle");
    const QString nextLogin = QStringLiteral("Log out and back in to place Vorela's panels beside your text");
    const auto all = [&] { return QStringList(collector.notices.begin(), collector.notices.end()).join(u'\n'); };
    ASSERT_TRUE(fdn::testing::eventually([&] { return saying(commands) > 0 && saying(nextLogin) > 0; }, 10s))
        << all().toStdString();
    EXPECT_EQ(collector.notices.size(), 2u) << all().toStdString();
    EXPECT_EQ(saying(commands), 1);
    EXPECT_EQ(saying(nextLogin), 1);

    WaylandField reading(seat);
    ASSERT_TRUE(startSelected(reading)) << "the reading target did not become active";
    const auto asked = Monitor::Clock::now();
    ASSERT_EQ(runAction(QStringLiteral("read")), 0);
    ASSERT_TRUE(monitor.waitForSound(asked, 8s)) << "the GTK selection was not read aloud\n"
                                                 << vorela.ownLogs().toStdString();
    EXPECT_EQ(readingsOnceStored(dataHome(), 1), QStringList{readSentence});
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s)) << "the reading never ended";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();

    // The next start says it on standard error and in the log again, but brings no notice: Home
    // and the Shortcuts page name the commands from now on.
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    settle(3s);
    EXPECT_EQ(saying(commands), 1) << all().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The pause command, bound to a key as the read command is, pauses the reading and resumes it:
// the same reading stops being heard and goes on.
TEST_F(GnomeDesktop, ThePauseToggleActionPausesTheReadingAndResumesIt)
{
    const QString& text = longReading;
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    WaylandField reading(seat);
    ASSERT_TRUE(readAloud(reading, text));
    settle(1s);

    QString errors;
    ASSERT_EQ(runAction(QStringLiteral("pause-toggle"), &errors), 0) << errors.toStdString();
    // The voice stops at the next word; what the sound server already took still plays.
    const auto paused = Monitor::Clock::now();
    EXPECT_EQ(monitor.soundAfter(paused + 1s, 2s), 0ms)
        << "still heard after the pause (" << monitor.soundAfter(paused, 1s).count() << " ms in its first second)\n"
        << vorela.ownLogs().right(3000).toStdString();

    const auto resumed = Monitor::Clock::now();
    ASSERT_EQ(runAction(QStringLiteral("pause-toggle"), &errors), 0) << errors.toStdString();
    EXPECT_TRUE(monitor.waitForSound(resumed, 3s)) << "nothing heard after the resume\n"
                                                   << vorela.ownLogs().right(3000).toStdString();
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 40s)) << "the reading never ended";
    // Resumed, not read again from the start as a new reading.
    EXPECT_EQ(readingsOnceStored(dataHome(), 1), QStringList{text});
    EXPECT_EQ(vorela.ownLogs().count("Action pause-toggle from the command line"), 2);
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The user's window was in front at the launch, and the user closed the main window that came
// over it: a read command then reads that window's selection, also when the command comes before
// the window has taken the keyboard back (a loaded machine hands it over late).
class GnomeReadAfterClose : public GnomeDesktop, public ::testing::WithParamInterface<int>
{
};

TEST_P(GnomeReadAfterClose, TheReadActionAfterTheMainWindowClosedReadsTheSelectionOfTheWindowInFront)
{
    WaylandField reading(seat);
    const int refocusAfterMs = GetParam();
    ASSERT_TRUE(
        startSelected(reading, readSentence, {QStringLiteral("--refocus-after"), QString::number(refocusAfterMs)}))
        << "the reading target did not become active";
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    ASSERT_TRUE(closeMainWindow()) << "the main window did not close";
    const auto asked = Monitor::Clock::now();
    ASSERT_EQ(runAction(QStringLiteral("read")), 0);
    EXPECT_TRUE(monitor.waitForSound(asked, 8s)) << "the selection was not read aloud\n"
                                                 << vorela.ownLogs().toStdString();
    EXPECT_EQ(readingsOnceStored(dataHome(), 1), QStringList{readSentence});
    EXPECT_FALSE(vorela.ownLogs().contains("Failed to identify frontmost application"));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(HandedBack, GnomeReadAfterClose, ::testing::Values(0, 1500),
                         [](const ::testing::TestParamInfo<int>& handedBack) {
    return handedBack.param == 0 ? std::string("AtOnce") : std::string("Late");
});

// Every window that maps here takes the keyboard: at rest nothing of ours but the main window
// is mapped, so closing it gives the keyboard back to the user's window, where typing goes on.
TEST_F(GnomeDesktop, ClosingTheMainWindowAfterTheLaunchGivesTheKeyboardBackToTheUsersWindow)
{
    const QString text = QStringLiteral("Typed before");
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Typing target"),
                            {QStringLiteral("--text"), text, QStringLiteral("--caret"), QString::number(text.size())}))
        << "the typing target did not become active";
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    // Past the start's later steps, where a panel could still map.
    settle(3s);
    ASSERT_TRUE(closeMainWindow()) << "the main window did not close";
    EXPECT_TRUE(typesInto(field, text));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// Reading from the user's own window, GTK 3 or Qt 6, leaves that window the keyboard: typing
// there goes on while the text is read and while the reading's panels show (every Wayland window
// that maps here takes the keyboard), and what the engine's fall-back banner says floats in a
// window of the session's X server.
TEST_F(GnomeDesktop, AReadLeavesTheKeyboardInTheUsersWindowAndTellsOfTheFallBackInANotice)
{
    QProcessEnvironment qtOnWayland = QProcessEnvironment::systemEnvironment();
    qtOnWayland.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    struct Target
    {
        const char* name;
        QString program;
        QProcessEnvironment environment;
    };
    const Target targets[] = {
        {"GTK 3 entry", QStringLiteral(VORELA_GTK_TEXT_TARGET), QProcessEnvironment::systemEnvironment()},
        {"Qt 6 line edit", QStringLiteral(VORELA_QT_TEXT_TARGET), qtOnWayland},
    };
    // Long enough to be still reading a few seconds on.
    const QString text = readSentence + QStringLiteral(" The last boat waits at the pier until the bell rings twice.");
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    ASSERT_TRUE(closeMainWindow()) << "the main window did not close";
    bool toldOfTheFallBack = false;
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        WaylandField reading(seat, target.program);
        ASSERT_TRUE(
            reading.start(QStringLiteral("Reading target"),
                          {QStringLiteral("--text"), text, QStringLiteral("--caret"), QString::number(text.size())},
                          target.environment))
            << "the reading target did not become active";
        keys.type({MutterKeys::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, MutterKeys::evLeftShift});
        settle(300ms);
        const auto asked = Monitor::Clock::now();
        ASSERT_EQ(runAction(QStringLiteral("read")), 0);
        ASSERT_TRUE(monitor.waitForSound(asked, 8s)) << "the selection was not read aloud\n"
                                                     << vorela.ownLogs().right(4000).toStdString();
        EXPECT_TRUE(typesInto(reading, text));
        // A second on, where the player and the banner have come: the banner floats in a window
        // of the session's X server.
        settle(1s);
        toldOfTheFallBack = toldOfTheFallBack
            || (shownOnXwayland(QStringLiteral("Notice"))
                && seat.labelFrame(vorela.processId(), QStringLiteral("Vorela On Device isn't available")));
        EXPECT_FALSE(monitor.silentFor(300ms)) << "the reading ended before the keys were typed";
        EXPECT_TRUE(typesInto(reading, text + u'k'));
        ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
            << "the reading never ended";
    }
    EXPECT_EQ(readingsOnceStored(dataHome(), 2), (QStringList{text, text}));
    EXPECT_TRUE(toldOfTheFallBack) << "no notice told of the fall-back engine";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The main window closed, the user in their own window: the code the window ran goes back to
// the page cache once the program has gone quiet, as on the other desktops.
TEST_F(GnomeDesktop, TheCodePagesGoBackOnceTheMainWindowIsClosed)
{
    const QString text = QStringLiteral("Typed before");
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Typing target"),
                            {QStringLiteral("--text"), text, QStringLiteral("--caret"), QString::number(text.size())}));
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    ASSERT_TRUE(closeMainWindow()) << "the main window did not close";
    // 30 s after the closed window's heap went back.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return vorela.ownLogs().contains("Code pages released while not in use"); }, 60s))
        << vorela.ownLogs().right(3000).toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// With no other application's window on the desktop and the main window closed, a read command
// has nothing to read: it says so on screen instead of failing unseen in the log, in a notice
// drawn in a window of the session's X server.
TEST_F(GnomeDesktop, AReadActionWithNoOtherWindowOnTheDesktopSaysOnScreenWhatToDo)
{
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    ASSERT_TRUE(closeMainWindow()) << "the main window did not close";
    settle(1s);
    ASSERT_EQ(runAction(QStringLiteral("read")), 0);
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const std::optional<XwaylandWindow> shown = shownOnXwayland(QStringLiteral("Notice"));
        return shown && drawnPixels(shown->picture) > 200;
        },
        10s))
        << "no notice is drawn on a window of the session's X server\n"
        << vorela.ownLogs().right(3000).toStdString();
    EXPECT_TRUE(seat.labelFrame(vorela.processId(), QStringLiteral("Couldn't find any selected text")))
        << "the notice does not say what to do";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// No screenshot portal here: the capture action tells the user so in a window of its own, where
// they look after pressing the key, instead of failing unseen.
TEST_F(GnomeDesktop, TheScreenshotActionSaysTheDesktopOffersNoScreenCapture)
{
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    ASSERT_EQ(runAction(QStringLiteral("screenshot")), 0);
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return seat.frameShows(QStringLiteral("Screen capture is not available")); }, 10s))
        << vorela.ownLogs().toStdString();
    EXPECT_TRUE(vorela.ownLogs().contains("Screen recording permission denied."));
    EXPECT_FALSE(vorela.ownLogs().contains("Capture process failed or cancelled"));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The panels of the program that show as the recording starts (the pill, the read-aloud tip;
// later the slow-microphone notice) float in windows mutter never focuses: the field's application
// stays the target, and the transcript goes in through the accessibility bus.
TEST_F(GnomeDesktop, DictateToggleTwiceWritesTheTranscriptOnceAtTheCaretOfAGtkEntry)
{
    ASSERT_NO_FATAL_FAILURE(prepareThePhrase());
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();

    const QString before = QStringLiteral("Note: ");
    const QString after = QStringLiteral(" Thanks");
    WaylandField field(seat);
    ASSERT_TRUE(field.start(
        QStringLiteral("Dictation target"),
        {QStringLiteral("--text"), before + after, QStringLiteral("--caret"), QString::number(before.size())}))
        << "the dictation target did not become active";
    ASSERT_EQ(runAction(QStringLiteral("dictate-toggle")), 0);
    // The user speaks a moment after the key, as with the shortcut. A panel that maps on GNOME
    // takes the keyboard focus from the field (no layer surfaces there), the slow-microphone
    // notice among them.
    settle(400ms);
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    ASSERT_EQ(runAction(QStringLiteral("dictate-toggle")), 0);

    const QString expected = before + transcript + after;
    ASSERT_EQ(field.waitForText(expected, 20s).toStdString(), expected.toStdString()) << vorela.ownLogs().toStdString();
    // Once the panels are gone, mutter gives the focus back to the field's window.
    EXPECT_TRUE(
        fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Dictation target"), true); }, 10s))
        << "the field's window did not get the focus back";
    settle(1s);
    EXPECT_EQ(field.text().toStdString(), expected.toStdString()) << "a second insertion";
    QStringList dictations;
    ASSERT_TRUE(fdn::testing::eventually([&] { return !(dictations = storedDictations(dataHome())).isEmpty(); }, 20s))
        << "the dictation was not stored";
    EXPECT_TRUE(dictations.first().startsWith(QStringLiteral("succeeded|") + transcript))
        << dictations.first().toStdString();
    // The screen context read from the field in front reached the voice-typing service.
    ASSERT_FALSE(standIn.connections().empty());
    EXPECT_EQ(standIn.connections().back().context.value(QStringLiteral("before_cursor")).toString().toStdString(),
              before.toStdString())
        << "no screen context was sent";
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
        << "the dictation's cues never ended";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// Onboarding's practices ask for the commands bound in place of the shortcuts and hear them before
// onboarding ends: dictate-toggle around speech dictates into the practice chat, and read reaches
// the read-aloud practice.
TEST_F(GnomeDesktop, OnboardingsPracticesHearTheCommandsTheyAskFor)
{
    ASSERT_NO_FATAL_FAILURE(prepareThePhrase());
    const auto run = [&](const QString& name) { return runAction(name) == 0; };
    ASSERT_NO_FATAL_FAILURE(
        walkThePracticesByTheirCommands(vorela, environment(), run, microphone, utterance->wavPath, transcript));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The first dictation after the start, the user typing on meanwhile: the pill is drawn in a
// window of the session's X server while it records, nothing of ours takes the keyboard from the
// field (the slow-microphone tip, which comes as the first capture is slow to go live, among
// them), and every letter typed arrives beside the transcript.
TEST_F(GnomeDesktop, TheFirstDictationAfterTheStartDrawsThePillAndLosesNoLetterTypedMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(prepareThePhrase());
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    PolishField field(seat);
    ASSERT_TRUE(field.start(QString())) << "the field's program did not start or come to the front";
    settle(1s);
    const int lostBefore = field.focusLosses();

    ASSERT_EQ(runAction(QStringLiteral("dictate-toggle")), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const std::optional<XwaylandWindow> pill = shownOnXwayland(QStringLiteral("Dictation"));
        return pill && drawnPixels(pill->picture) > 50;
        },
        5s))
        << "the pill is drawn on no window of the session's X server\n"
        << vorela.ownLogs().right(3000).toStdString();
    // x, y and z from 1.2 s after the start, 0.3 s apart.
    std::this_thread::sleep_until(started + 1200ms);
    for (const int letter : {45, 21, 44}) {
        keys.type({letter}, {letter});
        settle(300ms);
    }
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    ASSERT_EQ(runAction(QStringLiteral("dictate-toggle")), 0);

    EXPECT_TRUE(fdn::testing::eventually([&] { return field.text().contains(transcript); }, 20s))
        << "no transcript in the field: \"" << field.text().toStdString() << "\"\n"
        << vorela.ownLogs().right(3000).toStdString();
    EXPECT_TRUE(field.text().startsWith(QStringLiteral("xyz"))) << field.text().toStdString();
    EXPECT_EQ(field.focusLosses() - lostBefore, 0) << "the field lost the keyboard to the program";
    EXPECT_TRUE(seat.frameShows(field.window(), true)) << "the field's window is not the active one";
    std::printf("first dictation: the slow-microphone tip %s\n",
                vorela.ownLogs().contains("[SLOW-MIC] banner presented") ? "showed" : "did not show");
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
        << "the dictation's cues never ended";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The screen less the shell's own bars, as GNOME Shell publishes it to its X server
// (_NET_WORKAREA of the first workspace).
QRect shellWorkArea()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    xprop.waitForFinished(10000);
    const QStringList values =
        QString::fromUtf8(xprop.readAllStandardOutput()).section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    if (values.size() < 4)
        return {};
    return QRect(values[0].trimmed().toInt(), values[1].trimmed().toInt(), values[2].trimmed().toInt(),
                 values[3].trimmed().toInt());
}

// A reading brings the mini player and the subtitles, drawn in windows of the session's X server
// while the user's window keeps the keyboard; the player's pause button, pressed with the
// pointer, pauses the reading.
TEST_F(GnomeDesktop, AReadingShowsTheMiniPlayerAndSubtitlesAndThePlayersPauseAnswersThePointer)
{
    const QString& text = longReading;
    ASSERT_TRUE(startVorela()) << vorela.output().toStdString();
    ASSERT_TRUE(closeMainWindow()) << "the main window did not close";
    WaylandField reading(seat);
    ASSERT_TRUE(readAloud(reading, text));
    // Each fades in as it comes.
    for (const QString& panel : {QStringLiteral("Read aloud player"), QStringLiteral("Subtitles")}) {
        EXPECT_TRUE(fdn::testing::eventually(
            [&] {
            const std::optional<XwaylandWindow> shown = shownOnXwayland(panel);
            return shown && drawnPixels(shown->picture) > 200;
            },
            5s))
            << panel.toStdString() << " is drawn on no window of the session's X server";
    }
    EXPECT_TRUE(typesInto(reading, text));
    // In its corner of the screen's usable area, clear of the shell's top bar (whose System menu a
    // click on the player's upper half would otherwise reach).
    const QRect usable = shellWorkArea();
    ASSERT_GT(usable.top(), 0) << "the shell publishes no top bar";
    const std::optional<XwaylandWindow> player = shownOnXwayland(QStringLiteral("Read aloud player"));
    ASSERT_TRUE(player);
    EXPECT_TRUE(usable.contains(player->frame))
        << "the player at " << player->frame.x() << "," << player->frame.y() << " " << player->frame.width() << "x"
        << player->frame.height() << " leaves the usable area from y " << usable.top();

    std::optional<Platform::Accessibility::testing::AccessibleRef> pause;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return (pause = seat.showingButton(vorela.processId(), QStringLiteral("Pause"), 300ms)).has_value(); },
        5s))
        << "no Pause button on the player";
    ASSERT_TRUE(clickInTheMiddle(seat, keys, *pause));
    // The voice stops at the next word; what the sound server already took still plays.
    const auto paused = Monitor::Clock::now();
    EXPECT_EQ(monitor.soundAfter(paused + 1s, 2s), 0ms) << "still heard after the pause was pressed\n"
                                                        << vorela.ownLogs().right(3000).toStdString();
    EXPECT_TRUE(seat.frameShows(reading.window(), true)) << "the press took the reading target's keyboard";
    EXPECT_TRUE(typesInto(reading, text + u'k'));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// Whether `text` is `original` with one passage (or none) taken out.
bool withOnePassageOut(const QString& text, const QString& original)
{
    if (text.size() > original.size())
        return false;
    for (qsizetype kept = 0; kept <= text.size(); ++kept)
        if (QString(original.left(kept) + original.right(text.size() - kept)) == text)
            return true;
    return false;
}

// How the program draws its windows: in software (as where OpenGL is a software rasteriser, and
// as the tests' programs do by default) or with OpenGL.
enum class Drawing { software, openGl };

// The program as `scripts/run` starts it (the local stand-ins, whose flags turn polish on and
// whose rewrite corrects spelling) for a user signed up there, onboarding finished, drawing as
// the case says.
class GnomePolish : public ::testing::TestWithParam<Drawing>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inGnomeDesktop()) << "needs scripts/headless-desktop --gnome";
        ASSERT_TRUE(startSignedUpForPolish(services, seat, keys, vorela, email, password, programEnvironment()));
    }

    virtual QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = accessibleEnvironment();
        if (GetParam() == Drawing::openGl) {
            environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
            environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        }
        return environment;
    }

    std::optional<Platform::Accessibility::testing::AccessibleRef> find(const QString& name,
                                                                        std::chrono::milliseconds timeout)
    {
        return seat.showingButton(vorela.processId(), name, timeout);
    }

    ::testing::AssertionResult clickOn(const Platform::Accessibility::testing::AccessibleRef& control)
    {
        return clickInTheMiddle(seat, keys, control);
    }

    // The line selected a moment after the field came up, and the chevron beside it within 15 s.
    std::optional<Platform::Accessibility::testing::AccessibleRef> selectTheLineForItsChevron()
    {
        settle(1s);
        selectTheLine();
        std::optional<Platform::Accessibility::testing::AccessibleRef> chevron;
        fdn::testing::eventually([&] { return (chevron = find(chevronName, 300ms)).has_value(); }, 15s);
        return chevron;
    }

    std::optional<Platform::Accessibility::testing::AccessibleRef> enabledInsert()
    {
        return ::vorela::e2e::enabledInsert(seat, vorela.processId());
    }

    // Shift+Home from the caret at the end of the line: the passage selected from the keyboard.
    void selectTheLine()
    {
        keys.type({MutterKeys::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, MutterKeys::evLeftShift});
    }

    static inline const QString misspelt = QStringLiteral("I recieve teh letter.");
    static inline const QString corrected = QStringLiteral("I receive the letter.");
    static inline const QString email = QStringLiteral("polish@example.org");
    static inline const QString password = QStringLiteral("Tq7-violet-harbour");
    UserFolders folders;
    LocalServices services;
    WaylandSeat seat;
    MutterKeys keys;
    Application vorela;
};

// Mutter focuses every window that maps. The chevron beside a standing selection must leave the
// field the keyboard: no focus lost in 20 s, the card opened from it stays and writes on Insert,
// and letters typed over the next selection all reach the field.
TEST_P(GnomePolish, AStandingSelectionKeepsTheKeyboardAndTheChevronsCardInsertsTheRewrite)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(misspelt)) << "the field's program did not start or come to the front";
    std::optional<Platform::Accessibility::testing::AccessibleRef> chevron = selectTheLineForItsChevron();
    ASSERT_TRUE(chevron) << "no chevron beside the selection\n" << vorela.ownLogs().right(3000).toStdString();
    // Drawn where the bus says it is, in a window the desktop does not focus.
    const std::optional<QRect> chevronFrame = seat.frameOf(*chevron);
    std::optional<XwaylandWindow> drawn;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return (drawn = shownOnXwayland(QStringLiteral("Grammar polish"))).has_value(); }, 5s))
        << "the chevron shows on no window of the session's X server";
    if (drawn) {
        EXPECT_EQ(drawn->frame, chevronFrame.value_or(QRect()));
        EXPECT_GT(bluePixels(drawn->picture), 20) << "the chevron's window shows no chevron";
    }
    // The selection left standing, as the user leaves it.
    const int lostBefore = field.focusLosses();
    settle(20s);
    EXPECT_EQ(field.focusLosses() - lostBefore, 0) << "the field lost the keyboard while the selection stood";
    EXPECT_TRUE(seat.frameShows(field.window(), true)) << "the field's window is not the active one";

    chevron = find(chevronName, 5s);
    ASSERT_TRUE(chevron) << "the chevron went while the selection stood";
    ASSERT_TRUE(clickOn(*chevron));
    const std::optional<Platform::Accessibility::testing::AccessibleRef> insert = enabledInsert();
    ASSERT_TRUE(insert) << "no card with an enabled Insert after the chevron's press\n"
                        << vorela.ownLogs().right(4000).toStdString();
    ASSERT_TRUE(clickOn(*insert));
    // An empty read is the field emptied (the old text out, the new never in) or no change at all.
    EXPECT_EQ(field.waitForText(corrected, 15s).toStdString(), corrected.toStdString())
        << (field.changedAtMs() < 0 ? "the field never changed\n" : "the field changed to this\n")
        << vorela.ownLogs().right(4000).toStdString();

    // Ten letters 0.3 s apart over the next standing selection, its chevron beside it.
    settle(1s);
    selectTheLine();
    EXPECT_TRUE(fdn::testing::eventually([&] { return find(chevronName, 300ms).has_value(); }, 15s))
        << "no chevron beside the second selection";
    const int letters[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36}; // a to j
    for (const int letter : letters) {
        keys.type({letter}, {letter});
        settle(300ms);
    }
    EXPECT_EQ(field.waitForText(QStringLiteral("abcdefghij"), 5s).toStdString(), "abcdefghij");
    EXPECT_EQ(field.focusLosses() - lostBefore, 0) << "the field lost the keyboard to the program";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The card is drawn in a window GNOME never focuses; its instruction field takes the keys while it
// is open. The letters typed there are the instruction (the selection they would replace stays
// as it was), Enter asks for the rewrite it describes, and the next letters reach the field's
// program again.
TEST_P(GnomePolish, TheCardsInstructionFieldTakesTheTypedInstructionAndEnterGivesTheKeysBack)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(misspelt)) << "the field's program did not start or come to the front";
    std::optional<Platform::Accessibility::testing::AccessibleRef> chevron = selectTheLineForItsChevron();
    ASSERT_TRUE(chevron) << "no chevron beside the selection\n" << vorela.ownLogs().right(3000).toStdString();
    ASSERT_TRUE(clickOn(*chevron));
    ASSERT_TRUE(enabledInsert()) << "no card with an enabled Insert after the chevron's press\n"
                                 << vorela.ownLogs().right(4000).toStdString();
    const std::optional<Platform::Accessibility::testing::AccessibleRef> revise = find(
        QStringLiteral("Rewrite with AI"), 5s);
    ASSERT_TRUE(revise) << "the card offers no rewrite by instruction";
    const qsizetype asked = vorela.ownLogs().count("transform exchange");
    ASSERT_TRUE(clickOn(*revise));
    settle(500ms);

    const int shorter[] = {31, 35, 24, 19, 20, 18, 19}; // s h o r t e r
    for (const int letter : shorter)
        keys.type({letter}, {letter});
    std::optional<QString> instruction;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return (instruction = seat.fieldText(vorela.processId(), QStringLiteral("Instruction"), 300ms))
            == QStringLiteral("shorter");
        },
        5s))
        << "the instruction field holds \"" << instruction.value_or(QStringLiteral("(none)")).toStdString() << "\"\n"
        << vorela.ownLogs().right(3000).toStdString();
    settle(300ms);
    // The field reports its text only as it changes.
    const QString typedOver = field.text();
    EXPECT_EQ(field.changedAtMs(), -1) << "the letters went to the selection: \"" << typedOver.toStdString() << "\"";

    constexpr int evEnter = 28;
    keys.type({evEnter}, {evEnter});
    EXPECT_TRUE(fdn::testing::eventually([&] { return vorela.ownLogs().count("transform exchange") > asked; }, 10s))
        << "Enter asked for no rewrite\n"
        << vorela.ownLogs().right(3000).toStdString();
    EXPECT_TRUE(enabledInsert()) << "no rewrite came back on the card";
    // The selection still stands: the next letters take its place in the field's program.
    keys.type({24}, {24});
    keys.type({MutterKeys::evK}, {MutterKeys::evK});
    EXPECT_EQ(field.waitForText(QStringLiteral("ok"), 5s).toStdString(), "ok") << "the keys did not come back";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A loaded machine: the field's program answers the write's delete past the call's time-out, the
// old text already out. Insert's rewrite still follows it: the field is never left empty.
TEST_P(GnomePolish, AnInsertIntoAFieldThatAnswersItsDeleteLateStillWritesTheRewrite)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(misspelt, {QStringLiteral("--slow-deletes"), QStringLiteral("1500")}))
        << "the field's program did not start or come to the front";
    const std::optional<Platform::Accessibility::testing::AccessibleRef> chevron = selectTheLineForItsChevron();
    ASSERT_TRUE(chevron) << "no chevron beside the selection\n" << vorela.ownLogs().right(3000).toStdString();
    ASSERT_TRUE(clickOn(*chevron));
    const std::optional<Platform::Accessibility::testing::AccessibleRef> insert = enabledInsert();
    ASSERT_TRUE(insert) << "no card with an enabled Insert after the chevron's press\n"
                        << vorela.ownLogs().right(4000).toStdString();
    ASSERT_TRUE(clickOn(*insert));
    EXPECT_EQ(field.waitForText(corrected, 15s).toStdString(), corrected.toStdString())
        << (field.changedAtMs() < 0 ? "the field never changed\n" : "the field changed to this\n")
        << writeLines(vorela.ownLogs()).toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// GNOME lends other programs no keys: the rewrite goes in over the accessibility bus at once
// (no paste or typed keys tried and waited on first), as two edits a source view undoes one at a
// time. The first Control+Z leaves the passage out, never the old and new text side by side; the
// second brings the original back.
TEST_P(GnomePolish, AnInsertIntoASourceViewIsUndoneWithoutTheTwoTextsSideBySide)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(misspelt, {QStringLiteral("--source"), QStringLiteral("1")}))
        << "the field's program did not start or come to the front";
    std::optional<Platform::Accessibility::testing::AccessibleRef> chevron = selectTheLineForItsChevron();
    ASSERT_TRUE(chevron) << "no chevron beside the selection\n" << vorela.ownLogs().right(3000).toStdString();
    ASSERT_TRUE(clickOn(*chevron));
    const std::optional<Platform::Accessibility::testing::AccessibleRef> insert = enabledInsert();
    ASSERT_TRUE(insert) << "no card with an enabled Insert after the chevron's press\n"
                        << vorela.ownLogs().right(4000).toStdString();
    QElapsedTimer inserting;
    inserting.start();
    ASSERT_TRUE(clickOn(*insert));
    ASSERT_EQ(field.waitForText(corrected, 15s).toStdString(), corrected.toStdString())
        << vorela.ownLogs().right(4000).toStdString();
    // From the pointer's move to Insert: about 0.3 s of it is the test's wait for the card to
    // stand still before the click. A figure for the log, not a bound.
    RecordProperty("insertMilliseconds", int(inserting.elapsed()));
    std::cout << "Insert written in " << inserting.elapsed() << " ms" << std::endl;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return vorela.ownLogs().contains("Paste and typing skipped: this session lets us type no keys"); }, 5s))
        << writeLines(vorela.ownLogs()).toStdString();

    settle(1s);
    const auto undo = [&] {
        keys.type({MutterKeys::evLeftCtrl, MutterKeys::evZ}, {MutterKeys::evZ, MutterKeys::evLeftCtrl});
    };
    undo();
    settle(1s);
    // The original with at most one passage taken out: no letter of the rewrite beside it.
    const QString once = field.text();
    EXPECT_TRUE(withOnePassageOut(once, misspelt)) << once.toStdString();
    undo();
    EXPECT_EQ(field.waitForText(misspelt, 5s).toStdString(), misspelt.toStdString());
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A GNOME session without Xwayland has no window that GNOME leaves unfocused: polish shows
// nothing there, and a standing selection keeps the keyboard.
class GnomePolishWithoutXwayland : public GnomePolish
{
protected:
    QProcessEnvironment programEnvironment() const override
    {
        QProcessEnvironment environment = GnomePolish::programEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        return environment;
    }
};

TEST_P(GnomePolishWithoutXwayland, AStandingSelectionKeepsTheKeyboardAndNoChevronShows)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("I recieve teh letter."))) << "the field's program did not start";
    settle(1s);
    selectTheLine();
    settle(8s);
    EXPECT_EQ(field.focusLosses(), 0) << "the field lost the keyboard while the selection stood";
    EXPECT_TRUE(seat.frameShows(field.window(), true)) << "the field's window is not the active one";
    EXPECT_FALSE(find(chevronName, 0ms)) << "a chevron that would take the keyboard";
    // Standard error tells what this desktop gives the panels.
    EXPECT_TRUE(vorela.output().contains("the session has no X display: panels are not shown"))
        << vorela.output().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Drawn, GnomePolishWithoutXwayland, ::testing::Values(Drawing::software),
                         [](const ::testing::TestParamInfo<Drawing>&) { return std::string("inSoftware"); });

INSTANTIATE_TEST_SUITE_P(Drawn, GnomePolish, ::testing::Values(Drawing::software, Drawing::openGl),
                         [](const ::testing::TestParamInfo<Drawing>& param) {
    return std::string(param.param == Drawing::software ? "inSoftware" : "withOpenGl");
});

} // namespace
