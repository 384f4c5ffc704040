// The real executable, signed in with its main window drawn by the software scene graph, once no
// thread can start for it: a pids group of the kernel leaves it no task to spare, so that each
// clone it asks for fails with EAGAIN, as on a machine out of processes. It is left alone for
// longer than Qt keeps an idle pool thread (30 s); then the user reads a selection aloud (heard on
// the sink and kept in the history), dictates into a field (the transcript is typed there) and
// selects a passage, which brings the polish chevron, with the floating panels each of these
// makes; the window is resized and taken through three pages: it still draws and answers, and
// SIGTERM ends it, with what the user changed meanwhile written. Started inside such a cap, its
// shortcuts arm once threads start again.
#include "accessible_vorela.h"
#include "dictation_desktop.h"
#include "flag_service.h"

#include "OnlineServiceStandIns/speech_service_fake.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Foundation/testing/process_budget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;
using fdn::testing::ProcessBudget;

const QString heading = QStringLiteral("heading");

// Qt Quick's software backend draws the windows: no OpenGL driver is loaded.
bool drawnBySoftware(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mapped = maps.readAll();
    return mapped.contains("libQt6Quick") && !mapped.contains("libLLVM") && !mapped.contains("_dri.so");
}

// What pthread_create answers in a process of `budget`'s group: 0, or the error number.
int threadStartIn(ProcessBudget& budget)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import ctypes, sys\n"
                                "sys.stdin.readline()\n"
                                "libc = ctypes.CDLL(None)\n"
                                "body = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)(lambda _: None)\n"
                                "thread = ctypes.c_ulong()\n"
                                "print(libc.pthread_create(ctypes.byref(thread), None, body, None), flush=True)\n")});
    if (!probe.waitForStarted(5000) || !budget.add(probe.processId()))
        return -1;
    probe.write("go\n");
    probe.waitForFinished(10000);
    bool read = false;
    const int answer = probe.readAllStandardOutput().trimmed().toInt(&read);
    return read ? answer : -1;
}

// Gone, or ended and not yet reaped.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The main window on the X display.
QString mainWindowId()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Vorela$")});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
}

// The word added on the Dictionary page, and listed there.
::testing::AssertionResult addToDictionary(RunningVorela& vorela, const QString& word)
{
    if (!vorela.openPage(QStringLiteral("Dictionary"), QStringLiteral("Dictionary")))
        return ::testing::AssertionFailure() << "the Dictionary page did not open";
    const std::optional<a11y::AccessibleNode> field = vorela.node(QStringLiteral("text"),
                                                                  QStringLiteral("Word or phrase"));
    if (!field || !vorela.insertText(*field, 0, word))
        return ::testing::AssertionFailure() << "no word typed: " << vorela.error();
    if (!vorela.click(button, QStringLiteral("Add")))
        return ::testing::AssertionFailure() << "no Add button";
    return vorela.shows({{QStringLiteral("label"), word}});
}

class OutOfProcessesEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(a11y::setAccessibilityEnabled(true));
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    SignedInUser user;
    statusbar::testing::SniHostProbe host;
};

// What a user brings to the program, each in another program's window: a sentence selected to be
// read, an empty field to dictate into and a passage to polish; the speech and voice-typing
// stand-ins, the microphone the program hears and the flag service that turns polish on.
struct ThreeUses
{
    static inline const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    static inline const QString spoken = QStringLiteral("please call stella");
    static inline const QString transcript = QStringLiteral("Please call Stella.");
    static inline const QString passage = QStringLiteral("I recieve teh letter and answer it tomorow.");

    ::testing::AssertionResult start()
    {
        if (!flags.reachable())
            return ::testing::AssertionFailure() << "the flag service's port is taken";
        if (!desktop.start())
            return ::testing::AssertionFailure() << "no window manager";
        if (!monitor.start())
            return ::testing::AssertionFailure() << "the null sink's monitor cannot be recorded";
        if (const QString problem = microphone.start(); !problem.isEmpty())
            return ::testing::AssertionFailure() << problem.toStdString();
        QString problem;
        utterance = dictation_testing::makeUtterance(spoken, speech.path(), &problem);
        if (!utterance)
            return ::testing::AssertionFailure() << problem.toStdString();
        voiceTyping.setFinalText(transcript);
        if (!polished.start(passage))
            return ::testing::AssertionFailure() << "the polish field did not start";
        if (!dictated.start())
            return ::testing::AssertionFailure() << "the dictation field did not start";
        if (!read.start(sentence, 0, int(sentence.size())))
            return ::testing::AssertionFailure() << "the reading's window did not start";
        return ::testing::AssertionSuccess();
    }

