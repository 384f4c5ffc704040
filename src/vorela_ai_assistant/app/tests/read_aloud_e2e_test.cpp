// Reading aloud in the real executable on the headless desktop: a signed-in user selects text in
// another application and presses the read shortcut; the system voice is heard on the null sink,
// the mini player shows without taking the focus, and the user's clipboard is left as it was.
#include "dictation_desktop.h"
#include "e2e_support.h"
#include "read_aloud_desktop.h"

#include "Platform/Accessibility/tests/kde_editor.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"
#include "DatabaseKit/database_configuration.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <random>
#include <thread>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;

const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank.");

// How the selection was found, as the extraction's telemetry line in the log names it.
QString extractionMethod(const QByteArray& logs)
{
    const QByteArray key = "tts.extraction_method=";
    for (const QByteArray& line : logs.split('\n')) {
        if (!line.contains("tts.content_extraction.resolved"))
            continue;
        const qsizetype at = line.indexOf(key);
        if (at < 0)
            continue;
        const qsizetype from = at + key.size();
        qsizetype to = from;
        while (to < line.size() && (std::isalnum(uchar(line.at(to))) || line.at(to) == '_'))
            ++to;
        return QString::fromLatin1(line.mid(from, to - from));
    }
    return {};
}

// `vorela --action NAME` run to its end: its exit status and standard error.
struct ActionRun
{
    int status = -1;
    QString errors;
};

ActionRun runAction(const QProcessEnvironment& environment, const QString& name)
{
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), name});
    if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit)
        return {};
    return {command.exitCode(), QString::fromLocal8Bit(command.readAllStandardError())};
}

class ReadAloudEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startTheDesktop();
        if (!IsSkipped() && !HasFatalFailure()) {
            ASSERT_TRUE(monitor.start());
        }
    }

    void startTheDesktop()
    {
        if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            GTEST_SKIP() << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        // The user has turned the desktop's accessibility on, as the application asks.
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        ASSERT_TRUE(desktop.start());
    }

    // Starts the executable for the signed-in user and gives the focus to the window it reads from.
    ::testing::AssertionResult startFocused(Application& vorela, const QString& window)
    {
        return e2e::startFocused(vorela, withoutSpeechService(applicationEnvironment(user)), window);
    }

    // A reading of the sentence by the program whose data folder is full from the start.
    struct FullDataFolderReading
    {
        GtkTarget target;
        std::optional<SmallVolume> volume;
        Application vorela;
        // When the reading was first heard.
        Monitor::Clock::time_point heard;
    };

    // The program started with its data folder on a small volume full from the start, and the
    // read shortcut pressed in the target holding the sentence.
    void readOnAFullDataFolder(FullDataFolderReading& run)
    {
        ASSERT_TRUE(run.target.start(sentence, 0, int(sentence.size())));
        run.volume.emplace(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid()), qint64(32) << 20);
        ASSERT_TRUE(e2e::startFocused(run.vorela, withoutSpeechService(applicationEnvironment(user)),
                                      run.target.window(), run.volume->launcher(SmallVolume::AtStart::full)));
        ASSERT_EQ(run.volume->freeBytes(run.vorela.processId()), 0) << "the data folder is not full";
        const std::optional<Monitor::Clock::time_point> sounded = monitor.waitForSound(
            Keyboard().tapWithAlt(Shortcut::read), 15s);
        ASSERT_TRUE(sounded) << "nothing reached the sink\n" << run.vorela.logs().toStdString();
        run.heard = *sounded;
    }

    // The read shortcut in the focused window speaks the sentence for seconds, shows the mini player
    // without taking the focus, keeps the user's clipboard and records the sentence once quit.
    void readTheSentence(Application& vorela, const ClipboardOwner& clipboard, const QString& window)
    {
        Keyboard keyboard;
        const auto pressed = keyboard.tapWithAlt(Shortcut::read);
        const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(pressed, 15s);
        ASSERT_TRUE(heard) << "nothing reached the sink\n"
                           << vorela.output().toStdString() << vorela.logs().toStdString();
        // The system voice took over: its banner floats over the window without taking the focus.
        EXPECT_TRUE(vorela.waitForWindowTitled(QStringLiteral("Notice"), 3s)) << "no fallback banner";
        EXPECT_EQ(inputFocus(), window);
        // The whole sentence takes a few seconds to speak, not a blip.
        EXPECT_GT(monitor.soundAfter(*heard, 6s), 1.5s);
        EXPECT_TRUE(vorela.waitForVisibleWindow(5s)) << "no mini player";
        EXPECT_EQ(inputFocus(), window);
        EXPECT_TRUE(clipboard.unchanged());
        EXPECT_TRUE(vorela.quit());
        EXPECT_EQ(listeningSessionTexts(vorela.dataHome()), QStringList{sentence});
    }

    // The sentence selected by `page`'s script, read aloud from the keyboard: a script's selection
    // does not reach PRIMARY in a browser, so the copy chord copied it, and the user's clipboard
    // came back.
    void readThePagesSentence(BrowserPage& page)
    {
        ClipboardOwner clipboard;
        ASSERT_TRUE(clipboard.start());
        ASSERT_TRUE(page.start(sentence));
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, page.window()));
        ASSERT_NO_FATAL_FAILURE(readTheSentence(vorela, clipboard, page.window()));
        EXPECT_EQ(extractionMethod(vorela.logs()), QStringLiteral("pasteboard_cmdc"));
    }

    // The executable started over the GTK3 window with the sentence selected, focused.
    void startOverTheSentence(GtkTarget& target, Application& vorela)
    {
        ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
        ASSERT_TRUE(startFocused(vorela, target.window()));
    }

    // The sentence heard from `from` on and, once quit, stored and reported as the only reading.
    void expectTheOneReading(Application& vorela, Monitor::Clock::time_point from)
    {
        const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(from, 15s);
        ASSERT_TRUE(heard) << vorela.logs().toStdString();
        EXPECT_TRUE(vorela.quit());
        EXPECT_EQ(listeningSessionTexts(vorela.dataHome()), QStringList{sentence});
        const QByteArray logs = vorela.logs();
        EXPECT_EQ(logs.count("[cloudSignal] tts.listen.requested"), 1) << logs.toStdString();
        EXPECT_EQ(logs.count("[cloudSignal] tts.content_extraction.resolved"), 1);
    }

    Desktop desktop;
    SignedInUser user;
    Monitor monitor;
};

