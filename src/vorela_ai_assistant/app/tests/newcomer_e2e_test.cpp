// A newcomer's first run of the real executable, as `scripts/run` starts it: the local stand-ins
// on the build configuration's 127.0.0.1 ports and vorela on a fresh home, with no test hook. A
// screen reader (the desktop's accessibility switch already on) signs up with a new e-mail and
// password, walks every onboarding screen with both uses chosen (the microphone test and the
// dictation demo hear speech played into "testmic", the read-aloud demo sounds on the null sink),
// finishes, then reads a GTK selection aloud and dictates into a GTK field. The password is in no
// log and no file of the home; the next start is signed in and goes to the main window. The
// figures of the run (peak memory, the demos' latencies) are printed for docs/PERFORMANCE.md.

#include "newcomer_walk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

class NewcomerEndToEnd : public NewcomerWalk
{
};

TEST_F(NewcomerEndToEnd, SignsUpWalksEveryScreenThenReadsAndDictatesAndTheNextStartIsSignedIn)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding());
    Keyboard keyboard;

    // Handed over: the shortcuts of the signed-in program read a GTK selection aloud...
    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(ownLogs()); }, 40s));
    // Memory as a signed-in start's idle shell is measured below: before anything is read.
    settle(3s);
    const std::optional<double> handedOver = statusMegabytes(vorela.processId(), "VmRSS");
    GtkTarget reading;
    ASSERT_TRUE(reading.start(QStringLiteral("Local stand-ins read this sentence aloud."), 0, 41));
    settle(500ms);
    const Monitor::Clock::time_point readPressed = keyboard.tapWithAlt(Shortcut::read);
    ASSERT_TRUE(monitor.waitForSound(readPressed, 20s)) << "the GTK selection was not read aloud";
    settle(3s);

    // ...and dictate into a GTK field.
    DictationTarget field;
    ASSERT_TRUE(field.start());
    DictationKeys keys;
    keys.holdFn();
    settle(400ms);
    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_NO_FATAL_FAILURE(waitUntilSpoken());
    settle(300ms);
    keys.releaseFn();
    EXPECT_TRUE(fdn::testing::eventually([&] { return !field.text().trimmed().isEmpty(); }, 20s))
        << "nothing was dictated into the GTK field";
    // A second dictation goes on from the first, a space between them.
    const QString first = field.text();
    settle(1s);
    keys.holdFn();
    settle(400ms);
    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_NO_FATAL_FAILURE(waitUntilSpoken());
    settle(300ms);
    keys.releaseFn();
    EXPECT_TRUE(fdn::testing::eventually([&] { return field.text().size() > first.size() + 1; }, 20s));
    EXPECT_TRUE(field.text().startsWith(first + QLatin1Char(' '))) << field.text().toStdString();
    // The GTK field's context went with it, though the read-aloud player stays above the field;
    // the practices in our own window skip the read.
    EXPECT_TRUE(ownLogs().contains("Screen context captured")) << ownLogs().toStdString();
    EXPECT_TRUE(ownLogs().contains("Screen context capture skipped - Vorela is frontmost"));
    EXPECT_FALSE(ownLogs().contains("Failed to capture screen context"));

    // The subtitles switched on by default wait for a player: a fresh home's start reports no
    // failure to show them.
    EXPECT_FALSE(ownLogs().contains("subtitles.display.failed")) << ownLogs().toStdString();

    ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    ASSERT_TRUE(vorela.waitForFinished(20000));
    EXPECT_EQ(vorela.exitCode(), 0);

    // The password is in no log, no stand-in output and no file of the fresh home, not even encoded.
    for (const QByteArray& form : {password.toUtf8(), password.toUtf8().toBase64()}) {
        EXPECT_FALSE(services.output().contains(form));
        for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            EXPECT_EQ(filesHolding(qEnvironmentVariable(folder), form), QStringList()) << folder;
    }

    // The next start is signed in: the main window, no onboarding.
    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_TRUE(fdn::testing::eventually([&] { return ownLogs().contains("showWindow: creating main window"); }, 40s))
        << ownLogs().toStdString();
    settle(3s);
    EXPECT_FALSE(ownLogs().contains("Onboarding: window shown"));
    const std::optional<double> mainShell = statusMegabytes(vorela.processId(), "VmRSS");
    if (handedOver && mainShell) {
        report("RSS after the hand-over", *handedOver, "MB");
        report("RSS of a signed-in start's main shell", *mainShell, "MB");
    }
}

// After the walk, as the newcomer starts the program again and again and presses the read
// shortcut over and over from each launch on: each time, the first press the program takes reads
// the GTK selection, even one taken before the program knows the voice chosen in onboarding.
TEST_F(NewcomerEndToEnd, AfterTheWalkTheFirstReadPressOfEachStartIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding());
    ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    ASSERT_TRUE(vorela.waitForFinished(20000));
    const QString sentence = QStringLiteral("Local stand-ins read this sentence aloud.");
    GtkTarget reading;
    ASSERT_TRUE(reading.start(sentence, 0, int(sentence.size())));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (int start = 1; start <= 8; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(focusWindow(reading.window())) << focusHolder();
        Application again;
        const auto launched = Monitor::Clock::now();
        const std::optional<int> presses = pressReadFromTheLaunch(again, environment);
        ASSERT_TRUE(presses) << again.output().toStdString();
        const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(launched, 20s);
        const QByteArray logs = again.ownLogs();
        EXPECT_FALSE(logs.contains("play() ignored")) << logs.toStdString();
        ASSERT_TRUE(heard) << *presses << " presses, nothing heard\n" << logs.toStdString();
        std::printf("newcomer: start %d, %d presses, %s\n", start, *presses,
                    logs.contains("play() waits for a voice") ? "the reading waited for the voice" : "a voice was set");
        EXPECT_TRUE(again.quit());
        settle(1s);
    }
}

