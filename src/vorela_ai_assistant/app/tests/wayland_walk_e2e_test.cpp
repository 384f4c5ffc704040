// A signed-in user's walk with the real executable in a headless KDE Wayland desktop, every key
// and pointer move through the desktop's RemoteDesktop portal and every shortcut through its
// GlobalShortcuts portal: a GTK3 selection read aloud by Ctrl+Alt+A (heard on the null sink),
// Ctrl+Alt+Space held over speech dictating into a GTK3 entry (the voice-typing stand-in's
// transcript, once), and Ctrl+Alt+X capturing a screen region by the Screenshot portal, the
// region dragged on our overlay and its text heard. The run's latencies are printed. And the same
// reading and dictation in full-screen Qt 6 windows on Qt's Wayland platform, the program's panels
// showing above them without taking their focus, the user's clipboard kept throughout; with every
// window minimised, a dictation left on the clipboard with the user's picture one step away.
// On sway (the program built again for its desktop), where neither a GlobalShortcuts nor a
// RemoteDesktop portal serves: the `vorela --action` commands in place of the shortcuts, the
// reading and the dictation into GTK3 windows (one kept off the accessibility bus), its copy and
// paste keys through a virtual keyboard, the panels above and the clipboard kept; and onboarding's
// practices hearing the commands they ask for; with every view in the scratchpad, a dictation left
// on the clipboard. Each program is built with its own desktop's walks
// only (VORELA_ON_SWAY).

#include "command_practices_walk.h"
#include "newcomer_walk.h"
#include "wayland_desktop.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Platform/ScreenCapture/portal_screenshot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <optional>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

const QString readSentence = QStringLiteral("The ferry leaves the harbour at seven and returns before dark.");
const QString spoken = QStringLiteral("please call stella");
const QString transcript = QStringLiteral("Please call Stella.");
const QString pictureLine = QStringLiteral("Read this line aloud please");
// The GTK3 target's name, its program's.
const QString gtkTargetName = QStringLiteral("vorela_gtk_text_target");

std::chrono::milliseconds since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

void report(const char* name, std::chrono::milliseconds value)
{
    reportFigure("wayland walk", name, double(value.count()), "ms");
}

#if !VORELA_ON_SWAY
// The Qt target on Qt's Wayland platform, its accessibility on.
QProcessEnvironment qtOnWayland()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}
#endif

// The user's clipboard: a picture's bytes served by wl-copy, which stays behind serving them.
bool copyPicture(const QByteArray& bytes)
{
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("image/png")});
    if (!copy.waitForStarted(5000))
        return false;
    copy.write(bytes);
    copy.closeWriteChannel();
    return copy.waitForFinished(5000) && copy.exitCode() == 0;
}

// The picture the user has on the clipboard in the walks: the test payload's PNG.
QByteArray userPicture()
{
    for (const auto& [type, bytes] : clipboard_test::payload()) {
        if (type == "image/png")
            return QByteArray::fromStdString(bytes);
    }
    return {};
}

QByteArray pastedPicture()
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"),
                {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("image/png")});
    paste.waitForFinished(5000);
    return paste.readAllStandardOutput();
}

QString pastedText()
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    paste.waitForFinished(5000);
    return QString::fromUtf8(paste.readAllStandardOutput());
}

#if !VORELA_ON_SWAY
QImage screenshot()
{
    const auto shot = Platform::ScreenCapture::takePortalScreenshotNow(QDBusConnection::sessionBus());
    return shot.status == Platform::ScreenCapture::PortalShotStatus::captured ? shot.image : QImage();
}

// The share of `frame`'s pixels that differ between two pictures of the screen (one pixel a
// point on this desktop).
double changedShare(const QImage& before, const QImage& after, QRect frame)
{
    frame = frame.intersected(before.rect());
    if (frame.isEmpty() || before.size() != after.size())
        return 0;
    qint64 changed = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 48)
                ++changed;
        }
    }
    return double(changed) / double(qint64(frame.width()) * frame.height());
}
#endif