TEST_F(ReadAloudEndToEnd, TheSelectedSentenceOfAGtkWindowIsSpokenAndTheClipboardKept)
{
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    GtkTarget target;
    ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));

    Application vorela;
    ASSERT_TRUE(startFocused(vorela, target.window()));

    ASSERT_NO_FATAL_FAILURE(readTheSentence(vorela, clipboard, target.window()));
    // Neither the cloud nor an on-device voice answers here: the system voice speaks.
    EXPECT_TRUE(vorela.logs().contains("tts.fallback_to_engine=system"));
    // The field's selection is in PRIMARY: no key was sent and the clipboard was never taken
    // from its owner.
    EXPECT_EQ(extractionMethod(vorela.logs()), QStringLiteral("primary_selection"));
    EXPECT_TRUE(clipboard.stillOwner());
}

// The read shortcut's press prepares the reading out of hearing: held, nothing sounds and
// nothing is stored; the combination reads on its release.
TEST_F(ReadAloudEndToEnd, TheReadShortcutHeldSpeaksNothingUntilItIsReleased)
{
    GtkTarget target;
    Application vorela;
    ASSERT_NO_FATAL_FAILURE(startOverTheSentence(target, vorela));
    Keyboard keyboard;
    const auto pressed = keyboard.pressWithAlt(Shortcut::read);
    EXPECT_FALSE(monitor.waitForSound(pressed, 1s)) << "heard while the key was down";
    EXPECT_TRUE(listeningSessionTexts(vorela.dataHome()).isEmpty());
    const auto released = Monitor::Clock::now();
    keyboard.releaseWithAlt(Shortcut::read);
    ASSERT_NO_FATAL_FAILURE(expectTheOneReading(vorela, released));
}

// The sink latency under the executable's playing stream, as the user's own tool shows it; none
// while none plays (a corked one plays nothing).
std::optional<std::chrono::microseconds> sinkLatencyUnderAPlayingStream()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(3000))
        return std::nullopt;
    const QStringList streams =
        QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts);
    for (const QString& stream : streams) {
        if (!stream.contains(QLatin1String("application.name = \"Vorela\""))
            || !stream.contains(QLatin1String("Corked: no")))
            continue;
        const QRegularExpressionMatch latency =
            QRegularExpression(QStringLiteral("Sink Latency: (\\d+) usec")).match(stream);
        if (latency.hasMatch())
            return std::chrono::microseconds(latency.captured(1).toLongLong());
    }
    return std::nullopt;
}

// The first value `read` gives within `limit`, looked at every 10 ms.
template<typename Read>
auto firstWithin(std::chrono::milliseconds limit, Read read) -> decltype(read())
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto value = read())
            return value;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

// No recorder on the sink here: nothing else asks the null sink for a low latency, so it renders
// 2 s ahead, and a stream that joins it is heard only at its next block unless the executable
// already holds it low.
class ReadAloudOnAnUnheardSink : public ReadAloudEndToEnd
{
protected:
    // The monitor stays off.
    void SetUp() override
    {
        startTheDesktop();
        if (!IsSkipped() && !HasFatalFailure())
            startOverTheSentence(target, vorela);
    }

    // Where the sink is in its block at a press is chance: each reading after a pause longer than
    // the block (as a user's between the start and a press).
    void expectReadingsHeardAtOnce(int readings)
    {
        Keyboard keyboard;
        for (int reading = 1; reading <= readings; ++reading) {
            std::this_thread::sleep_for(2500ms);
            keyboard.tapWithAlt(Shortcut::read);
            const std::optional<std::chrono::microseconds> latency = firstWithin(15s, sinkLatencyUnderAPlayingStream);
            ASSERT_TRUE(latency) << "no stream played for reading " << reading << "\n" << vorela.logs().toStdString();
            EXPECT_LT(*latency, 100ms) << "reading " << reading << ": " << latency->count()
                                       << " us of the sink's own before its first word";
            // Read to its end: the next one starts on a sink with no stream of ours playing.
            ASSERT_TRUE(firstWithin(20s, [] { return !sinkLatencyUnderAPlayingStream(); })) << "reading " << reading;
        }
    }

    GtkTarget target;
    Application vorela;
};

