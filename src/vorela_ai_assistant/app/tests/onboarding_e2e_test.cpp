// The real executable on a fresh home shows onboarding, walked as a screen reader walks it: each
// screen's button pressed over the accessibility bus, the sign-in form filled, one step back, a
// dictation language chosen, the permissions granted, up to the microphone test; killed there, it
// greets the user on the next start and carries on at the last checkpoint. From that checkpoint a
// dictation walk goes on to the end (the dictation demo skipped through); a listening walk passes
// the read-aloud shortcut (its own keys held and let go), the voice (the local catalogue's
// listed) and speed (set on its slider), the read-aloud practice and the screenshot practice,
// which takes one real screenshot of a line on the screen for one press. The permissions step
// asks the desktop for accessibility only on the user's press; its microphone card follows the
// desktop's test microphone going and coming back, and the restart it offers starts a new process
// that resumes at the permissions checkpoint.

#include "onboarding_walk.h"
#include "read_aloud_desktop.h"

#include "OnlineServiceStandIns/LocalServices/local_services.h"
#include "OnlineServiceStandIns/voice_catalogue_service_fake.h"

#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_resources.h"

#include "Foundation/bundle.h"
#include "Foundation/user_defaults.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Foundation/testing/window_manager.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

class OnboardingEndToEnd : public OnboardingWalk
{
protected:
    void TearDown() override
    {
        if (relaunched) {
            const qint64 pid = *relaunched;
            signalProgram(pid, SIGTERM);
            fdn::testing::detail::pumpUntil([pid] { return !processAlive(pid); }, fdn::testing::Guard{20s, false});
        }
        // The desktop's microphone as the other tests expect it.
        if (!testMicrophonePresent())
            loadTestMicrophone();
        OnboardingWalk::TearDown();
    }