// After the walk, the newcomer holds Right Control in gedit and speaks, and presses a letter by
// mistake mid-sentence. The letter is the user's shortcut in gedit as ever (Ctrl+A selects the
// document, nothing is typed over it), but what was said is kept as Escape keeps it: the pill says
// the dictation was cancelled and offers Undo, which types it after the document, and Home lists
// it with its Retry.
TEST_F(NewcomerEndToEnd, ALetterPressedByMistakeDuringTheHoldKeepsWhatWasSaidForUndo)
{
    constexpr uint menuItemRole = 35;
    constexpr Platform::Input::Keysym a = 0x61;
    constexpr Platform::Input::Keysym end = 0xff57;
    ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding());
    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(ownLogs()); }, 40s));
    QString problem;
    const auto sentences = vorela::dictation_testing::makeUtterance(
        QStringList(3, QStringLiteral("please call stella tomorrow morning")).join(u' '), speech.path(), &problem);
    ASSERT_TRUE(sentences) << problem.toStdString();
    const QString document = QStringLiteral("hello world");
    const std::pair<int, int> everything{0, int(document.size())};
    GeditWindow editor;
    ASSERT_TRUE(editor.start(document));
    ASSERT_EQ(editor.waitForText(document, 10s), document);
    DictationKeys keys;
    keys.tap(end);
    settle(1s);

    keys.holdFn();
    settle(400ms);
    speaker.start(QStringLiteral("paplay"), {sentences->wavPath});
    ASSERT_TRUE(speaker.waitForStarted(5000));
    // Two of the three sentences said, the letter.
    settle(std::chrono::milliseconds(qint64(sentences->seconds() * 2000 / 3)));
    keys.tap(a);
    EXPECT_TRUE(fdn::testing::eventually([&] { return editor.selection() == everything; }, 3s))
        << "Ctrl+A did not reach gedit";
    keys.releaseFn();
    // Cancelled, with its Undo (for five seconds from the letter on).
    const std::optional<AccessibleRef> undo = find(pushButtonRole, QStringLiteral("Undo cancel"), 3s);
    ASSERT_TRUE(undo) << "the pill offers no Undo; found:\n"
                      << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString()
                      << ownLogs().toStdString();
    EXPECT_TRUE(showsText(QStringLiteral("Dictation cancelled")));
    EXPECT_EQ(editor.text(), document) << "something was typed over the shortcut";
    keys.tap(end);
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const auto selection = editor.selection();
        return selection && selection->first == selection->second;
        },
        1s));
    ASSERT_TRUE(fdn::testing::runTask(client->doAction(*undo, 0)).value_or(false)) << client->lastError().toStdString();
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QString text = editor.text();
        return text.startsWith(document + QLatin1Char(' ')) && text.trimmed().size() > document.size();
        },
        30s))
        << editor.text().toStdString() << ownLogs().toStdString();
    ASSERT_NO_FATAL_FAILURE(waitUntilSpoken());

    // Home lists it, its Retry in the row's menu.
    const std::optional<AccessibleRef> actions = find(pushButtonRole, QStringLiteral("More actions"), 20s);
    ASSERT_TRUE(actions) << "Home lists no dictation; found:\n"
                         << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    ASSERT_TRUE(fdn::testing::runTask(client->doAction(*actions, 0)).value_or(false));
    EXPECT_TRUE(find(menuItemRole, QStringLiteral("Retry transcript"), 10s))
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
}

// An account the stand-ins already hold, on a machine that has forgotten it: a wrong password
// is told as such, the right one signs in to the same account (not a new one) and onboarding
// goes on from there.
TEST_F(NewcomerEndToEnd, AReturningAccountOnAForgetfulMachineSignsInAfterAWrongPassword)
{
    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    ASSERT_NO_FATAL_FAILURE(chooseBothUses());
    ASSERT_NO_FATAL_FAILURE(submitTheEmailForm(password));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app"), 30s));
    ASSERT_NO_FATAL_FAILURE(killVorela());
    ASSERT_NO_FATAL_FAILURE(forgetThisMachine());

    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    ASSERT_NO_FATAL_FAILURE(chooseBothUses());
    ASSERT_NO_FATAL_FAILURE(submitTheEmailForm(QStringLiteral("not-the-password")));
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return fdn::testing::runTask(describeTree(*client, application), {30s})
            .contains(QStringLiteral("The e-mail or password is not right."));
        },
        20s))
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    EXPECT_FALSE(find(headingRole, QStringLiteral("Your voice, in every app"), 1s));

    ASSERT_NO_FATAL_FAILURE(submitTheEmailForm(password));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app"), 30s));
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return loggedLine({"auth.sign_in.completed", "auth.is_new_user=false"});
        },
        10s))
        << ownLogs().toStdString();
}

} // namespace