bool onSway()
{
    return qgetenv("XDG_CURRENT_DESKTOP") == "sway";
}

class WaylandWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(onSway(), bool(VORELA_ON_SWAY)) << "the program's walks are for another desktop";
        ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        const QString seatProblem = onSway() ? seat.startWithoutKeys() : seat.start(true);
        ASSERT_TRUE(seatProblem.isEmpty()) << seatProblem.toStdString();
        ASSERT_TRUE(monitor.start()) << "the null sink's monitor cannot be recorded";
        const QString speechProblem = readyToHear(microphone, spoken, speech.path(), utterance);
        ASSERT_TRUE(speechProblem.isEmpty()) << speechProblem.toStdString();
        standIn.setFinalText(transcript);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = withoutSpeechService(applicationEnvironment(user));
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        // The capture overlay, a program of its own, is found by its window on the bus.
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return e;
    }

    QString dataHome() const { return qEnvironmentVariable("XDG_DATA_HOME"); }

    // The application the screen context of the stand-in's last session names: what the user
    // dictated into, read from the window in front.
    QString contextApplication() const
    {
        return standIn.connections().empty()
            ? QString()
            : standIn.connections().back().context.value(QStringLiteral("app_name")).toString();
    }

    // Speech between the user's `begin` and `end` into the empty GTK3 `field`: the transcript
    // arrives once. The time from `end` to the text is reported as `figure`.
    void dictateInto(WaylandField& field, Application& vorela, const std::function<void()>& begin,
                     const std::function<void()>& end, const char* figure)
    {
        ASSERT_NO_FATAL_FAILURE(speakBetween(begin, end));
        const qint64 ended = field.nowMs();
        ASSERT_TRUE(fdn::testing::eventually([&] { return !field.text().isEmpty(); }, 20s))
            << "nothing was dictated into the GTK entry\n"
            << vorela.ownLogs().toStdString();
        report(figure, std::chrono::milliseconds(field.changedAtMs() - ended));
        // The whole transcript, once: no half insertion and no second one.
        EXPECT_EQ(field.waitForText(transcript, 5s), transcript);
        settle(1s);
        EXPECT_EQ(field.text(), transcript);
    }

    // The sentence spoken a moment after the user's `begin`, and `end` a moment after it.
    void speakBetween(const std::function<void()>& begin, const std::function<void()>& end)
    {
        begin();
        settle(400ms);
        ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
        ASSERT_TRUE(microphone.waitUntilSpoken(20s));
        settle(300ms);
        end();
    }

    // The user's picture on the clipboard, the program started and on the bus, and an empty GTK3
    // entry in front.
    void startBesideAnEmptyField(Application& vorela,
                                 Platform::Accessibility::testing::AccessibilityHost& accessibility,
                                 WaylandField& field)
    {
        ASSERT_TRUE(copyPicture(userPicture())) << "wl-copy did not take the clipboard";
        ASSERT_TRUE(vorela.start(environment()));
        ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();
        ASSERT_TRUE(accessibility.attach(vorela.processId(), 20s)) << accessibility.error().toStdString();
        ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                                {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
            << "the dictation target did not become active";
    }

    // The dictation left on the clipboard, the pill saying so and how to paste it, and its Restore
    // clipboard giving the user's picture back byte for byte; the field untouched, the dictation
    // kept.
    void expectCopiedAndTheClipboardOneStepAway(Application& vorela,
                                                Platform::Accessibility::testing::AccessibilityHost& accessibility,
                                                WaylandField& field)
    {
        EXPECT_TRUE(fdn::testing::eventually([] { return pastedText() == transcript; }, 20s))
            << pastedText().toStdString() << vorela.ownLogs().toStdString();
        ASSERT_NO_FATAL_FAILURE(
            pressRestoreOnTheCopiedNotice(accessibility, [&] { return vorela.ownLogs().toStdString(); }));
        EXPECT_TRUE(fdn::testing::eventually([] { return pastedPicture() == userPicture(); }, 5s))
            << "the user's picture did not come back";
        EXPECT_EQ(field.text(), QString()) << "the field out of sight changed";
        EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
        EXPECT_TRUE(storedDictations(dataHome()).join(u'\n').contains(QStringLiteral("succeeded|") + transcript));
    }

    UserFolders folders;
    SignedInUser user;
    WaylandSeat seat;
    Monitor monitor;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<vorela::dictation_testing::TestUtterance> utterance;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
};