    // The utterance spoken while the dictation key is held in the window in front; whether the
    // program `pid` ended the dictation.
    ::testing::AssertionResult dictate(qint64 pid)
    {
        const qsizetype ended = logsOfRun(pid).count("dictation.session.end");
        keys.holdFn();
        settle(400ms);
        if (!microphone.startSpeaking(utterance->wavPath) || !microphone.waitUntilSpoken(20s)) {
            keys.releaseFn();
            return ::testing::AssertionFailure() << "the microphone did not speak";
        }
        settle(300ms);
        keys.releaseFn();
        if (!fdn::testing::waitUntil([&] { return logsOfRun(pid).count("dictation.session.end") > ended; }, 30s))
            return ::testing::AssertionFailure() << "the dictation never ended";
        return ::testing::AssertionSuccess();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("VORELA_TEST_AUDIO_API_URL"), speechService.baseUrl().toString());
        extra.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), voiceTyping.url().toString());
        return extra;
    }

    ReachableFlagService flags;
    Desktop desktop;
    Monitor monitor;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<dictation_testing::TestUtterance> utterance;
    Platform::ServiceFakes::SpeechServiceFake speechService;
    Platform::ServiceFakes::VoiceTypingServiceFake voiceTyping{[](const QString& token) { return !token.isEmpty(); }};
    DictationTarget polished{GtkField::textView};
    DictationTarget dictated;
    GtkTarget read;
    DictationKeys keys;
};

// The program's main window, which takes the focus once mapped, has it (or the wait is over).
void waitForTheMainWindowsFocus(qint64 pid)
{
    fdn::testing::waitUntil([&] { return logsOfRun(pid).contains("revealWindow: "); }, 10s);
    if (logsOfRun(pid).contains("revealWindow: ordering front + activating"))
        fdn::testing::waitUntil(
            [&] {
            return xdotool({QStringLiteral("getwindowpid"), inputFocus()}) == QString::number(pid);
            },
            10s);
}

TEST_F(OutOfProcessesEndToEnd, TheFirstReadingDictationAndChevronComeAndTheWindowStillDrawsAndAnswers)
{
    const QString word = QStringLiteral("quokkaberry");
    ThreeUses uses;
    ASSERT_TRUE(uses.start());
    ProcessBudget budget;
    RunningVorela vorela(user, host, QStringLiteral(VORELA_EXECUTABLE), uses.environment());
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(vorela.shows({{heading, QStringLiteral("Home")}}));
    const qint64 pid = vorela.processId();
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return shortcutsListen(logsOfRun(pid)); }, 30s))
        << "the program's shortcuts never listened";
    waitForTheMainWindowsFocus(pid);
    ASSERT_TRUE(drawnBySoftware(pid));
    // Polish on, the window announces it first; the user closes the card.
    const QString tryIt = QStringLiteral("Try it out");
    ASSERT_TRUE(vorela.shows({{button, tryIt}})) << "no announcement of grammar polish";
    ASSERT_TRUE(vorela.clickLast(button, QStringLiteral("Close")));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !a11y::find(vorela.walk(), button, tryIt); }, 10s));
    const std::optional<a11y::AccessibleNode> window = vorela.node(QStringLiteral("frame"), QStringLiteral("Vorela"));
    ASSERT_TRUE(window);
    const QImage home = vorela.picture(*window);
    ASSERT_FALSE(home.isNull());

    ASSERT_TRUE(budget.leaveNoneSpare(pid)) << budget.error().toStdString();
    EXPECT_EQ(threadStartIn(budget), EAGAIN) << "a thread still starts in the program's group";
    const int refusedBefore = budget.refused();
    EXPECT_GE(refusedBefore, 1);
    fdn::testing::waitUntil([] { return false; }, 35s);

    // The selection read aloud: its mini player, subtitles and tip are the first panels made now.
    ASSERT_TRUE(focusWindow(uses.read.window()));
    Keyboard keyboard;
    const Monitor::Clock::time_point pressed = keyboard.tapWithAlt(Shortcut::read);
    EXPECT_TRUE(uses.monitor.waitForSound(pressed, 15s)) << "the reading was not heard";

    // A dictation into the empty field types the transcript there.
    ASSERT_TRUE(focusWindow(uses.dictated.window()));
    EXPECT_TRUE(uses.dictate(pid));
    EXPECT_EQ(uses.dictated.waitForText(ThreeUses::transcript, 10s), ThreeUses::transcript);

    // The passage selected from the keyboard brings the chevron beside it.
    ASSERT_TRUE(focusWindow(uses.polished.window()));
    settle(1s);
    xdotool({QStringLiteral("key"), QStringLiteral("shift+Home")});
    const std::optional<a11y::AccessibleNode> chevron = vorela.node(button, QStringLiteral("Polish paragraph"));
    EXPECT_TRUE(chevron) << "no chevron beside the passage";

    // A larger window than it ever drew, and pages it has not drawn yet.
    const QString windowId = mainWindowId();
    ASSERT_FALSE(windowId.isEmpty());
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowsize"), windowId, QStringLiteral("1260"), QStringLiteral("780")}),
        0);
    ASSERT_TRUE(focusWindow(windowId)) << "the main window did not come to the front";
    ASSERT_TRUE(vorela.openPage(QStringLiteral("Text to Speech"), QStringLiteral("Text to Speech")))
        << "the window no longer answers";
    ASSERT_TRUE(vorela.openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
    ASSERT_TRUE(addToDictionary(vorela, word));

    // Drawn anew: the window's picture at its new size, another than Home's.
    const std::optional<a11y::AccessibleNode> resized = vorela.node(QStringLiteral("frame"), QStringLiteral("Vorela"));
    ASSERT_TRUE(resized);
    const QImage dictionary = vorela.picture(*resized);
    EXPECT_EQ(dictionary.size(), QSize(1260, 780));
    EXPECT_NE(dictionary, home);
    std::cerr << "clones refused to the program meanwhile: " << budget.refused() - refusedBefore << "\n";

    // The termination begins from the loop, and the process ends, at the latest when the signal's
    // grace runs out (10 s).
    ASSERT_TRUE(signalProgram(pid, SIGTERM));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return logsOfRun(pid).contains("App terminating"); }, 5s))
        << "the main thread never got back to its loop";
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return ended(pid); }, 13s)) << "SIGTERM did not end the program";
    EXPECT_EQ(listeningSessionTexts(vorela.dataHome()), QStringList{ThreeUses::sentence});
}