TEST_F(ReadAloudOnAnUnheardSink, TheFirstReadingIsNotQueuedBehindWhatTheSinkRenderedAhead)
{
    expectReadingsHeardAtOnce(3);
    EXPECT_TRUE(vorela.quit());
}

// A restart of the sound server takes every stream of the executable with it: the readings after
// it are held low again.
TEST_F(ReadAloudOnAnUnheardSink, AfterTheSoundServerRestartsReadingsAreNotQueuedEither)
{
    Platform::Pulse::testing::RestartedDesktopSoundServer server;
    const QString problem = server.restart();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    expectReadingsHeardAtOnce(2);
    EXPECT_TRUE(vorela.quit());
}

// Any other key pressed while the read key is down cancels that press, another shortcut's or a
// plain one: nothing is heard, stored or reported for it, and the next press reads as ever. A
// plain key is the user's typing, theirs as it is with Vorela not running: Alt+A down, Alt let go,
// B, A let go writes one b over the field's selection.
struct KeyDuringThePress
{
    const char* name;
    Platform::Input::Keysym key;
    bool altLetGoFirst;
    // What the field holds after it; none: what it held.
    std::optional<QString> fieldText;
};

class ReadAloudKeyDuringThePress : public ReadAloudEndToEnd, public ::testing::WithParamInterface<KeyDuringThePress>
{
};

TEST_P(ReadAloudKeyDuringThePress, CancelsItsReading)
{
    const KeyDuringThePress& key = GetParam();
    GtkTarget target;
    Application vorela;
    ASSERT_NO_FATAL_FAILURE(startOverTheSentence(target, vorela));
    Keyboard keyboard;
    const auto pressed = keyboard.pressWithAlt(Shortcut::read);
    QThread::msleep(100);
    if (key.altLetGoFirst) {
        keyboard.release(Platform::Input::Keysyms::altLeft);
        QThread::msleep(40);
        keyboard.tap(key.key);
        keyboard.release(Shortcut::read);
    } else {
        keyboard.tap(key.key);
        keyboard.releaseWithAlt(Shortcut::read);
    }
    EXPECT_FALSE(monitor.waitForSound(pressed, 1500ms)) << vorela.logs().toStdString();
    EXPECT_TRUE(listeningSessionTexts(vorela.dataHome()).isEmpty());
    EXPECT_EQ(target.changedText(), key.fieldText);
    // The sentence is gone from a field typed over: the next press reads it in another window.
    GtkTarget next;
    if (key.fieldText) {
        ASSERT_TRUE(next.start(sentence, 0, int(sentence.size())));
    }
    ASSERT_NO_FATAL_FAILURE(expectTheOneReading(vorela, keyboard.tapWithAlt(Shortcut::read)));
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadAloudKeyDuringThePress,
                         ::testing::Values(KeyDuringThePress{"anotherShortcut", Shortcut::slower, false, std::nullopt},
                                           KeyDuringThePress{"aPlainKey", 0x62 /* b */, true, QStringLiteral("b")}),
                         [](const ::testing::TestParamInfo<KeyDuringThePress>& key) {
    return std::string(key.param.name);
});

// A stopped Vorela (Ctrl+Z in the terminal running it, a debugger) takes the keys of one press of
// its shortcut and no more: the letters typed after it reach the editor while it is still stopped.
// Once it runs again (what it does then with the press it slept through is its own), a press reads.
TEST_F(ReadAloudEndToEnd, StoppedAfterAPressTheProgramLeavesTheNextKeysToTheEditor)
{
    GtkTarget target;
    Application vorela;
    ASSERT_NO_FATAL_FAILURE(startOverTheSentence(target, vorela));
    ASSERT_EQ(::kill(pid_t(vorela.processId()), SIGSTOP), 0);
    Keyboard keyboard;
    keyboard.tapWithAlt(Shortcut::read);
    QThread::msleep(100);
    keyboard.tap(0x62 /* b */);
    keyboard.tap(0x63 /* c */);
    const bool typed = fdn::testing::eventually([&] { return target.changedText() == QStringLiteral("bc"); }, 5s);
    ::kill(pid_t(vorela.processId()), SIGCONT);
    ASSERT_TRUE(typed) << "the editor holds "
                       << target.changedText().value_or(QStringLiteral("what it started with")).toStdString();

    GtkTarget next;
    ASSERT_TRUE(next.start(sentence, 0, int(sentence.size())));
    settle(3s);
    const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(keyboard.tapWithAlt(Shortcut::read),
                                                                                 15s);
    ASSERT_TRUE(heard) << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit());
    EXPECT_TRUE(listeningSessionTexts(vorela.dataHome()).contains(sentence));
}

// A terminal whose shell reads one line; what was typed into it, once Return ends the line.
class TerminalLine
{
public:
    ~TerminalLine() { stopProcess(m_terminal); }

    bool start()
    {
        if (!m_folder.isValid())
            return false;
        m_terminal.start(QStringLiteral("xterm"),
                         {QStringLiteral("-geometry"), QStringLiteral("60x4+400+300"), QStringLiteral("-e"),
                          QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("read line; printf %s \"$line\" > \"$0\""), path()});
        if (!m_terminal.waitForStarted(5000))
            return false;
        m_window = Platform::Accessibility::testing::waitForVisibleWindow(
            {QStringLiteral("--pid"), QString::number(m_terminal.processId())}, 20000);
        return !m_window.isEmpty();
    }