#if !VORELA_ON_SWAY
TEST_F(WaylandWalk, ReadsASelectionDictatesIntoAGtkEntryAndReadsAScreenRegion)
{
    Application vorela;
    ASSERT_TRUE(vorela.start(environment()));
    ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();
    // Home names the keys the desktop runs.
    EXPECT_TRUE(homeShows(vorela.processId(), QStringLiteral("Hold to dictate Ctrl Alt Space")));
    EXPECT_TRUE(homeShows(vorela.processId(), QStringLiteral("Select text and press Ctrl Alt A")));

    // 1. A selection in a GTK3 entry, read aloud by the read shortcut. The user selects it with
    // Shift+Home from the caret at its end. The desktop binds the program's shortcuts a moment
    // after it listens: while nothing sounds, the user presses again.
    WaylandField reading(seat);
    ASSERT_TRUE(reading.start(
        QStringLiteral("Reading target"),
        {QStringLiteral("--text"), readSentence, QStringLiteral("--caret"), QString::number(readSentence.size())}))
        << "the reading target did not become active";
    seat.selectToLineStart();
    std::optional<Monitor::Clock::time_point> readPressed;
    std::optional<Monitor::Clock::time_point> readHeard;
    for (int press = 0; press < 3 && !readHeard; ++press) {
        if (press > 0)
            std::printf("wayland walk: the read shortcut was not heard; pressed again\n");
        readPressed = seat.tapChord(WaylandChord::read);
        readHeard = monitor.waitForSound(*readPressed, 8s);
    }
    ASSERT_TRUE(readHeard) << "the GTK selection was not read aloud\n" << vorela.ownLogs().toStdString();
    report("read shortcut to first sound", since(*readPressed, *readHeard));
    // Trust was the bus's answer from the start: no grant a moment later restarted the shortcut
    // processor, which would have made the desktop's shortcuts session again.
    const QByteArray startLogs = vorela.ownLogs();
    EXPECT_TRUE(startLogs.contains("accessibilityObserver: initial wasGranted=true"));
    EXPECT_FALSE(startLogs.contains("permission granted - restarting processor"));
    EXPECT_EQ(startLogs.count("\"start() called"), 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s)) << "the reading never ended";

    // 2. The dictation chord held over speech in an empty GTK3 entry: the transcript arrives once.
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
        << "the dictation target did not become active";
    dictateInto(
        field, vorela, [&] { seat.holdChord(WaylandChord::dictate); },
        [&] { seat.releaseChord(WaylandChord::dictate); }, "dictation release to text inserted");
    if (HasFatalFailure())
        return;
    QStringList dictations;
    ASSERT_TRUE(fdn::testing::eventually([&] { return !(dictations = storedDictations(dataHome())).isEmpty(); }, 20s))
        << "the dictation was not stored";
    EXPECT_TRUE(dictations.first().startsWith(QStringLiteral("succeeded|") + transcript))
        << dictations.first().toStdString();
    // Named by the application, as on X11.
    EXPECT_EQ(storedDictationApplications(dataHome()).join(u',').toStdString(), gtkTargetName.toStdString());
    EXPECT_EQ(contextApplication().toStdString(), gtkTargetName.toStdString()) << "no screen context was sent";

    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
        << "the dictation's cues never ended";

    // 3. A line of large text across the screen, a region of it captured with the screenshot
    // shortcut: the portal's picture under our overlay, the region dragged with the pointer.
    WaylandField picture(seat);
    ASSERT_TRUE(picture.start(QStringLiteral("Text picture"),
                              {QStringLiteral("--label"), pictureLine, QStringLiteral("--label-size"),
                               QStringLiteral("24"), QStringLiteral("--text"), QString(), QStringLiteral("--caret"),
                               QStringLiteral("0"), QStringLiteral("--fullscreen"), QStringLiteral("1")}))
        << "the picture did not become active";
    // A full-screen window: its own coordinates are the screen's.
    const std::optional<QRect> line = seat.labelFrame(picture.processId(), pictureLine);
    ASSERT_TRUE(line) << "the picture's line has no frame on the bus";
    settle(500ms);
    const QString overlay = QStringLiteral("Vorela screen capture");
    bool shown = false;
    for (int press = 0; press < 3 && !shown; ++press) {
        if (press > 0)
            std::printf("wayland walk: the screenshot shortcut brought no overlay; pressed again\n");
        seat.tapChord(WaylandChord::screenshot);
        shown = fdn::testing::eventually([&] { return seat.frameShows(overlay); }, 10s);
    }
    ASSERT_TRUE(shown) << "the screenshot shortcut never brought the capture overlay\n"
                       << vorela.ownLogs().toStdString();
    settle(500ms);
    // The label spans the screen's width, its text (about 460 points wide) in the middle; the
    // region keeps clear of the panels and notices at the top right.
    const int middle = line->center().x();
    seat.drag(QPoint(middle - 260, std::max(line->top(), 2)), QPoint(middle + 260, line->bottom() + 4));
    const auto chosen = Monitor::Clock::now();
    const std::optional<Monitor::Clock::time_point> regionHeard = monitor.waitForSound(chosen, 30s);
    ASSERT_TRUE(regionHeard) << "the screen region's text was not read aloud\n" << vorela.ownLogs().toStdString();
    report("screen region chosen to first sound", since(chosen, *regionHeard));
    QStringList readings = readingsOnceStored(dataHome(), 2);
    EXPECT_EQ(readings.size(), 2) << readings.join(u'\n').toStdString();
    ASSERT_TRUE(readings.contains(readSentence)) << readings.join(u'\n').toStdString();
    readings.removeOne(readSentence);
    ASSERT_FALSE(readings.isEmpty());
    EXPECT_EQ(readings.first().simplified(), pictureLine);

    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