// The signed-in program, its window shown and focused, once no thread can start and Qt's idle
// pool threads have gone.
::testing::AssertionResult runOutOfProcesses(RunningVorela& vorela, ProcessBudget& budget)
{
    if (!vorela.started())
        return ::testing::AssertionFailure() << vorela.error();
    if (const ::testing::AssertionResult home = vorela.shows({{heading, QStringLiteral("Home")}}); !home)
        return home;
    const qint64 pid = vorela.processId();
    if (!fdn::testing::waitUntil([&] { return shortcutsListen(logsOfRun(pid)); }, 30s))
        return ::testing::AssertionFailure() << "the program's shortcuts never listened";
    waitForTheMainWindowsFocus(pid);
    if (!budget.leaveNoneSpare(pid))
        return ::testing::AssertionFailure() << budget.error().toStdString();
    if (threadStartIn(budget) != EAGAIN)
        return ::testing::AssertionFailure() << "a thread still starts in the program's group";
    fdn::testing::waitUntil([] { return false; }, 35s);
    return ::testing::AssertionSuccess();
}

// Closed as the window manager's Alt+F4 closes it, the main window opens again from the tray and
// answers, and SIGTERM ends the program from its loop.
TEST_F(OutOfProcessesEndToEnd, TheClosedMainWindowOpensAgainFromTheTrayAndAnswers)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.start());
    ProcessBudget budget;
    RunningVorela vorela(user, host);
    ASSERT_TRUE(runOutOfProcesses(vorela, budget));
    const qint64 pid = vorela.processId();

    const QString closed = mainWindowId();
    ASSERT_FALSE(closed.isEmpty());
    ASSERT_TRUE(focusWindow(closed));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(fdn::testing::waitUntil([] { return mainWindowId().isEmpty(); }, 10s)) << "the window did not close";
    settle(1500ms);
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela"))) << "the tray's menu does not answer";
    EXPECT_TRUE(fdn::testing::waitUntil([] { return !mainWindowId().isEmpty(); }, 15s)) << "the window did not open";
    EXPECT_TRUE(vorela.openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")))
        << "the window does not answer";

    ASSERT_TRUE(signalProgram(pid, SIGTERM));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return logsOfRun(pid).contains("App terminating"); }, 5s))
        << "the main thread never got back to its loop";
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return ended(pid); }, 13s)) << "SIGTERM did not end the program";
}