    QString window() const { return m_window; }

    // The line, once written within `limit`.
    std::optional<QString> line(std::chrono::milliseconds limit)
    {
        QFile file(path());
        if (!fdn::testing::eventually([&] { return m_terminal.state() == QProcess::NotRunning && file.exists(); },
                                      limit)
            || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }

private:
    QString path() const { return m_folder.filePath(QStringLiteral("line")); }

    QTemporaryDir m_folder;
    QProcess m_terminal;
    QString m_window;
};

// Stopped (Ctrl+Z in its terminal, a debugger), the program's grab takes the keys of a held read
// shortcut: in the editor Alt+A, Alt let go, a letter, A let go. The user goes on in a terminal.
// Resumed seconds later, the program hands that letter to no window: the terminal's line holds
// only what was typed into it, and the editor's document got nothing late.
TEST_F(ReadAloudEndToEnd, ResumedAfterAStopTheProgramTypesNoKeyItTookIntoAnyWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        FAIL() << "xterm is not installed: run scripts/bootstrap";
    const QString letter = QStringLiteral("Dear Sam, the meeting is at noon.");
    GeditWindow editor;
    ASSERT_TRUE(editor.start(letter));
    ASSERT_EQ(editor.waitForText(letter, 10s), letter) << "the document is not on the bus";
    TerminalLine terminal;
    ASSERT_TRUE(terminal.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, editor.window()));
    settle(1s);

    ASSERT_EQ(::kill(pid_t(vorela.processId()), SIGSTOP), 0);
    struct Resume
    {
        qint64 pid;
        bool done = false;
        ~Resume()
        {
            if (!done)
                ::kill(pid_t(pid), SIGCONT);
        }
    } resume{vorela.processId()};
    Keyboard keyboard;
    keyboard.pressWithAlt(Shortcut::read);
    QThread::msleep(60);
    keyboard.release(Platform::Input::Keysyms::altLeft);
    QThread::msleep(60);
    keyboard.tap(0x78 /* x */);
    QThread::msleep(60);
    keyboard.release(Shortcut::read);
    ASSERT_TRUE(focusWindow(terminal.window())) << focusHolder();
    keyboard.tap(0x67 /* g */);
    keyboard.tap(0x68 /* h */);
    settle(2s);
    ASSERT_EQ(::kill(pid_t(vorela.processId()), SIGCONT), 0);
    resume.done = true;

    settle(2s);
    keyboard.tap(0x69 /* i */);
    keyboard.tap(0x6a /* j */);
    keyboard.tap(0xff0d /* Return */);
    EXPECT_EQ(terminal.line(10s).value_or(QStringLiteral("(no line)")).toStdString(), "ghij");
    EXPECT_EQ(editor.text().toStdString(), letter.toStdString()) << "the editor got a key late";
    EXPECT_TRUE(vorela.quit());
}

// The main window of a kept session is built right after ready. Another application's window in
// front as it maps keeps the focus, whether it was there at launch or came since, and its
// selection is read; with nothing in front the window takes the focus.
TEST_F(ReadAloudEndToEnd, TheMainWindowBuiltAfterReadyTakesNoFocusFromAnotherApplicationInFront)
{
    for (const bool inFront : {true, false}) {
        SCOPED_TRACE(inFront ? "a window in front" : "nothing in front");
        ClipboardOwner clipboard;
        ASSERT_TRUE(clipboard.start());
        GtkTarget target;
        ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
        if (inFront) {
            ASSERT_TRUE(focusWindow(target.window())) << focusHolder();
        } else {
            xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), target.window()});
            ASSERT_TRUE(fdn::testing::eventually([&] { return inputFocus() != target.window(); }, 5s)) << focusHolder();
        }

        Application vorela;
        ASSERT_TRUE(vorela.start(withoutSpeechService(applicationEnvironment(user))));
        ASSERT_TRUE(vorela.waitUntilReady()) << vorela.output().toStdString();
        ASSERT_TRUE(
            fdn::testing::eventually([&] { return vorela.ownLogs().contains("Main window: first frame shown"); }, 30s))
            << vorela.ownLogs().toStdString();
        const QByteArray logs = vorela.ownLogs();
        ASSERT_TRUE(logs.contains(" app.launch.ready ")) << logs.toStdString();
        EXPECT_LT(logs.indexOf(" app.launch.ready "), logs.indexOf("showWindow: creating main window"))
            << "the window was built before ready";
        EXPECT_TRUE(vorela.waitForWindowTitled(QStringLiteral("Vorela"), 5s)) << "the main window is not on the screen";
        settle(1s);
        if (!inFront) {
            EXPECT_TRUE(logs.contains("revealWindow: ordering front + activating"));
            EXPECT_EQ(xdotool({QStringLiteral("getwindowpid"), inputFocus()}), QString::number(vorela.processId()))
                << focusHolder();
            EXPECT_TRUE(vorela.quit());
            continue;
        }
        EXPECT_TRUE(logs.contains("revealWindow: shown without taking the focus"));
        EXPECT_EQ(inputFocus(), target.window()) << focusHolder();
        ASSERT_NO_FATAL_FAILURE(readTheSentence(vorela, clipboard, target.window()));
        EXPECT_EQ(extractionMethod(vorela.logs()), QStringLiteral("primary_selection"));
    }
}