    // Finds the process a relaunch started (this executable on this desktop, another process than
    // `previous`) and its application on the bus.
    void attachRelaunched(qint64 previous)
    {
        const QString executable = QFileInfo(QStringLiteral(VORELA_EXECUTABLE)).canonicalFilePath();
        // Another desktop's walk may run the same executable; the new process inherits ours.
        const QByteArray desktop = "VORELA_DESKTOP_RUN=" + qgetenv("VORELA_DESKTOP_RUN");
        const auto onThisDesktop = [&desktop](qint64 pid) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            return environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(desktop);
        };
        fdn::testing::detail::pumpUntil(
            [&] {
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                bool number = false;
                const qint64 pid = entry.toLongLong(&number);
                if (number && pid != previous && processAlive(pid)
                    && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == executable
                    && onThisDesktop(pid)) {
                    relaunched = pid;
                    return true;
                }
            }
            return false;
            },
            fdn::testing::Guard{30s, false});
        ASSERT_TRUE(relaunched) << "no new process after the restart";
        const std::optional<AccessibleRef> found = fdn::testing::runTask(client->waitForApplication(*relaunched, 30s),
                                                                         {40s});
        ASSERT_TRUE(found) << "the relaunched application never reached the accessibility bus";
        application = *found;
    }

    // Running and not a zombie waiting for its reaper.
    static bool processAlive(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
    }

    // The headless desktop's "testmic", a remapped source with no monitor of its own.
    static QString pactl(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("pactl"), arguments);
        if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
            return QStringLiteral("<failed>");
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    static bool testMicrophonePresent()
    {
        const QStringList sources = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
                                        .split(QLatin1Char('\n'));
        return std::any_of(sources.begin(), sources.end(), [](const QString& line) {
            return line.section(QLatin1Char('\t'), 1, 1) == QStringLiteral("testmic");
        });
    }
    static void unloadTestMicrophone()
    {
        for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                                       .split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("module-remap-source"))
                && line.contains(QStringLiteral("source_name=testmic"))) {
                ASSERT_NE(pactl({QStringLiteral("unload-module"), line.section(QLatin1Char('\t'), 0, 0)}),
                          QStringLiteral("<failed>"));
            }
        }
        ASSERT_FALSE(testMicrophonePresent());
    }
    static void loadTestMicrophone()
    {
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=testsink.monitor"), QStringLiteral("source_name=testmic"),
               QStringLiteral("source_properties=device.description=TestMic")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("testmic")});
        ASSERT_TRUE(testMicrophonePresent());
    }

    // When the application logged `message` (seconds since the epoch), from its log files.
    static std::optional<double> loggedAt(const QString& message)
    {
        for (const QJsonObject& record : vorela::e2e::loggedRecords()) {
            if (record.value(QStringLiteral("msg")).toString() == message)
                return record.value(QStringLiteral("t")).toDouble();
        }
        return std::nullopt;
    }

    // A start with nobody signed in; the sign-in is the real one, against this process's identity
    // stand-in.
    void launch()
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VORELA_TEST_IDENTITY_URL"), identity.baseUrl().toString());
        ASSERT_NO_FATAL_FAILURE(launchWith(environment));
    }

    // Signing in by e-mail, the form filled as a person fills it. A new e-mail signs up.
    void signInByEmail()
    {
        ASSERT_TRUE(find(headingRole, QStringLiteral("Welcome to Vorela")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue with Email")));
        ASSERT_NO_FATAL_FAILURE(typeInto(textRole, QStringLiteral("Email"), QStringLiteral("ada@example.org")));
        // The password's field is found by the bus but has no frame of its own: Tab from the e-mail.
        QProcess tab;
        tab.start(QStringLiteral("xdotool"),
                  {QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("type"), QStringLiteral("--delay"),
                   QStringLiteral("20"), QStringLiteral("hunter2Zq")});
        ASSERT_TRUE(tab.waitForFinished(15000) && tab.exitCode() == 0) << "xdotool failed";
    }

    // From welcome, with the use behind `choice`, through sign-in, the intro, working across
    // applications, the survey and the languages (none chosen) to the permissions step.
    void walkToThePermissions(const QString& choice)
    {
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, choice));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
        ASSERT_NO_FATAL_FAILURE(signInByEmail());
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
        ASSERT_NO_FATAL_FAILURE(answerTheSurvey());
        ASSERT_TRUE(find(headingRole, QStringLiteral("Which languages do you dictate in?")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    }

    // Permissions: the desktop's accessibility is asked for on the press; Next once it works.
    void grantThePermissions()
    {
        ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Allow Access")));
        ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Setting up voice typing")));
    }

    // The user records other keys, `keys` in xdotool's spelling (through the recorder's keyboard
    // grab), which also counts as tried.
    void recordOtherKeys(const QString& feature, const QString& keys)
    {
        // The keys go to the focused window: a click on the step's title gives it the focus.
        const std::optional<AccessibleRef> title = find(
            headingRole, QStringLiteral("Hold the %1 shortcut to try it").arg(feature), 20s);
        ASSERT_TRUE(title);
        const std::optional<QRect> frame = fdn::testing::runTask(client->extents(*title));
        ASSERT_TRUE(frame && !frame->isEmpty()) << "the title has no frame on the screen";
        QProcess click;
        click.start(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(frame->center().x()),
                     QString::number(frame->center().y()), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(click.waitForFinished(15000) && click.exitCode() == 0) << "xdotool failed";
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Change the %1 shortcut").arg(feature)));
        ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Reset the %1 shortcut to the default").arg(feature)));
        QProcess typing;
        typing.start(QStringLiteral("xdotool"),
                     {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), keys});
        ASSERT_TRUE(typing.waitForFinished(15000) && typing.exitCode() == 0) << "xdotool failed";
        ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Change the %1 shortcut").arg(feature)))
            << "the new keys were not taken; " << focusReport().toStdString();
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    }

    // The user holds the step's own keys (`keys` in xdotool's spelling) well past Qt's 100 ms,
    // with the step's window active, and lets go: the release moves the step on to `next`.
    void holdAndLetGo(const QString& feature, const QString& keys, const QString& next)
    {
        const std::optional<AccessibleRef> title = find(
            headingRole, QStringLiteral("Hold the %1 shortcut to try it").arg(feature), 20s);
        ASSERT_TRUE(title);
        const std::optional<QRect> frame = fdn::testing::runTask(client->extents(*title));
        ASSERT_TRUE(frame && !frame->isEmpty()) << "the title has no frame on the screen";
        const auto xdotool = [](const QStringList& arguments) {
            QProcess tool;
            tool.start(QStringLiteral("xdotool"), arguments);
            return tool.waitForFinished(15000) && tool.exitCode() == 0;
        };
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(frame->center().x()),
                             QString::number(frame->center().y()), QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), keys}));
        vorela::e2e::settle(1500ms);
        const bool stayedWhileHeld =
            find(headingRole, QStringLiteral("Hold the %1 shortcut to try it").arg(feature), 1s).has_value();
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), keys}));
        EXPECT_TRUE(stayedWhileHeld) << "the step moved on before the keys were let go";
        ASSERT_TRUE(find(headingRole, next, 20s))
            << "the release did not move the step on; " << focusReport().toStdString();
    }

    // Which window holds the X focus, for a failure: keys no grab took went there.
    QString focusReport() const
    {
        const auto output = [](const QStringList& arguments) {
            QProcess tool;
            tool.start(QStringLiteral("xdotool"), arguments);
            tool.waitForFinished(5000);
            return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        };
        const QString focused = output({QStringLiteral("getwindowfocus")});
        return QStringLiteral("X focus on window %1 (%2, pid %3), onboarding pid %4")
            .arg(focused, output({QStringLiteral("getwindowname"), focused}),
                 output({QStringLiteral("getwindowpid"), focused}), QString::number(vorela.processId()));
    }

    // The screenshot practice for real: a line of text shown on the screen, the shortcut pressed,
    // the line's region dragged on the capture overlay, its text recognised and read.
    void takeAScreenshotOfALine(const QString& shortcut)
    {
        vorela::e2e::TextPicture picture;
        ASSERT_TRUE(picture.start(QStringLiteral("Read this line aloud please"), false));
        QProcess press;
        press.start(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), shortcut});
        ASSERT_TRUE(press.waitForFinished(15000) && press.exitCode() == 0) << "xdotool failed";
        ASSERT_TRUE(fdn::testing::eventually(
            [] {
            return !vorela::e2e::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QStringLiteral("Vorela screen capture")})
                        .isEmpty();
            },
            10s))
            << "no capture overlay";
        vorela::e2e::settle(500ms);
        const QPoint origin = picture.origin();
        vorela::e2e::drag(origin + QPoint(5, 20), origin + QPoint(890, 130));
        // Continue opens once reading has begun.
        ASSERT_NO_FATAL_FAILURE(
            pressUntilShown(QStringLiteral("Continue"), QStringLiteral("You're ready to use Vorela"), 30s));
        // One press, one capture: no second overlay follows the first one's reading.
        const auto overlayShown = [] {
            return !vorela::e2e::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QStringLiteral("Vorela screen capture")})
                        .isEmpty();
        };
        const bool secondOverlay = fdn::testing::eventually(overlayShown, 3s);
        if (secondOverlay)
            vorela::e2e::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_FALSE(secondOverlay) << "one press of the shortcut started a second capture";
        // Its text was read: the attempt's sample says playback started. The log file gets a
        // line a moment after it is logged, longer on a loaded machine.
        EXPECT_TRUE(fdn::testing::eventually(
            [] {
            return !vorela::e2e::loggedMessages()
                        .filter(QStringLiteral("performance.operation=onboarding_screenshot_to_tts"))
                        .filter(QStringLiteral("capture.pipeline_outcome=tts_started"))
                        .isEmpty();
            },
            10s));
    }

    // The user's keys, `arguments` of xdotool's, to the window that has the keyboard focus.
    static void keys(const QStringList& arguments)
    {
        QProcess typing;
        typing.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(typing.waitForFinished(15000) && typing.exitCode() == 0) << "xdotool failed";
    }

    // The name of the control that has the keyboard focus, as a screen reader hears it.
    std::optional<QString> focusedName(std::chrono::milliseconds timeout = 1s)
    {
        const std::optional<AccessibleRef> focused = fdn::testing::runTask(client->waitForFocused(application, timeout),
                                                                           {timeout + 10s});
        if (!focused)
            return std::nullopt;
        return fdn::testing::runTask(client->name(*focused));
    }

    // Tab until `name` has the focus, then `key` on it. A disabled control is passed by, so this
    // also waits for one to open.
    void pressByKeys(const QString& name, const QString& key, std::chrono::milliseconds timeout = 20s)
    {
        QStringList passed;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeout.count()) {
            const std::optional<QString> before = focusedName(100ms);
            if (before == name) {
                ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("key"), key}));
                return;
            }
            ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("key"), QStringLiteral("Tab")}));
            // The focus moves a moment after the key.
            std::optional<QString> after;
            fdn::testing::eventually(
                [&] {
                after = focusedName(100ms);
                return after && after != before;
                },
                1500ms);
            if (passed.size() < 40)
                passed << after.value_or(QStringLiteral("(nothing)"));
        }
        FAIL() << "Tab never reached " << name.toStdString() << "; it went to: " << passed.join(", ").toStdString()
               << "; found:\n"
               << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    }

    // Holds the shortcut step's own keys past Qt's 100 ms and lets go: the step moves on to `next`.
    void holdKeysUntil(const QString& held, const QString& next)
    {
        ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("keydown"), held}));
        vorela::e2e::settle(1500ms);
        ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("keyup"), held}));
        ASSERT_TRUE(find(headingRole, next, 20s)) << "letting go of " << held.toStdString() << " did not lead on";
    }

    Platform::ServiceFakes::IdentityServiceFake identity;
    // The process a relaunch started, which the test did not start itself.
    std::optional<qint64> relaunched;
};

