// One fresh user's session with the real executable, from where the newcomer's walk ends: signed
// up and onboarded on a fresh home against the local stand-ins, the user meets the guided first
// dictation and dictates into a GTK3 field, polishes a passage of a GTK3 text view, reads a
// selection and a screen region aloud, finds both on Home, opens the settings with Ctrl+, over the
// main window, changes the reading speed in the tray, reports a problem, signs out back to
// onboarding and quits. Nothing the session stored is lost: the next start finds the rows, and the
// user's folders and database files are the user's alone. The run's latencies are printed.

#include "newcomer_walk.h"

#include "OnlineServiceStandIns/object_storage_fake.h"
#include "OnlineServiceStandIns/report_ingest_fake.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <optional>

using namespace std::chrono_literals;
using namespace vorela::e2e;
using vorela::statusbar::testing::findLabel;
using vorela::statusbar::testing::LayoutItem;

namespace {

const QString readSentence = QStringLiteral("The ferry leaves the harbour at seven and returns before dark.");
const QString pictureLine = QStringLiteral("Read this line aloud please");
const QString problem = QStringLiteral("The pill froze after I spoke");
const QString misspelt = QStringLiteral("I recieve teh letter.");
const QString corrected = QStringLiteral("I receive the letter.");
const QString polishRest = QStringLiteral(" The rest stays as written.");

std::chrono::milliseconds since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

class FreshUserWalk : public NewcomerWalk
{
protected:
    FreshUserWalk() : NewcomerWalk("fresh user") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NewcomerWalk::SetUp());
        // The tray's host first: the toolkit picks the tray route once, at start.
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
        QUrl bucket = storage.baseUrl();
        bucket.setPath(QStringLiteral("/walk-bucket"));
        environment.insert(QStringLiteral("VORELA_TEST_REPORT_STORAGE_URL"), bucket.toString());
        environment.insert(QStringLiteral("VORELA_REPORT_INGEST_BASE_URL"), ingest.baseUrl().toString());
    }

    // The menu of the item last registered.
    QString menuPath()
    {
        host.waitForItem(0ms);
        return host.menuPath();
    }

    // The tray menu, read again until it has a row `label`.
    const LayoutItem* trayRow(const QString& label, LayoutItem& root, std::chrono::milliseconds timeout = 30s)
    {
        fdn::testing::waitUntil(
            [&] {
            root = host.openMenu(menuPath());
            return findLabel(root, label) != nullptr;
            },
            timeout);
        return findLabel(root, label);
    }

    QString dataHome() const { return qEnvironmentVariable("XDG_DATA_HOME"); }

    static bool guideShown()
    {
        return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^Dictation guide$")})
                    .isEmpty();
    }

    static bool captureOverlayShown()
    {
        return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("Vorela screen capture")})
                    .isEmpty();
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    vorela::statusbar::testing::SniHostProbe host;
    Platform::ServiceFakes::ObjectStorageFake storage;
    Platform::ServiceFakes::ReportIngestFake ingest;
};