// Ready is said once the shortcuts work: the read shortcut pressed the moment the ready line
// reaches standard error (the log files are written later) reads the selection of the window in
// front.
TEST_F(ReadAloudEndToEnd, TheReadShortcutPressedAtTheReadyLineReadsTheSelection)
{
    GtkTarget target;
    ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
    ASSERT_TRUE(focusWindow(target.window())) << focusHolder();
    QProcessEnvironment environment = withoutSpeechService(applicationEnvironment(user));
    environment.insert(QStringLiteral("VORELA_LOG_LEVEL"), QStringLiteral("info"));
    Application vorela;
    ASSERT_TRUE(vorela.start(environment));
    ASSERT_TRUE(vorela.waitForOutput("Launch ready", 30s)) << vorela.output().toStdString();
    // Both keys at once: nothing of the user's own pace between Alt and A.
    Keyboard keyboard;
    const auto pressed = keyboard.tapWithAlt(Shortcut::read, nullptr, 0);
    expectTheOneReading(vorela, pressed);
}

// What a desktop's own keyboard shortcut runs where Vorela cannot listen for keys itself.
TEST_F(ReadAloudEndToEnd, TheReadActionOfALaterLaunchSpeaksTheSelectionInTheRunningInstance)
{
    const QProcessEnvironment environment = withoutSpeechService(applicationEnvironment(user));
    // Nothing runs yet: the command says so and starts nothing; a bad action is refused.
    const ActionRun alone = runAction(environment, QStringLiteral("read"));
    EXPECT_EQ(alone.status, 1);
    EXPECT_TRUE(alone.errors.contains(QStringLiteral("Vorela is not running"))) << alone.errors.toStdString();
    const ActionRun misspelt = runAction(environment, QStringLiteral("reed"));
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_TRUE(misspelt.errors.contains(QStringLiteral("unknown action 'reed'"))) << misspelt.errors.toStdString();

    GtkTarget target;
    ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, target.window()));

    const auto asked = Monitor::Clock::now();
    const ActionRun read = runAction(environment, QStringLiteral("read"));
    EXPECT_EQ(read.status, 0) << read.errors.toStdString();
    const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(asked, 15s);
    ASSERT_TRUE(heard) << "nothing reached the sink\n" << vorela.output().toStdString() << vorela.logs().toStdString();
    EXPECT_GT(monitor.soundAfter(*heard, 6s), 1.5s);
    EXPECT_TRUE(vorela.logs().contains("Action read from the command line"));
    // The command brought no window forward.
    EXPECT_EQ(inputFocus(), target.window());
    EXPECT_TRUE(vorela.quit());
    EXPECT_EQ(listeningSessionTexts(vorela.dataHome()), QStringList{sentence});
}

TEST_F(ReadAloudEndToEnd, PlaySelectedTextInTheTrayMenuSpeaksTheSelection)
{
    // The tray's host first: the toolkit picks the tray route once, at start.
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    GtkTarget target;
    ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, target.window()));
    ASSERT_TRUE(host.waitForItem(30s));

    const auto clicked = Monitor::Clock::now();
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Play Selected Text")));
    const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(clicked, 30s);
    ASSERT_TRUE(heard) << "nothing reached the sink\n" << vorela.output().toStdString();
    EXPECT_GT(monitor.soundAfter(*heard, 6s), 1.5s);
    EXPECT_EQ(inputFocus(), target.window());

    // Over the main window, where nothing is selected, the row plays the same text again: its
    // history row names the application the text came from, not Vorela.
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Open Vorela")));
    const QString pid = QString::number(vorela.processId());
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        return xdotool({QStringLiteral("getwindowpid"), inputFocus()}) == pid;
        },
        15s))
        << "the main window did not come in front: " << focusHolder();
    const auto again = Monitor::Clock::now();
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Play Selected Text")));
    EXPECT_TRUE(monitor.waitForSound(again, 30s)) << "nothing played again\n" << vorela.output().toStdString();
    EXPECT_EQ(readingsOnceStored(vorela.dataHome(), 2), (QStringList{sentence, sentence}));
    EXPECT_TRUE(vorela.quit());
    EXPECT_EQ(queryUserDatabases(vorela.dataHome(), "SELECT target_app_name FROM tts_sessions")
                  .join(QLatin1Char(','))
                  .toStdString(),
              "Vorela_gtk_text_target,Vorela_gtk_text_target");
}

TEST_F(ReadAloudEndToEnd, TheSelectedSentenceOfAChromiumPageIsSpokenAndTheClipboardKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        FAIL() << "chromium is not installed: run scripts/bootstrap";
    ChromiumPage page;
    ASSERT_NO_FATAL_FAILURE(readThePagesSentence(page));
}