TEST_F(OnboardingEndToEnd, AWalkWithABackStepThenAKillAtACheckpointResumesWithTheGreeting)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));

    // Welcome: Next waits for a choice.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Type with your voice, not selected")));
    ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Type with your voice, selected")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    // Signing in by e-mail, the password read back as bullets.
    ASSERT_NO_FATAL_FAILURE(signInByEmail());
    const std::optional<AccessibleRef> password = find(passwordTextRole, QStringLiteral("Password"));
    ASSERT_TRUE(password) << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    const std::optional<QString> shown = fdn::testing::runTask(client->text(*password));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), 9);
    EXPECT_FALSE(shown->contains(QStringLiteral("hunter"))) << shown->toStdString();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    // The intro, then working across applications, a step back to the intro and on again.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint cross_applications stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Back")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    // The survey, one chip a question; a step back keeps the answer.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Just a few questions to get started")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Podcast")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Tell us about yourself")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Writer")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Back")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Just a few questions to get started")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Where do you spend time typing?")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Taking Notes")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    // The dictation languages: the combo opens and a language is chosen as a screen reader does.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Which languages do you dictate in?")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Choose dictation languages")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("German")));
    // Chosen: its chip, with the remove button a screen reader reads out.
    ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Remove German")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    // Permissions, a checkpoint; voice typing moves on by itself to the microphone test.
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint permissions stored")));
    ASSERT_NO_FATAL_FAILURE(grantThePermissions());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Test your microphone"), 20s));
    // No microphone service in this build: nothing is heard, so continue stays closed. Qt reports
    // every button enabled on the bus: pressing it shows it.
    ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Microphone")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    EXPECT_FALSE(find(headingRole, QStringLiteral("Hold the dictation shortcut to try it"), 2s));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Test your microphone")));

    ASSERT_NO_FATAL_FAILURE(killVorela());

    // The last checkpoint was the permissions step: the greeting, then that screen.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
}