// Each end of a dictation the pill was told of: its state loop hears the dictation go back to idle.
qsizetype pillBackToIdle(qint64 pid)
{
    return logsOfRun(pid).count("handleStateChange: state=idle(");
}

// With text and an image on the clipboard, the user dictates twice into one field through the
// cloud and once into a field off the accessibility bus, which a paste would reach (no keeper can
// hold the clipboard meanwhile, so the words are offered for Copy instead); threads can start
// again before the quit. The pill leaves its recording look after each dictation, the second
// dictation follows the first after a space, and the user's clipboard is whole after the quit.
TEST_F(OutOfProcessesEndToEnd, DictationsJoinLeaveThePillAndAPastedOneKeepsTheClipboardAfterTheQuit)
{
    ThreeUses uses;
    ASSERT_TRUE(uses.start());
    DictationTarget pasted;
    ASSERT_TRUE(pasted.startOffTheBus());
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    ProcessBudget budget;
    RunningVorela vorela(user, host, QStringLiteral(VORELA_EXECUTABLE), uses.environment());
    ASSERT_TRUE(runOutOfProcesses(vorela, budget));
    const qint64 pid = vorela.processId();

    // Two dictations into one field and one pasted: the pill hears each end, and the second joins
    // the first.
    for (WatchedField* field : std::initializer_list<WatchedField*>{&uses.dictated, &uses.dictated, &pasted}) {
        ASSERT_TRUE(focusWindow(field->window()));
        const qsizetype idle = pillBackToIdle(pid);
        EXPECT_TRUE(uses.dictate(pid));
        EXPECT_TRUE(fdn::testing::waitUntil([&] { return pillBackToIdle(pid) > idle; }, 10s))
            << "the pill stayed in its recording look";
        settle(1s);
    }
    const QString both = ThreeUses::transcript + u' ' + ThreeUses::transcript;
    EXPECT_EQ(uses.dictated.waitForText(both, 10s), both);

    // Threads start again before the quit, as once the machine's other programs end.
    ASSERT_TRUE(budget.spareAgain());
    ASSERT_TRUE(signalProgram(pid, SIGTERM));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return ended(pid); }, 13s)) << "SIGTERM did not end the program";
    EXPECT_TRUE(fdn::testing::waitUntil([] { return !ClipboardOwner::firstDifferingTarget(); }, 5s))
        << "the user's clipboard was lost at the quit; differing: "
        << ClipboardOwner::firstDifferingTarget().value_or("none");
}

// The program's threads in the order they started, and their names. The kernel hands out ids in
// increasing order from the process's own, wrapping at the machine's largest: a machine that ran
// for hours gives a later thread a smaller id than the first's.
std::map<int, std::pair<int, QByteArray>> threadsOf(qint64 pid)
{
    QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
    const int largest = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 0;
    std::map<int, std::pair<int, QByteArray>> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + u'/' + task + QStringLiteral("/comm"));
        if (!name.open(QIODevice::ReadOnly))
            continue;
        const int id = task.toInt();
        const int order = largest > 0 ? int((id - pid + largest) % largest) : id;
        threads[order] = {id, name.readAll().trimmed()};
    }
    return threads;
}

bool isTapThread(const QByteArray& name)
{
    return name.startsWith("ShortcutsKit.");
}

int tapThreads(qint64 pid)
{
    const std::map<int, std::pair<int, QByteArray>> threads = threadsOf(pid);
    return int(std::count_if(threads.begin(), threads.end(),
                             [](const auto& thread) { return isTapThread(thread.second.second); }));
}

// The program's threads started before its first keyboard tap's, and still running.
int threadsBeforeTheTaps(qint64 pid)
{
    int before = 0;
    for (const auto& [order, thread] : threadsOf(pid)) {
        const auto& [id, name] = thread;
        if (isTapThread(name))
            break;
        std::cerr << id << " " << name.toStdString() << "\n";
        ++before;
    }
    return before;
}

// The program's last log messages, for a failure.
std::string lastMessages(qint64 pid)
{
    QStringList messages;
    for (const QByteArray& line : logsOfRun(pid).split('\n'))
        messages << QJsonDocument::fromJson(line).object().value(QStringLiteral("msg")).toString();
    return messages.mid(std::max(0, int(messages.size()) - 150)).join(u'\n').toStdString();
}

// The tray menu, as a desktop's panel reads it over the bus, lists the entry.
bool trayLists(statusbar::testing::SniHostProbe& host, const QString& label)
{
    return statusbar::testing::findLabel(host.openMenu(host.menuPath()), label) != nullptr;
}