// Debian's own browser: the sentence its page selected is read aloud the same way, and the page
// keeps the keyboard. The browser saw the read shortcut's Alt go down and up with nothing between
// (its key was ours), which it takes for a tap of Alt: its menu bar took the keys, and with them
// the copy and the user's next keys.
TEST_F(ReadAloudEndToEnd, TheSelectedSentenceOfAFirefoxPageIsSpokenAndThePageKeepsTheKeyboard)
{
    using Platform::Accessibility::testing::AccessibleRef;
    using Platform::Accessibility::testing::AtspiTestClient;
    if (!Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        FAIL() << "firefox-esr is not installed: run scripts/bootstrap";
    FirefoxPage page;
    ASSERT_NO_FATAL_FAILURE(readThePagesSentence(page));
    const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(5s));
    ASSERT_TRUE(address);
    AtspiTestClient atspi(*address, 2s);
    const std::optional<AccessibleRef> browser = fdn::testing::runTask(atspi.waitForApplication(page.processId(), 10s),
                                                                       {20s});
    ASSERT_TRUE(browser);
    const std::optional<AccessibleRef> focused = fdn::testing::runTask(atspi.waitForFocused(*browser, 5s), {10s});
    ASSERT_TRUE(focused) << "nothing in the browser has the keyboard";
    constexpr uint menuRole = 33;
    EXPECT_NE(fdn::testing::runTask(atspi.role(*focused)), std::optional<uint>(menuRole))
        << "the browser's menu bar took the keyboard";
}

TEST_F(ReadAloudEndToEnd, TheScreenshotShortcutSpeaksTheTextOfTheSelectedRegion)
{
    const QString line = QStringLiteral("Read this line aloud please");
    TextPicture picture;
    ASSERT_TRUE(picture.start(line));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, picture.window()));

    Keyboard keyboard;
    keyboard.tapWithAlt(Shortcut::screenshot);
    QString overlay;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        overlay = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral("Vorela screen capture")});
        return !overlay.isEmpty();
        },
        10s))
        << vorela.logs().toStdString();
    settle(500ms);
    const QPoint origin = picture.origin();
    const auto dragged = Monitor::Clock::now();
    drag(origin + QPoint(5, 20), origin + QPoint(890, 130));

    const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(dragged, 20s);
    ASSERT_TRUE(heard) << "nothing reached the sink\n" << vorela.logs().toStdString();
    EXPECT_GT(monitor.soundAfter(*heard, 3s), 700ms);
    EXPECT_TRUE(vorela.quit());
    const QStringList read = listeningSessionTexts(vorela.dataHome());
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().simplified(), line) << read.first().toStdString();
}

// The screenshot shortcut's press makes the capture overlay ready unseen: held, or cut into by
// another shortcut, nothing is shown, stored or reported and the capture tool it started is gone;
// its tap shows the overlay.
TEST_F(ReadAloudEndToEnd, TheScreenshotShortcutsPressShowsNothingUntilItsTap)
{
    TextPicture picture;
    ASSERT_TRUE(picture.start(QStringLiteral("Read this line aloud please")));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, picture.window()));
    const auto overlayShown = [&](std::chrono::milliseconds within) {
        return fdn::testing::eventually(
            [&] {
            return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Vorela screen capture$")})
                        .isEmpty();
            },
            within);
    };
    const auto toolRunning = [&] {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"),
                    {QStringLiteral("-P"), QString::number(vorela.processId()), QStringLiteral("-f"),
                     QStringLiteral("capture-region")});
        pgrep.waitForFinished(5000);
        return pgrep.exitCode() == 0;
    };
    Keyboard keyboard;

    keyboard.pressWithAlt(Shortcut::screenshot);
    EXPECT_TRUE(fdn::testing::eventually(toolRunning, 5s)) << "the press starts the tool";
    EXPECT_FALSE(overlayShown(1s)) << "shown while the key was down";
    keyboard.releaseWithAlt(Shortcut::screenshot);
    EXPECT_FALSE(overlayShown(1s)) << "a hold shows nothing";
    EXPECT_TRUE(fdn::testing::eventually([&] { return !toolRunning(); }, 5s));

    keyboard.pressWithAlt(Shortcut::screenshot);
    QThread::msleep(100);
    keyboard.tap(Shortcut::slower);
    keyboard.releaseWithAlt(Shortcut::screenshot);
    EXPECT_FALSE(overlayShown(1500ms)) << "shown after another shortcut cut in";
    EXPECT_TRUE(fdn::testing::eventually([&] { return !toolRunning(); }, 5s));
    EXPECT_FALSE(vorela.logs().contains("listen_screenshot")) << "a reading was reported";

    keyboard.tapWithAlt(Shortcut::screenshot);
    EXPECT_TRUE(overlayShown(10s)) << vorela.logs().toStdString();
    settle(300ms);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(fdn::testing::eventually([&] { return !toolRunning(); }, 5s));
    EXPECT_TRUE(vorela.quit());
    EXPECT_TRUE(listeningSessionTexts(vorela.dataHome()).isEmpty());
}

const QString paragraph = QStringLiteral(
    "Seven small boats sailed slowly toward the northern harbour. Every morning she walks to the station with her "
    "neighbour. Please read this paragraph aloud before the meeting starts. Tomorrow we will test the new reading "
    "voice again. The library opens at nine and closes late on Thursdays.");