// A user who chose dictation and passed the microphone test earlier in this onboarding, back at
// the permissions checkpoint: every dictation step on to the end, continue open on the
// microphone test, the dictation demo skipped through.
TEST_F(OnboardingEndToEnd, FromThePermissionsCheckpointThroughTheDictationStepsToTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(storeOnboardingProgress(QStringLiteral("permissions"),
                                                    {"welcome", "authentication", "intro", "cross_applications",
                                                     "survey", "language_selection", "permissions", "microphone_test"},
                                                    {QStringLiteral("dictate")}));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(grantThePermissions());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Test your microphone"), 20s));
    // Completed before: continue is open without a sound.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the dictation shortcut to try it"), 20s));
    ASSERT_NO_FATAL_FAILURE(recordOtherKeys(QStringLiteral("dictation"), QStringLiteral("ctrl+shift+k")));
    // The dictation demo, skipped through here (this walk has no speech to dictate): its
    // introduction, the chat window, the mail window.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Now try it for real"), 20s));
    // The introduction's Next fades in over its first second and a half.
    ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Next"),
                                                          QStringLiteral("Reply to a chat message")));
    ASSERT_NO_FATAL_FAILURE(
        pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Skip"), QStringLiteral("Write an e-mail")));
    ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Skip"), QString()));
    // Speaking against typing: Next comes at the end of its timeline.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Speaking is 4x faster than typing")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    // Set-up complete is a checkpoint.
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Finish")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: flow ended")));
}