// Started on a machine where its keyboard taps' threads cannot start (a pids group capped below
// what the program has once they run, from its first instruction on): the tray says the shortcuts
// do not work yet and the log says why; once threads start again the shortcuts arm with no restart
// and a read press is heard.
TEST_F(OutOfProcessesEndToEnd, StartedWithoutThreadsForItsShortcutsItSaysSoAndArmsThemOnceThreadsStart)
{
    const QString notArmed = QStringLiteral("Shortcuts Not Working Yet: Trying Again");
    ThreeUses uses;
    ASSERT_TRUE(uses.start());
    // What the program has just before its taps start, from a first start with no cap.
    int beforeTheTaps = 0;
    {
        ProcessBudget measured;
        ASSERT_TRUE(measured.limitTo(-1)) << measured.error().toStdString();
        RunningVorela first(user, host, QStringLiteral(VORELA_EXECUTABLE), uses.environment(), measured.launcher());
        ASSERT_TRUE(first.started()) << first.error();
        const qint64 pid = first.processId();
        ASSERT_TRUE(fdn::testing::waitUntil([&] { return shortcutsListen(logsOfRun(pid)); }, 30s))
            << "the program's shortcuts never listened";
        ASSERT_GE(tapThreads(pid), 2);
        beforeTheTaps = threadsBeforeTheTaps(pid);
        std::cerr << "threads before the keyboard taps: " << beforeTheTaps << " of " << measured.tasks() << "\n";
        ASSERT_TRUE(signalProgram(pid, SIGTERM));
        ASSERT_TRUE(fdn::testing::waitUntil([&] { return ended(pid); }, 13s)) << "SIGTERM did not end the program";
        host.forgetItem();
    }

    ProcessBudget budget;
    ASSERT_TRUE(budget.limitTo(beforeTheTaps)) << budget.error().toStdString();
    RunningVorela vorela(user, host, QStringLiteral(VORELA_EXECUTABLE), uses.environment(), budget.launcher());
    ASSERT_TRUE(vorela.started()) << vorela.error();
    const qint64 pid = vorela.processId();
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return trayLists(host, notArmed); }, 60s))
        << "the tray never said the shortcuts do not work";
    const QByteArray logs = logsOfRun(pid);
    EXPECT_TRUE(logs.contains("Shortcuts not armed: the keyboard tap did not start")) << "the log does not say why";
    EXPECT_FALSE(logs.contains("Shortcuts armed")) << "armed inside the cap";
    EXPECT_EQ(tapThreads(pid), 0) << "a tap's thread runs";
    std::cerr << "clones refused to the program: " << budget.refused() << "\n";

    ASSERT_TRUE(budget.spareAgain());
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return logsOfRun(pid).contains("Shortcuts armed"); }, 15s))
        << "the shortcuts did not arm once threads start";
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !trayLists(host, notArmed); }, 10s))
        << "the tray still says the shortcuts do not work";
    ASSERT_TRUE(focusWindow(uses.read.window()));
    Keyboard keyboard;
    const Monitor::Clock::time_point pressed = keyboard.tapWithAlt(Shortcut::read);
    EXPECT_TRUE(uses.monitor.waitForSound(pressed, 15s)) << "the reading was not heard:\n" << lastMessages(pid);
}