TEST_F(ReadAloudEndToEnd, QuitDuringAReadingStopsTheSoundAndKeepsTheListeningSessionInTheMainFile)
{
    GtkTarget target;
    ASSERT_TRUE(target.start(paragraph, 0, int(paragraph.size())));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, target.window()));
    Keyboard keyboard;
    const auto pressed = keyboard.tapWithAlt(Shortcut::read);
    ASSERT_TRUE(monitor.waitForSound(pressed, 15s)) << vorela.output().toStdString();
    settle(1500ms);
    ASSERT_GT(playingStreams(), 0);

    ASSERT_TRUE(vorela.quit()) << vorela.output().toStdString();
    EXPECT_EQ(playingStreams(), 0);
    settle(200ms);
    EXPECT_TRUE(monitor.silentFor(1s));
    const QByteArray logs = vorela.logs();
    const auto terminating = logs.indexOf("App terminating, cleaning up integrations...");
    ASSERT_GE(terminating, 0);
    EXPECT_LT(terminating, logs.indexOf("app.will_terminate"));
    EXPECT_LT(logs.indexOf("app.will_terminate"), logs.indexOf("\"Termination completed\""));
    EXPECT_EQ(logs.count("\"Termination completed\""), 1);
    EXPECT_EQ(listeningSessionTexts(vorela.dataHome()), QStringList{paragraph});

    // Every database is whole in its main file: no log is left, and the main file alone holds the
    // reading, stored a moment before the quit, and the diagnostics of the quit itself.
    const QStringList logged = databasesWithALog(vorela.dataHome());
    EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
    const QStringList databases = sqliteDatabases(vorela.dataHome());
    const QStringList history = databases.filter(QRegularExpression(QStringLiteral("/app\\.db$")));
    const QStringList diagnostics = databases.filter(QRegularExpression(QStringLiteral("/diagnostics\\.db$")));
    ASSERT_EQ(history.size(), 1) << databases.join(u'\n').toStdString();
    ASSERT_EQ(diagnostics.size(), 1) << databases.join(u'\n').toStdString();
    EXPECT_EQ(queryMainFileAlone(history.first(), "SELECT text FROM tts_sessions").join(u'\n').toStdString(),
              paragraph.toStdString());
    EXPECT_EQ(queryMainFileAlone(diagnostics.first(),
                                 "SELECT DISTINCT name FROM diagnostic_events WHERE name = 'app.will_terminate'")
                  .join(u'\n')
                  .toStdString(),
              "app.will_terminate");
}

// The user's data folder full before the program starts: the reading plays all the same, and its
// history row, held while the database cannot be opened, is stored once there is room, beside
// the next reading's, without a restart.
TEST_F(ReadAloudEndToEnd, WithTheDataFolderFullFromTheStartAReadingPlaysAndIsKeptOnceThereIsRoom)
{
    FullDataFolderReading run;
    ASSERT_NO_FATAL_FAILURE(readOnAFullDataFolder(run));
    Application& vorela = run.vorela;
    const qint64 pid = vorela.processId();
    EXPECT_GT(monitor.soundAfter(run.heard, 6s), 1.5s);
    EXPECT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(1s); }, 20s));

    ASSERT_TRUE(run.volume->makeRoom(pid));
    ASSERT_TRUE(focusWindow(run.target.window()));
    Keyboard keyboard;
    const auto again = keyboard.tapWithAlt(Shortcut::read);
    ASSERT_TRUE(monitor.waitForSound(again, 15s)) << "nothing played again\n" << vorela.logs().toStdString();
    const QTemporaryDir copy;
    const auto readings = [&] {
        return queryUserDatabases(copiedDatabase(run.volume->seenBy(pid), copy), "SELECT text FROM tts_sessions");
    };
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return readings() == QStringList{sentence, sentence};
        },
        20s))
        << readings().join(u'\n').toStdString() << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The same full data folder, and room made with nothing else done: the reading's row goes in by
// itself.
TEST_F(ReadAloudEndToEnd, AReadingOnAFullDataFolderIsStoredOnceThereIsRoomWithoutAnotherReading)
{
    FullDataFolderReading run;
    ASSERT_NO_FATAL_FAILURE(readOnAFullDataFolder(run));
    Application& vorela = run.vorela;
    const qint64 pid = vorela.processId();
    EXPECT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(1s); }, 20s));
    ASSERT_TRUE(
        fdn::testing::eventually([&] { return vorela.logs().contains("the reading is held until it opens"); }, 10s))
        << vorela.logs().toStdString();

    ASSERT_TRUE(run.volume->makeRoom(pid));
    const QTemporaryDir copy;
    const auto readings = [&] {
        return queryUserDatabases(copiedDatabase(run.volume->seenBy(pid), copy), "SELECT text FROM tts_sessions");
    };
    EXPECT_TRUE(fdn::testing::eventually([&] { return readings() == QStringList{sentence}; }, 30s))
        << readings().join(u'\n').toStdString() << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A long first sentence, so that a skip to the short second one ends the reading early.
const QString longThenShort = QStringLiteral(
    "Seven small boats sailed slowly toward the northern harbour while the fishermen on the pier counted the nets, "
    "mended the ropes, painted the old hulls and talked about the weather, the prices at the market and the long "
    "winter that was still to come. That is all.");