// After a fresh onboarding of a dictating user the guided first dictation arms; the first switch
// to another application starts it (the step card mapped beside the pill, never focused), and a
// dictation started during the spotlight completes it: the pill leaves education mode and no
// panel of it stays mapped.
TEST_F(OnboardingEndToEnd, AfterTheWalkTheFirstSwitchAwayStartsTheGuidedDictationAndOneDictationCompletesIt)
{
    // Signed in at the stand-in before the start, as a user whose walk stopped at the permissions:
    // the walk's end then finds the account.
    identity.addUser(QStringLiteral("guided@example.org"), QStringLiteral("correct horse"), QStringLiteral("Guided"));
    const QString url = identity.baseUrl().toString();
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_TOOLKIT_URL"), url);
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), url);
    AuthenticationModule::Assembly authentication;
    authentication.firebaseConfigurator()->configure(*authentication.authTelemetry());
    fdn::testing::runTask(authentication.firebaseAuthService()->signIn(QStringLiteral("guided@example.org"),
                                                                       QStringLiteral("correct horse")),
                          {std::chrono::seconds(30)});
    ASSERT_NO_FATAL_FAILURE(storeOnboardingProgress(QStringLiteral("permissions"),
                                                    {"welcome", "authentication", "intro", "cross_applications",
                                                     "survey", "language_selection", "permissions", "microphone_test"},
                                                    {QStringLiteral("dictate")}));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(grantThePermissions());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Test your microphone"), 20s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the dictation shortcut to try it"), 20s));
    ASSERT_NO_FATAL_FAILURE(recordOtherKeys(QStringLiteral("dictation"), QStringLiteral("ctrl+shift+k")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Now try it for real"), 20s));
    ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Next"),
                                                          QStringLiteral("Reply to a chat message")));
    ASSERT_NO_FATAL_FAILURE(
        pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Skip"), QStringLiteral("Write an e-mail")));
    ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Skip"), QString()));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Speaking is 4x faster than typing")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Finish")));
    ASSERT_NO_FATAL_FAILURE(
        waitForLog(QStringLiteral("Arming education flow - waiting for user to switch away from Vorela")));

    // The active window needs a window manager.
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    vorela::e2e::GtkTarget editor;
    ASSERT_TRUE(editor.start(QStringLiteral("Dear team,"), 0, 0));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Education flow starting")));
    const auto guide = [] {
        return vorela::e2e::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral("^Dictation guide$")});
    };
    ASSERT_TRUE(fdn::testing::waitUntil([&guide] { return !guide().isEmpty(); }, 10s));
    EXPECT_EQ(vorela::e2e::xdotool({QStringLiteral("getactivewindow")}), editor.window());

    vorela::e2e::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+k")});
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Education flow finished")));
    vorela::e2e::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift+k")});
    EXPECT_TRUE(logged(QStringLiteral("setEducationMode: false")));
    EXPECT_TRUE(fdn::testing::waitUntil([&guide] { return guide().isEmpty(); }, 1500ms));
}