TEST_F(FreshUserWalk, OneSessionFromOnboardingToQuitKeepsEverything)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding(environment));
    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(ownLogs()); }, 40s));
    ASSERT_TRUE(host.waitForItem(30s)) << "no tray item";

    // 1. The guided first dictation: the first switch to another program brings its card, and a
    // dictation into the GTK3 field completes it; the user's clipboard is the same, byte for byte.
    ASSERT_NO_FATAL_FAILURE(
        waitForLog(QStringLiteral("Arming education flow - waiting for user to switch away from Vorela")));
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    ASSERT_EQ(ClipboardOwner::firstDifferingTarget(), std::nullopt) << "the user's clipboard is not served";
    DictationTarget field;
    ASSERT_TRUE(field.start());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Education flow starting")));
    EXPECT_TRUE(fdn::testing::eventually(guideShown, 10s)) << "the guide's card never showed";
    EXPECT_EQ(inputFocus(), field.window()) << "the guide took the focus";
    DictationKeys keys;
    keys.holdFn();
    settle(400ms);
    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_NO_FATAL_FAILURE(waitUntilSpoken());
    settle(300ms);
    keys.releaseFn();
    const auto released = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> inserted;
    fdn::testing::eventually(
        [&] {
        if (!field.text().trimmed().isEmpty())
            inserted = std::chrono::steady_clock::now();
        return inserted.has_value();
        },
        20s);
    ASSERT_TRUE(inserted) << "nothing was dictated into the GTK field";
    report("dictation release to text inserted", double(since(released, *inserted).count()), "ms");
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Education flow finished")));
    EXPECT_TRUE(fdn::testing::eventually([] { return !guideShown(); }, 5s)) << "the guide's card stays";
    QStringList dictations;
    ASSERT_TRUE(fdn::testing::eventually([&] { return !(dictations = storedDictations(dataHome())).isEmpty(); }, 20s))
        << "the dictation was not stored";
    ASSERT_EQ(dictations.size(), 1) << dictations.join(u'\n').toStdString();
    const QString transcript = dictations.first().section(u'|', 1, 1).trimmed();
    ASSERT_FALSE(transcript.isEmpty()) << dictations.first().toStdString();
    // The whole transcript, once: no half insertion and no second paste.
    EXPECT_EQ(field.waitForText(transcript, 5s).trimmed(), transcript);
    EXPECT_TRUE(clipboard.unchanged());

    // A passage selected in a GTK3 text view is polished: the chevron beside it opens the card
    // with the rewrite service's correction, Insert writes it over the passage alone, and the
    // user's clipboard is still theirs.
    {
        DictationTarget polished(GtkField::textView);
        ASSERT_TRUE(polished.startSelecting(misspelt + polishRest, 0, int(misspelt.size())));
        // The chevron beside the passage is a thin rail until the pointer rests on it: the user
        // moves the pointer over it and clicks.
        const std::optional<AccessibleRef> chevron = find(pushButtonRole, QStringLiteral("Polish paragraph"));
        ASSERT_TRUE(chevron) << "no chevron beside the selected passage; found:\n"
                             << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        const std::optional<QRect> frame = fdn::testing::runTask(client->extents(*chevron));
        ASSERT_TRUE(frame && !frame->isEmpty()) << "the chevron has no frame on the screen";
        xdotool(
            {QStringLiteral("mousemove"), QString::number(frame->center().x()), QString::number(frame->center().y())});
        settle(400ms);
        const auto asked = std::chrono::steady_clock::now();
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        // Insert is there but disabled until the rewrite came: clicked once it is enabled.
        const std::optional<AccessibleRef> insert = find(pushButtonRole, QStringLiteral("Insert"));
        ASSERT_TRUE(insert) << "the polish card did not open; found:\n"
                            << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        constexpr uint enabledStateBit = 8;
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            const std::optional<QList<uint>> states = fdn::testing::runTask(client->state(*insert));
            return states && !states->isEmpty() && (states->first() & (1u << enabledStateBit)) != 0;
            },
            15s))
            << "the card's Insert stayed disabled: no rewrite came";
        const std::optional<QRect> insertFrame = fdn::testing::runTask(client->extents(*insert));
        ASSERT_TRUE(insertFrame && !insertFrame->isEmpty()) << "the card's Insert has no frame on the screen";
        xdotool({QStringLiteral("mousemove"), QString::number(insertFrame->center().x()),
                 QString::number(insertFrame->center().y())});
        settle(200ms);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_EQ(polished.waitForText(corrected + polishRest, 15s), corrected + polishRest);
        report("polish chevron to rewrite inserted", double(since(asked, std::chrono::steady_clock::now()).count()),
               "ms");
        // Insert pastes over the passage: the clipboard comes back after the paste's delay.
        EXPECT_TRUE(clipboard.givenBack());
    }

    // 2. A selection read with the shortcut, then a screen region: the capture overlay, a region
    // dragged over a picture of a line of text, both heard on the null sink.
    Keyboard keyboard;
    GtkTarget reading;
    ASSERT_TRUE(reading.start(readSentence, 0, int(readSentence.size())));
    settle(500ms);
    const Monitor::Clock::time_point readPressed = keyboard.tapWithAlt(Shortcut::read);
    const std::optional<Monitor::Clock::time_point> readHeard = monitor.waitForSound(readPressed, 20s);
    ASSERT_TRUE(readHeard) << "the GTK selection was not read aloud";
    report("read shortcut to first sound", double(since(readPressed, *readHeard).count()), "ms");
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s)) << "the reading never ended";

    TextPicture picture;
    ASSERT_TRUE(picture.start(pictureLine));
    settle(500ms);
    // A loaded desktop can lose a synthetic key: while no overlay came, the user presses again.
    bool overlay = false;
    for (int press = 0; press < 3 && !overlay; ++press) {
        if (press > 0)
            std::printf("fresh user: the screenshot shortcut brought no overlay; pressed again\n");
        keyboard.tapWithAlt(Shortcut::screenshot);
        overlay = fdn::testing::eventually(captureOverlayShown, 10s);
    }
    ASSERT_TRUE(overlay) << "the screenshot shortcut never brought the capture overlay";
    settle(500ms);
    const QPoint origin = picture.origin();
    drag(origin + QPoint(5, 20), origin + QPoint(890, 130));
    const auto chosen = Monitor::Clock::now();
    const std::optional<Monitor::Clock::time_point> regionHeard = monitor.waitForSound(chosen, 30s);
    ASSERT_TRUE(regionHeard) << "the screen region's text was not read aloud";
    report("screen region chosen to first sound", double(since(chosen, *regionHeard).count()), "ms");
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(500ms); }, 30s));
    QStringList readings = readingsOnceStored(dataHome(), 2);
    EXPECT_EQ(readings.size(), 2) << readings.join(u'\n').toStdString();
    ASSERT_TRUE(readings.contains(readSentence)) << readings.join(u'\n').toStdString();
    QString regionText;
    for (const QString& text : readings) {
        if (text != readSentence)
            regionText = text.simplified();
    }
    EXPECT_EQ(regionText, pictureLine);

    // 3. Home, in the main window, lists the dictation and both readings.
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Open Vorela")));
    for (const QString& row : {transcript, readSentence, pictureLine}) {
        EXPECT_TRUE(showsText(row, 20s))
            << "Home does not list " << row.toStdString() << "; found:\n"
            << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    }

    // Ctrl+, typed over the main window opens its settings.
    {
        const QString pid = QString::number(vorela.processId());
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            return xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")}) == pid;
            },
            15s))
            << "the main window is not the active one";
        using Platform::Input::KeyAction;
        const std::unique_ptr<Platform::Input::KeyboardInput> input = Platform::Input::makeX11KeyboardInput();
        const auto key = [&input](Platform::Input::Keysym keysym, bool down) {
            EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::key(keysym, down)})));
            QThread::msleep(40);
        };
        constexpr Platform::Input::Keysym comma = 0x2c;
        constexpr Platform::Input::Keysym shiftLeft = 0xffe1;
        // The first key of a new synthetic-input client can go unrecorded: a Shift tap first.
        key(shiftLeft, true);
        key(shiftLeft, false);
        settle(200ms);
        key(Platform::Input::Keysyms::controlLeft, true);
        key(comma, true);
        key(comma, false);
        key(Platform::Input::Keysyms::controlLeft, false);
        EXPECT_TRUE(find(headingRole, QStringLiteral("General"), 20s))
            << "Ctrl+, did not open the settings; found:\n"
            << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    }

    // 4. The tray's speed row: the stored speed, the menu's title and the settings page follow it.
    {
        LayoutItem root;
        const LayoutItem* row = trayRow(QStringLiteral("1.2×"), root);
        ASSERT_TRUE(row) << "the tray lists no 1.2× speed";
        host.click(menuPath(), row->id);
        EXPECT_TRUE(fdn::testing::eventually(
            [&] { return std::abs(storedSpeedRate(dataHome()).value_or(0) - 1.2) < 0.001; }, 20s))
            << "the click on 1.2× was not stored";
        EXPECT_TRUE(trayRow(QStringLiteral("Speed: 1.2×"), root, 20s)) << "the tray shows another speed";
    }
    // The main window's Text to Speech page shows the speed on its picker.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Text to Speech")));
    constexpr uint comboBoxRole = 11;
    EXPECT_TRUE(find(comboBoxRole, QStringLiteral("1.2×"), 20s))
        << "the page shows another speed; found:\n"
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();

    // 5. A problem reported from the main window's help reaches the storage and ingest stand-ins.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Help")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Report a problem")));
    const std::optional<AccessibleRef> description = find(
        textRole, QStringLiteral("Describe what happened and what you expected…"));
    ASSERT_TRUE(description) << "no description field; found:\n"
                             << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    const std::optional<bool> typed = fdn::testing::runTask(client->insertText(*description, 0, problem));
    ASSERT_TRUE(typed && *typed) << client->lastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Send")));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !ingest.reports().empty(); }, 60s))
        << "no report reached the ingest stand-in";
    const QJsonObject sent = ingest.reports().front();
    EXPECT_EQ(sent.value(QStringLiteral("user_message")).toString(), problem);
    EXPECT_EQ(sent.value(QStringLiteral("source")).toString(), QStringLiteral("report_problem"));
    const QString path = sent.value(QStringLiteral("storage_path")).toString();
    const auto objects = storage.objects();
    ASSERT_EQ(objects.count(path), 1u) << "the bundle " << path.toStdString() << " is not in the storage stand-in";
    EXPECT_EQ(objects.at(path).contentType, QByteArray("application/zip"));
    EXPECT_TRUE(showsText(QStringLiteral("Report sent"), 15s)) << "the user is not told the report went";

    // 6. An update offered by a loopback feed needs a build with a feed and a key of its own tree,
    // installed as a user-owned build: the update stage's walk (update_e2e_test.cpp, preset
    // update-e2e) sees the tray's "Ready to install" and "Restart to Install" rows. This build has
    // neither feed nor key, so its tray offers no update.

    // 7. Logging out in the tray returns to onboarding's sign-in screen.
    const qsizetype onboardingShown = ownLogs().count("Onboarding: window shown");
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Log Out")));
    ASSERT_TRUE(
        fdn::testing::eventually([&] { return ownLogs().count("Onboarding: window shown") > onboardingShown; }, 30s))
        << "no onboarding after the log out";
    EXPECT_TRUE(find(pushButtonRole, QStringLiteral("Continue with Email"), 20s))
        << "no sign-in after the log out; found:\n"
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();

    // 8. Quit ends in order and keeps what the session stored.
    const QStringList storedDictationRows = storedDictations(dataHome());
    const QStringList storedReadingRows = listeningSessionTexts(dataHome());
    const qint64 pid = vorela.processId();
    const auto quitAsked = std::chrono::steady_clock::now();
    ASSERT_TRUE(signalProgram(pid, SIGTERM)) << "vorela had ended before the quit";
    ASSERT_TRUE(vorela.waitForFinished(20000));
    report("quit to process gone", double(since(quitAsked, std::chrono::steady_clock::now()).count()), "ms");
    EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vorela.exitCode(), 0);
    // The onboarding's image ended with a quit of its own before its fresh start in this process:
    // this quit is the last image's, from its start on.
    const QByteArray runLogs = logsOfRun(pid);
    const QByteArray quitLogs = runLogs.mid(runLogs.lastIndexOf("Starting synchronous configuration"));
    const qsizetype terminating = quitLogs.indexOf("App terminating, cleaning up integrations...");
    ASSERT_GE(terminating, 0) << "the quit never began its clean-up";
    EXPECT_LT(terminating, quitLogs.indexOf("\"Termination completed\""));
    EXPECT_EQ(quitLogs.count("\"Termination completed\""), 1);

    ASSERT_NO_FATAL_FAILURE(launchWith(environment));
    ASSERT_TRUE(fdn::testing::eventually([&] { return ownLogs().contains("Onboarding: window shown"); }, 40s))
        << "the next start is not at onboarding";
    EXPECT_EQ(storedDictations(dataHome()), storedDictationRows);
    EXPECT_EQ(listeningSessionTexts(dataHome()), storedReadingRows);

    // The folders the walk made and the files of its databases and journals are the user's alone:
    // the signed-in user's storage and the signed-out start's among them.
    const QStringList databases = expectOwnerOnly(dataHome());
    EXPECT_EQ(databases.size(), 2) << databases.join(u'\n').toStdString();

    ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    ASSERT_TRUE(vorela.waitForFinished(20000));
    EXPECT_EQ(vorela.exitCode(), 0);
}

} // namespace