// With text and an image on the clipboard, copied in another program, the user reads a page's
// selection (a script's selection is not in PRIMARY: the copy route) and dictates into a field off
// the accessibility bus (a paste) once no thread can start, then quits while none still can. No
// keeper process could have held the clipboard meanwhile, so neither borrows it: the reading is
// heard through another route or the user is told why not, the dictation's text is offered for
// Copy, and the user's clipboard is whole after the quit, as another program reads it.
TEST_F(OutOfProcessesEndToEnd, AReadingAndADictationLeaveTheClipboardAloneAndItIsWholeAfterAQuit)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        FAIL() << "chromium is not installed: run scripts/bootstrap";
    ThreeUses uses;
    ASSERT_TRUE(uses.start());
    ChromiumPage page;
    ASSERT_TRUE(page.start(QStringLiteral("Hello there.")));
    DictationTarget pasted;
    ASSERT_TRUE(pasted.startOffTheBus());
    ClipboardOwner copy;
    ASSERT_TRUE(copy.start());
    ProcessBudget budget;
    RunningVorela vorela(user, host, QStringLiteral(VORELA_EXECUTABLE), uses.environment());
    ASSERT_TRUE(runOutOfProcesses(vorela, budget));
    const qint64 pid = vorela.processId();

    ASSERT_TRUE(focusWindow(page.window()));
    ASSERT_TRUE(takePrimaryElsewhere());
    Keyboard keyboard;
    const Monitor::Clock::time_point pressed = keyboard.tapWithAlt(Shortcut::read);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return logsOfRun(pid).contains("Starting content extraction"); }, 10s))
        << "the press was not read:\n"
        << lastMessages(pid);
    const bool told = vorela.shows({{QStringLiteral("label"), QStringLiteral("Couldn't copy the selected text")}});
    const bool heard = uses.monitor.waitForSound(pressed, told ? 1s : 15s).has_value();
    EXPECT_TRUE(heard || told) << "neither heard nor told why not:\n" << lastMessages(pid);
    std::cerr << "the reading was " << (told ? "left unread, the user told why" : "heard") << "\n";
    EXPECT_TRUE(logsOfRun(pid).contains("no copy attempted")) << "the copy route was taken";
    EXPECT_TRUE(copy.stillOwner()) << "the reading took the clipboard";

    ASSERT_TRUE(focusWindow(pasted.window()));
    EXPECT_TRUE(uses.dictate(pid));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return logsOfRun(pid).contains("tooltip=copyOffer"); }, 10s))
        << "the pill does not offer the text to copy";
    EXPECT_TRUE(pasted.text().isEmpty()) << "typed: " << pasted.text().toStdString();
    EXPECT_TRUE(copy.stillOwner()) << "the dictation took the clipboard";
    EXPECT_TRUE(vorela.shows({{QStringLiteral("label"), ThreeUses::transcript}})) << "Home has no row for the text";

    // Quit while threads still cannot start.
    EXPECT_EQ(threadStartIn(budget), EAGAIN) << "threads can start again";
    ASSERT_TRUE(signalProgram(pid, SIGTERM));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return ended(pid); }, 13s)) << "SIGTERM did not end the program";
    EXPECT_EQ(ClipboardOwner::firstDifferingTarget(), std::nullopt) << "the user's clipboard was lost at the quit";
}

// What the user changes once no thread can start (the queues that ended their idle thread among
// them) is written when SIGTERM ends the program, and the next start shows it.
TEST_F(OutOfProcessesEndToEnd, ChangesMadeOutOfProcessesAreWrittenWhenSigtermEndsTheProgram)
{
    const QString word = QStringLiteral("wombatfig");
    const QString soundEffects = QStringLiteral("Sound effects");
    bool wasOn = false;
    {
        ProcessBudget budget;
        RunningVorela vorela(user, host);
        ASSERT_TRUE(vorela.started()) << vorela.error();
        ASSERT_TRUE(vorela.shows({{heading, QStringLiteral("Home")}}));
        const qint64 pid = vorela.processId();
        ASSERT_TRUE(budget.leaveNoneSpare(pid)) << budget.error().toStdString();
        // Longer than a queue keeps an idle thread.
        fdn::testing::waitUntil([] { return false; }, 15s);

        ASSERT_TRUE(vorela.openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
        const std::optional<a11y::AccessibleNode> sound = vorela.node(checkBox, soundEffects);
        ASSERT_TRUE(sound);
        wasOn = sound->isChecked();
        ASSERT_TRUE(vorela.click(checkBox, soundEffects));
        ASSERT_TRUE(vorela.becomes(soundEffects, !wasOn));
        EXPECT_TRUE(addToDictionary(vorela, word));
        EXPECT_GE(budget.refused(), 1);

        ASSERT_TRUE(signalProgram(pid, SIGTERM));
        EXPECT_TRUE(fdn::testing::waitUntil([&] { return ended(pid); }, 13s)) << "SIGTERM did not end the program";
        const QByteArray logs = logsOfRun(pid);
        EXPECT_TRUE(logs.contains("Termination completed")) << "the termination did not complete:\n"
                                                            << logs.mid(logs.indexOf("App terminating")).toStdString();
    }

    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(vorela.openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
    EXPECT_TRUE(vorela.becomes(soundEffects, !wasOn)) << "the Sound effects change was lost";
    ASSERT_TRUE(vorela.openPage(QStringLiteral("Dictionary"), QStringLiteral("Dictionary")));
    EXPECT_TRUE(vorela.shows({{QStringLiteral("label"), word}})) << "the Dictionary word was lost";
}

} // namespace
} // namespace vorela::e2e