// Listening chosen: after voice typing come the read-aloud shortcut, the voice and the reading
// speed (set on its slider), the read-aloud practice (skipped), its ready screen (Next once
// revealed), the screenshot shortcut and the screenshot practice, which on the stand-in services
// lets the user continue without a run.
TEST_F(OnboardingEndToEnd, AListeningWalkPassesTheReadAloudAndScreenshotSteps)
{
    // The voice catalogue at the configured address, with vorela-local-services' voices.
    namespace local = Platform::ServiceFakes::LocalServices;
    Platform::ServiceFakes::VoiceCatalogueServiceFake catalogue{
        quint16(QUrl(fdn::Bundle::configValue(QStringLiteral("VMS_BASE_URL"))).port())};
    QList<Platform::ServiceFakes::VoiceCatalogueServiceFake::Voice> records;
    for (const local::CatalogueVoice& voice : local::catalogueVoices()) {
        Platform::ServiceFakes::VoiceCatalogueServiceFake::Voice record;
        record.slug = voice.slug;
        record.provider = voice.provider;
        record.name = voice.name;
        record.locale = voice.locale;
        record.gender = voice.gender;
        records.append(record);
    }
    ASSERT_FALSE(records.isEmpty());
    catalogue.setVoices(QStringLiteral("reader-app"), records);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));

    ASSERT_NO_FATAL_FAILURE(walkToThePermissions(QStringLiteral("Listen to any text, not selected")));
    ASSERT_NO_FATAL_FAILURE(grantThePermissions());

    // The read-aloud shortcut tried with its own keys, Left Alt+A, held and let go.
    ASSERT_NO_FATAL_FAILURE(
        holdAndLetGo(QStringLiteral("read-aloud"), QStringLiteral("alt+a"), QStringLiteral("Choose a voice")));
    // The catalogue's voice is on offer (not only the default voice of a catalogue not reached),
    // then the speed, set on the slider.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Choose a voice")));
    QString shown;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        shown = fdn::testing::runTask(describeTree(*client, application), {30s});
        return shown.contains(QStringLiteral(" / ") + records.front().name.section(u' ', 0, 0));
        },
        20s))
        << "no card of the catalogue's voice; found:\n"
        << shown.toStdString();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Pick your reading speed")));
    const std::optional<AccessibleRef> slider = find(sliderRole, QStringLiteral("Reading speed"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(fdn::testing::runTask(client->currentValue(*slider)), 12.0) << "1.0x is an eighth up";
    ASSERT_TRUE(fdn::testing::runTask(client->setCurrentValue(*slider, 50)));
    EXPECT_EQ(fdn::testing::runTask(client->currentValue(*slider)), 50.0) << "2.5x";
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Faster")));
    EXPECT_EQ(fdn::testing::runTask(client->currentValue(*slider)), 52.0) << "2.6x";
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));

    ASSERT_TRUE(find(headingRole, QStringLiteral("Hear it read aloud"), 20s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Skip")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Read-aloud is ready")));
    // Next takes presses once it has been revealed.
    QElapsedTimer revealed;
    revealed.start();
    fdn::testing::detail::pumpUntil([&] { return revealed.elapsed() > 2000; }, fdn::testing::Guard{10s, false});
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the screenshot shortcut to try it"), 20s));
    // Another feature's keys are refused; these are free.
    ASSERT_NO_FATAL_FAILURE(recordOtherKeys(QStringLiteral("screenshot"), QStringLiteral("ctrl+shift+j")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Listen to a screenshot")));
    ASSERT_NO_FATAL_FAILURE(takeAScreenshotOfALine(QStringLiteral("ctrl+shift+j")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Finish")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: flow ended")));
}