TEST_F(WaylandWalk, ReadsAQtSelectionAndDictatesIntoAQtLineEditWithItsPanelsAboveAndTheClipboardKept)
{
    const QByteArray picture = userPicture();
    ASSERT_TRUE(copyPicture(picture)) << "wl-copy did not take the clipboard";
    ASSERT_EQ(pastedPicture(), picture);

    Application vorela;
    ASSERT_TRUE(vorela.start(environment()));
    ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();

    // 1. A selection in a full-screen Qt line edit, read aloud by the read shortcut.
    WaylandField reading(seat, QStringLiteral(VORELA_QT_TEXT_TARGET));
    ASSERT_TRUE(
        reading.start(QStringLiteral("Qt reading target"),
                      {QStringLiteral("--text"), readSentence, QStringLiteral("--caret"),
                       QString::number(readSentence.size()), QStringLiteral("--fullscreen"), QStringLiteral("1")},
                      qtOnWayland()))
        << "the Qt reading target did not become active";
    seat.selectToLineStart();
    const QImage before = screenshot();
    ASSERT_FALSE(before.isNull()) << "no picture of the screen before the reading";
    std::optional<Monitor::Clock::time_point> readHeard;
    for (int press = 0; press < 3 && !readHeard; ++press) {
        if (press > 0)
            std::printf("wayland walk: the read shortcut was not heard; pressed again\n");
        const auto pressed = seat.tapChord(WaylandChord::read);
        readHeard = monitor.waitForSound(pressed, 8s);
    }
    ASSERT_TRUE(readHeard) << "the Qt selection was not read aloud\n" << vorela.ownLogs().toStdString();

    // While it speaks, the reading's panels float over the full-screen window, which keeps the
    // focus: the system voice's banner, the subtitles and the player.
    const QStringList readingPanels{QStringLiteral("Notice"), QStringLiteral("Subtitles"),
                                    QStringLiteral("Read aloud player")};
    std::vector<std::pair<QString, QRect>> panels;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        panels = seat.showingFrames(vorela.processId());
        std::erase_if(panels, [&](const auto& panel) { return !readingPanels.contains(panel.first); });
        return !panels.empty();
        },
        5s))
        << "no panel of the reading showed";
    const QImage during = screenshot();
    ASSERT_FALSE(during.isNull()) << "no picture of the screen during the reading";
    EXPECT_TRUE(seat.frameShows(QStringLiteral("Qt reading target"), true)) << "a panel took the focus";
    bool someAbove = false;
    for (const auto& [name, frame] : panels) {
        const double share = changedShare(before, during, frame);
        std::printf("wayland walk: panel \"%s\" at %d,%d %dx%d, %.0f%% of it over the window\n",
                    name.toUtf8().constData(), frame.x(), frame.y(), frame.width(), frame.height(), share * 100);
        someAbove = someAbove || share > 0.2;
    }
    EXPECT_TRUE(someAbove) << "no panel of the reading was seen above the full-screen window";
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s)) << "the reading never ended";
    EXPECT_TRUE(seat.frameShows(QStringLiteral("Qt reading target"), true));
    EXPECT_EQ(pastedPicture(), picture) << "the reading changed the clipboard";

    // 2. The dictation chord held over speech in an empty full-screen Qt line edit: the
    // transcript arrives once.
    WaylandField field(seat, QStringLiteral(VORELA_QT_TEXT_TARGET));
    ASSERT_TRUE(field.start(QStringLiteral("Qt dictation target"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0"),
                             QStringLiteral("--fullscreen"), QStringLiteral("1")},
                            qtOnWayland()))
        << "the Qt dictation target did not become active";
    seat.holdChord(WaylandChord::dictate);
    settle(400ms);
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    EXPECT_TRUE(seat.frameShows(QStringLiteral("Qt dictation target"), true)) << "dictating took the focus";
    settle(300ms);
    seat.releaseChord(WaylandChord::dictate);
    ASSERT_TRUE(fdn::testing::eventually([&] { return !field.text().isEmpty(); }, 20s))
        << "nothing was dictated into the Qt line edit\n"
        << vorela.ownLogs().toStdString();
    EXPECT_EQ(field.waitForText(transcript, 5s), transcript);
    settle(1s);
    EXPECT_EQ(field.text(), transcript);
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
        << "the dictation's cues never ended";
    EXPECT_EQ(pastedPicture(), picture) << "the dictation changed the clipboard";

    EXPECT_EQ(readingsOnceStored(dataHome(), 1), QStringList{readSentence});
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A KWin script of the test's, run once: every window minimised.
bool minimiseEveryWindow()
{
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/vorela-minimise-XXXXXX.js"));
    if (!script.open())
        return false;
    script.write("(function () {\n"
                 "    var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                 "    for (var i = 0; i < windows.length; ++i)\n"
                 "        if (windows[i].minimizable) windows[i].minimized = true;\n"
                 "})();\n");
    script.close();
    const auto call = [](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
                                                              QStringLiteral("/Scripting"),
                                                              QStringLiteral("org.kde.kwin.Scripting"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };
    const QString name = QStringLiteral("vorela-test-minimise");
    const bool ran = call(QStringLiteral("loadScript"), {script.fileName(), name}) && call(QStringLiteral("start"), {});
    call(QStringLiteral("unloadScript"), {name});
    return ran;
}

// Every window minimised, so that KWin has none active: a paste would go nowhere, so none is
// made. The sentence is left on the clipboard, the pill says so and how to paste it, and its
// Restore clipboard gives the user's picture back byte for byte.
TEST_F(WaylandWalk, WithEveryWindowMinimisedTheTextIsCopiedAndTheUsersClipboardOneStepAway)
{
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    WaylandField field(seat);
    ASSERT_NO_FATAL_FAILURE(startBesideAnEmptyField(vorela, accessibility, field));
    ASSERT_TRUE(minimiseEveryWindow()) << "KWin ran no script";
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        return !seat.frameShows(QStringLiteral("Dictation target"), true)
            && !seat.frameShows(QStringLiteral("Vorela"), true);
        },
        10s))
        << "a window stayed active";

    ASSERT_NO_FATAL_FAILURE(speakBetween([&] { seat.holdChord(WaylandChord::dictate); },
                                         [&] { seat.releaseChord(WaylandChord::dictate); }));
    expectCopiedAndTheClipboardOneStepAway(vorela, accessibility, field);
}
#else
// The program's command for an action, run as a desktop's key binding runs it.
bool runAction(const QProcessEnvironment& environment, const QString& action)
{
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), action});
    return command.waitForFinished(10000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

TEST_F(WaylandWalk, OnSwayTheActionCommandsReadAndDictateWithThePanelsAboveAndTheClipboardKept)
{
    const QByteArray picture = userPicture();
    ASSERT_TRUE(copyPicture(picture)) << "wl-copy did not take the clipboard";

    Application vorela;
    ASSERT_TRUE(vorela.start(environment()));
    ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();
    // No key of the program's works on sway: Home names the commands to bind there.
    EXPECT_TRUE(homeShows(vorela.processId(),
                          QStringLiteral("To dictate anywhere, bind \u201cvorela --action "
                                         "dictate-toggle\u201d to a key in sway's configuration")));
    EXPECT_TRUE(homeShows(vorela.processId(),
                          QStringLiteral("To listen anywhere, bind \u201cvorela --action "
                                         "read\u201d to a key in sway's configuration")));

    // 1. A selection in a GTK3 entry, read aloud by "vorela --action read". The entry selects it itself: no
    // user's keys (and so no PRIMARY) here, the bus reads it.
    WaylandField reading(seat);
    ASSERT_TRUE(
        reading.start(QStringLiteral("Reading target"),
                      {QStringLiteral("--text"), readSentence, QStringLiteral("--caret"),
                       QString::number(readSentence.size()), QStringLiteral("--select-to"), QStringLiteral("0")}))
        << "the reading target did not become active";
    settle(300ms);
    const auto readAsked = Monitor::Clock::now();
    ASSERT_TRUE(runAction(environment(), QStringLiteral("read")));
    const std::optional<Monitor::Clock::time_point> readHeard = monitor.waitForSound(readAsked, 10s);
    ASSERT_TRUE(readHeard) << "the GTK selection was not read aloud\n" << vorela.ownLogs().toStdString();
    report("sway: read command to first sound", since(readAsked, *readHeard));
    // While it speaks its panels show, and the window keeps the focus.
    ASSERT_TRUE(fdn::testing::eventually([&] { return !seat.showingFrames(vorela.processId()).empty(); }, 5s))
        << "no panel of the reading showed";
    EXPECT_TRUE(seat.frameShows(QStringLiteral("Reading target"), true)) << "a panel took the focus";
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s)) << "the reading never ended";
    EXPECT_EQ(pastedPicture(), picture) << "the reading changed the clipboard";

    // 2. "vorela --action dictate-toggle" around speech in an empty GTK3 entry: the transcript, once.
    WaylandField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("Dictation target"),
                            {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
        << "the dictation target did not become active";
    const auto toggle = [&] { EXPECT_TRUE(runAction(environment(), QStringLiteral("dictate-toggle"))); };
    dictateInto(field, vorela, toggle, toggle, "sway: dictation stop to text inserted");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(fdn::testing::eventually([&] { return !storedDictationApplications(dataHome()).isEmpty(); }, 20s))
        << "the dictation was not stored";
    // Named by the application, as on X11.
    EXPECT_EQ(storedDictationApplications(dataHome()).join(u',').toStdString(), gtkTargetName.toStdString());
    EXPECT_EQ(contextApplication().toStdString(), gtkTargetName.toStdString()) << "no screen context was sent";
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
        << "the dictation's cues never ended";

    // 3. The same into an entry kept off the accessibility bus, so no EditableText to write through: the
    // transcript goes by the clipboard and Ctrl+V on our virtual keyboard, and the user's picture comes back.
    // (Here the GTK entries of 1 and 2 are read by a copy and written by a paste too.)
    WaylandField unseen(seat);
    ASSERT_TRUE(
        unseen.startOffTheBus(QStringLiteral("Unseen target"),
                              {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")}))
        << "the unseen target did not start";
    settle(500ms);
    dictateInto(unseen, vorela, toggle, toggle, "sway: dictation stop to text pasted");
    if (HasFatalFailure())
        return;
    // Pasted by our keys: the virtual keyboard, Ctrl+V, the clipboard given back.
    const QByteArray logs = vorela.ownLogs();
    EXPECT_TRUE(logs.contains("Virtual keyboard: made")) << "no virtual keyboard was made";
    EXPECT_TRUE(logs.contains("insertion.method=KeyboardPaste")) << "the text did not come by a paste";
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s))
        << "the dictation's cues never ended";
    EXPECT_EQ(pastedPicture(), picture) << "the dictation changed the clipboard";
    EXPECT_EQ(readingsOnceStored(dataHome(), 1), QStringList{readSentence});

    // 4. Home's try-out, opened from its card, asks for the command bound too: no key does it here.
    EXPECT_TRUE(homePressShows(vorela.processId(),
                               QStringLiteral("To dictate anywhere, bind \u201cvorela --action "
                                              "dictate-toggle\u201d to a key in sway's configuration"),
                               QStringLiteral("First bind \u201cvorela --action dictate-toggle\u201d to a key "
                                              "in sway's configuration")));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// sway's tree, as swaymsg tells it: whether the seat's focus is on a workspace (no view focused).
bool swayFocusesAWorkspace()
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(5000))
        return false;
    std::vector<QJsonObject> pending{QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object()};
    while (!pending.empty()) {
        const QJsonObject node = pending.back();
        pending.pop_back();
        if (node.value(QLatin1String("focused")).toBool())
            return node.value(QLatin1String("type")).toString() == QLatin1String("workspace");
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                pending.push_back(child.toObject());
        }
    }
    return false;
}