TEST_F(ReadAloudEndToEnd, PauseResumeSpeedAndSkipFromTheirShortcutsWhileReading)
{
    GtkTarget target;
    ASSERT_TRUE(target.start(longThenShort, 0, int(longThenShort.size())));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, target.window()));
    Keyboard keyboard;
    ASSERT_TRUE(monitor.waitForSound(keyboard.tapWithAlt(Shortcut::read), 15s)) << vorela.output().toStdString();
    settle(1s);

    // The system voice stops at the start of the next word, and what the sound server has
    // already taken still plays: some hundreds of milliseconds in all.
    const auto paused = keyboard.tapWithAlt(Shortcut::pause);
    EXPECT_EQ(monitor.soundAfter(paused + 1s, 1500ms), 0ms)
        << "still heard after pause (" << monitor.soundAfter(paused, 1s).count() << " ms in its first second)";
    const auto resumed = keyboard.tapWithAlt(Shortcut::pause);
    EXPECT_TRUE(monitor.waitForSound(resumed, 3s)) << "nothing heard after resume";

    keyboard.tapWithAlt(Shortcut::faster);
    EXPECT_GT(monitor.soundAfter(Monitor::Clock::now(), 1s), 300ms) << "the reading stopped at the speed step";

    // The first sentence has seconds left; the second takes about one.
    keyboard.tapWithAlt(Shortcut::forward);
    settle(2500ms);
    EXPECT_TRUE(monitor.silentFor(2s)) << "the first sentence went on after the skip";
    EXPECT_TRUE(vorela.quit());
    // The speed step is the user's new speed, kept in the settings.
    EXPECT_NEAR(storedSpeedRate(vorela.dataHome()).value_or(0), 1.05, 0.001);
}

// The user's clipboard outlives the application: after readings through the copy route, each
// giving the user's clipboard back, the application killed at a random moment leaves it holding
// the user's bytes, served by a keeper of the same executable.
TEST_F(ReadAloudEndToEnd, KilledAtARandomMomentAfterReadingsTheUsersClipboardIsKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        FAIL() << "chromium is not installed: run scripts/bootstrap";
    // A page's script selection is not in PRIMARY, so every reading takes the copy route.
    ChromiumPage page;
    ASSERT_TRUE(page.start(QStringLiteral("Hello there.")));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, page.window()));
    Keyboard keyboard;
    std::vector<std::unique_ptr<ClipboardOwner>> copies;
    for (int reading = 0; reading < 20; ++reading) {
        // The user copies anew before each reading: the last reading's keeper gives way.
        copies.push_back(std::make_unique<ClipboardOwner>());
        ASSERT_TRUE(copies.back()->start());
        // Chromium owns PRIMARY once it has copied: another program takes it, so that every
        // reading goes through the copy route and its restore again.
        ASSERT_TRUE(takePrimaryElsewhere());
        const auto pressed = keyboard.tapWithAlt(Shortcut::read);
        ASSERT_TRUE(monitor.waitForSound(pressed, 15s)) << "reading " << reading << vorela.output().toStdString();
        ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(300ms); }, 10s));
        ASSERT_EQ(vorela.logs().count("Restored original clipboard content."), reading + 1)
            << "the copy route read; PRIMARY readings: "
            << vorela.logs().count("tts.extraction_method=primary_selection");
        EXPECT_TRUE(copies.back()->unchanged()) << "reading " << reading;
    }
    const unsigned seed = std::random_device{}();
    settle(std::chrono::milliseconds(std::mt19937(seed)() % 400));
    vorela.killHard();

    EXPECT_TRUE(fdn::testing::eventually([] { return !ClipboardOwner::firstDifferingTarget(); }, 3s))
        << "seed " << seed;
    EXPECT_TRUE(copies.back()->unchanged());
}

// Killed the moment the copy it asked for took the clipboard, before it could give the user's
// item back, the application leaves the user's clipboard as it was: the item was with a guard
// that outlives it before the copy keystroke went out.
TEST_F(ReadAloudEndToEnd, KilledAsItsCopyTakesTheClipboardTheUsersClipboardIsKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        FAIL() << "chromium is not installed: run scripts/bootstrap";
    ChromiumPage page;
    ASSERT_TRUE(page.start(QStringLiteral("Hello there.")));
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, page.window()));
        ClipboardOwner copy;
        ASSERT_TRUE(copy.start());
        // PRIMARY elsewhere: the reading goes through the copy route.
        ASSERT_TRUE(takePrimaryElsewhere());
        Keyboard keyboard;
        keyboard.tapWithAlt(Shortcut::read);
        ASSERT_TRUE(copy.waitUntilTaken(15s)) << "the copy never took the clipboard" << vorela.output().toStdString();
        vorela.killHard();
        EXPECT_TRUE(fdn::testing::eventually([] { return !ClipboardOwner::firstDifferingTarget(); }, 3s))
            << "differing: " << ClipboardOwner::firstDifferingTarget().value_or("none");
    }
}

// While the program runs idle, a Qt 5 editor is told of no accessibility listener: its keyboard
// selection becomes PRIMARY, as a middle click pastes it.
TEST_F(ReadAloudEndToEnd, AKdeEditorsKeyboardSelectionReachesPrimaryWhileTheProgramRuns)
{
    using Platform::Accessibility::testing::primaryText;
    using Platform::Accessibility::testing::RunningKdeEditor;
    using Platform::Accessibility::testing::selectTheSecondLineByKeyboard;
    if (QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty())
        FAIL() << "kwrite is not installed: run scripts/bootstrap";
    RunningKdeEditor editor;
    const QString& window = editor.window;
    ASSERT_FALSE(window.isEmpty()) << "the editor showed no window";
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, window));
    ASSERT_TRUE(selectTheSecondLineByKeyboard());
    EXPECT_TRUE(fdn::testing::eventually([] { return primaryText() == "second line here"; }, 3s))
        << primaryText().toStdString();
    EXPECT_TRUE(vorela.quit());
}

} // namespace
} // namespace vorela::e2e