// A screen-reader user back at the permissions checkpoint with the read-aloud steps done before:
// the screenshot practice wants a pointer drag they cannot make, so its Continue stays shut, and
// its Skip, pressed over the accessibility bus, takes them on to the end.
TEST_F(OnboardingEndToEnd, TheScreenshotPracticeIsSkippedWithAScreenReadersPress)
{
    ASSERT_NO_FATAL_FAILURE(storeOnboardingProgress(
        QStringLiteral("permissions"),
        {"welcome", "authentication", "intro", "cross_applications", "survey", "language_selection", "permissions",
         "setup_voice_typing", "listening_shortcut", "voice_picker", "speed_picker", "listening_demo",
         "listening_ready", "screenshot_shortcut"},
        {QStringLiteral("listen")}));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(grantThePermissions());
    // Each read-aloud step was done before: its way on is open.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the read-aloud shortcut to try it"), 20s));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Continue"), QStringLiteral("Choose a voice"), 20s));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Pick your reading speed")));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Hear it read aloud"), 20s));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Skip"), QStringLiteral("Read-aloud is ready")));
    ASSERT_NO_FATAL_FAILURE(
        pressUntilShown(QStringLiteral("Next"), QStringLiteral("Hold the screenshot shortcut to try it"), 20s));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Continue"), QStringLiteral("Listen to a screenshot")));

    // Nothing was read: Continue takes the press (the bus reports every button enabled) and stays.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    EXPECT_FALSE(find(headingRole, QStringLiteral("You're ready to use Vorela"), 2s));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Listen to a screenshot")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Skip")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("You're ready to use Vorela"), 20s));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Finish")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: flow ended")));
}

// A keyboard user's first run on a desktop whose accessibility switch is off: from sign-up to Home
// with Tab, Space and Enter alone, no pointer. The bus only tells the test where the focus is.
TEST_F(OnboardingEndToEnd, TheKeyboardAloneTakesANewUserFromSignUpToHome)
{
    // A desktop's window manager gives the new window the keyboard.
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    const QString space = QStringLiteral("space");
    const QString enter = QStringLiteral("Return");

    ASSERT_TRUE(find(headingRole, QStringLiteral("What would you like Vorela to help with?")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Listen to any text, not selected"), space));
    ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Listen to any text, selected")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), enter));

    // Sign-up: the form takes the focus in its e-mail field; Enter there moves on to the password
    // and Enter in the password sends the form.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Welcome to Vorela")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Continue with Email"), enter));
    ASSERT_TRUE(find(textRole, QStringLiteral("Email")));
    ASSERT_EQ(focusedName(5s), std::optional<QString>(QStringLiteral("Email")));
    ASSERT_NO_FATAL_FAILURE(keys(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("keys@example.org")}));
    ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_EQ(focusedName(5s), std::optional<QString>(QStringLiteral("Password")));
    ASSERT_NO_FATAL_FAILURE(
        keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("hunter2Zq")}));
    ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("key"), QStringLiteral("Return")}));

    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app"), 30s));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), space));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint cross_applications stored")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Continue"), enter));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Just a few questions to get started")));
    for (const char* answer : {"Podcast", "Writer", "Taking Notes"}) {
        ASSERT_NO_FATAL_FAILURE(pressByKeys(QString::fromLatin1(answer), space));
        ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), enter));
    }
    ASSERT_TRUE(find(headingRole, QStringLiteral("Which languages do you dictate in?")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), enter));

    // Allow Access turns the desktop's switch on; Next opens once the grant is proven to work.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
    ASSERT_EQ(accessibilityEnabled(), std::optional<bool>(false));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Allow Access"), enter));
    EXPECT_TRUE(fdn::testing::eventually([] { return accessibilityEnabled() == std::optional<bool>(true); }, 5s));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), space, 40s));

    // Reading aloud: its shortcut held, the voice, the speed, the practice skipped.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the read-aloud shortcut to try it"), 30s));
    ASSERT_NO_FATAL_FAILURE(holdKeysUntil(QStringLiteral("alt+a"), QStringLiteral("Choose a voice")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), enter));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Pick your reading speed")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), space));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hear it read aloud"), 20s));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Skip"), enter));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Read-aloud is ready")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Next"), space));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the screenshot shortcut to try it"), 20s));
    ASSERT_NO_FATAL_FAILURE(holdKeysUntil(QStringLiteral("alt+x"), QStringLiteral("Listen to a screenshot")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Skip"), enter));

    ASSERT_TRUE(find(headingRole, QStringLiteral("You're ready to use Vorela"), 20s));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
    ASSERT_NO_FATAL_FAILURE(pressByKeys(QStringLiteral("Finish"), enter));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding handed over to a fresh start")));
    // The fresh start, signed in, opens Home; its application on the bus is a new one.
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Main window: first frame shown")));
    QElapsedTimer elapsed;
    elapsed.start();
    bool home = false;
    while (!home && elapsed.elapsed() < 30000) {
        const std::optional<AccessibleRef> found = fdn::testing::runTask(
            client->waitForApplication(vorela.processId(), 10s), {20s});
        ASSERT_TRUE(found) << "the fresh start never reached the accessibility bus";
        application = *found;
        home = find(headingRole, QStringLiteral("Home"), 2s).has_value();
    }
    ASSERT_TRUE(home) << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
}

TEST_F(OnboardingEndToEnd, PermissionsResumeAtTheirCheckpointAndAskForAccessibilityOnlyOnThePress)
{
    ASSERT_TRUE(setAccessibilityEnabled(false));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    ASSERT_NO_FATAL_FAILURE(walkToThePermissions(QStringLiteral("Type with your voice, not selected")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint permissions stored")));

    // A fresh start resumes at the permissions checkpoint.
    ASSERT_NO_FATAL_FAILURE(killVorela());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
    // Nothing turned the desktop's switch on by itself: not either start nor the screen.
    EXPECT_EQ(accessibilityEnabled(), std::optional<bool>(false));

    // The press turns it on; granted, with the test microphone there, no card asks any more.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Allow Access")));
    EXPECT_EQ(accessibilityEnabled(), std::optional<bool>(true));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));
    // The check that the grant works has ended (its spinner gone): verified.
    ASSERT_NO_FATAL_FAILURE(waitForGone(animationRole, QStringLiteral("Loading")));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));
}