// Every window put away in the scratchpad (sway's minimising), so that the focus is on the bare
// workspace: a paste would go nowhere, so none is made. The sentence is left on the clipboard,
// the pill says so and how to paste it, and its Restore clipboard gives the user's picture back
// byte for byte.
TEST_F(WaylandWalk, OnSwayWithNoViewFocusedTheTextIsCopiedAndTheUsersClipboardOneStepAway)
{
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    WaylandField field(seat);
    ASSERT_NO_FATAL_FAILURE(startBesideAnEmptyField(vorela, accessibility, field));
    ASSERT_TRUE(fdn::testing::eventually(
        [] {
        if (swayFocusesAWorkspace())
            return true;
        QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("move"), QStringLiteral("scratchpad")});
        return false;
        },
        10s))
        << "a view kept the focus";

    const auto toggle = [&] { EXPECT_TRUE(runAction(environment(), QStringLiteral("dictate-toggle"))); };
    ASSERT_NO_FATAL_FAILURE(speakBetween(toggle, toggle));
    expectCopiedAndTheClipboardOneStepAway(vorela, accessibility, field);
}

// Before onboarding ends, its practices ask for the commands bound in sway's configuration and
// hear them: dictate-toggle around speech dictates into the practice chat, and read reaches the
// read-aloud practice.
TEST_F(WaylandWalk, OnSwayOnboardingsPracticesHearTheCommandsTheyAskFor)
{
    Application vorela;
    const auto run = [&](const QString& name) { return runAction(environment(), name); };
    ASSERT_NO_FATAL_FAILURE(
        walkThePracticesByTheirCommands(vorela, environment(), run, microphone, utterance->wavPath, transcript));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

#endif

} // namespace