// Dictation chosen, back at the permissions checkpoint: Allow Access turns the desktop's switch on
// and the grant is proven to work (how long that takes is printed); the microphone card follows
// the test microphone unloaded (it offers a restart) and loaded again (granted); unloaded once
// more, its restart is taken, and the new process greets the user at the permissions checkpoint
// and lets them on to voice typing.
TEST_F(OnboardingEndToEnd, TheMicrophoneCardFollowsTheTestMicrophoneAndItsRestartResumesAtThePermissions)
{
    ASSERT_NO_FATAL_FAILURE(storeOnboardingProgress(
        QStringLiteral("permissions"),
        {"welcome", "authentication", "intro", "cross_applications", "survey", "language_selection"},
        {QStringLiteral("dictate")}));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));

    const double pressed = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Allow Access")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: accessibility verified")));
    const std::optional<double> verified = loggedAt(QStringLiteral("Onboarding: accessibility verified"));
    ASSERT_TRUE(verified);
    std::printf("Allow Access -> verified: %.0f ms\n", (*verified - pressed) * 1000.0);
    RecordProperty("allow_access_to_verified_ms", static_cast<int>((*verified - pressed) * 1000.0));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));

    // The microphone goes: its card asks for a restart, which finds it again.
    ASSERT_NO_FATAL_FAILURE(unloadTestMicrophone());
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Restart Vorela"), true));
    // It comes back: granted, nothing to press.
    ASSERT_NO_FATAL_FAILURE(loadTestMicrophone());
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Restart Vorela"), false));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));

    // Gone again, and the restart taken: this process ends and a new one resumes here. The new
    // one cannot start before this test reaps the old (its helper waits for the pid to go), so
    // the microphone is back before it looks.
    ASSERT_NO_FATAL_FAILURE(unloadTestMicrophone());
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Restart Vorela"), true));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Restart Vorela")));
    ASSERT_NO_FATAL_FAILURE(loadTestMicrophone());
    const qint64 first = vorela.processId();
    ASSERT_TRUE(vorela.waitForFinished(20000)) << "the restart did not end the process";
    ASSERT_NO_FATAL_FAILURE(attachRelaunched(first));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s))
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
    // The desktop's switch stayed on and the microphone is there: nothing is asked for any more.
    EXPECT_EQ(accessibilityEnabled(), std::optional<bool>(true));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Setting up voice typing")));
}

} // namespace
