// Dictation from the keyboard in the real executable on the headless desktop: a signed-in user
// holds fn in another application's field while speaking; the voice-typing stand-in's transcript
// lands at the caret, the clipboard is left as it was (a kill right after the paste included) and
// the dictation is kept in the user's history. Hands-free, cancel and undo, pasting the last
// transcript, no field to write into, a focus moved after the release and the dictations a crash
// left behind, offered for retry at the next start, are driven the same way.
#include "accessible_vorela.h"
#include "dictation_desktop.h"
#include "e2e_support.h"
#include "other_program_sound.h"

#include "Platform/Accessibility/tests/accessibility_walk.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "DatabaseKit/database_configuration.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;

const QString spoken = QStringLiteral("please call stella");
const QString transcript = QStringLiteral("Please call Stella.");

// The history of `vorela`, started again after the dictation: that one row, with its recording.
void expectTheDictationWithItsRecording(const Application& vorela)
{
    const QString dataHome = vorela.dataHome();
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList rows = storedDictations(dataHome);
        return rows.size() == 1 && rows.first().startsWith(QStringLiteral("succeeded|") + transcript + u'|');
        },
        20s))
        << storedDictations(dataHome).join(u'\n').toStdString() << vorela.logs().toStdString();
    const QStringList recordings = queryUserDatabases(dataHome,
                                                      "SELECT IFNULL(audio_file_path, '') FROM dictation_sessions");
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_TRUE(QFileInfo(recordings.first()).isFile())
        << recordings.first().toStdString() << vorela.logs().toStdString();
}

// Each test runs in a program of its own (CTest), with fresh user folders and its own sign-in.
class DictationEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        ASSERT_TRUE(desktop.start());
        const QString microphoneProblem = microphone.start();
        ASSERT_TRUE(microphoneProblem.isEmpty()) << microphoneProblem.toStdString();
        QString speechProblem;
        utterance = dictation_testing::makeUtterance(spoken, speech.path(), &speechProblem);
        ASSERT_TRUE(utterance) << speechProblem.toStdString();
        standIn.setFinalText(transcript);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = applicationEnvironment(user);
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        return e;
    }

    ::testing::AssertionResult startFocused(Application& vorela, const QString& window)
    {
        return e2e::startFocused(vorela, environment(), window);
    }

    // The same with the program on the accessibility bus, attached to `accessibility`; started
    // through `launcher` when one is given.
    void startOnTheBus(Application& vorela, const QString& window,
                       Platform::Accessibility::testing::AccessibilityHost& accessibility,
                       const QStringList& launcher = {})
    {
        QProcessEnvironment e = environment();
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        ASSERT_TRUE(e2e::startFocused(vorela, e, window, launcher));
        ASSERT_TRUE(accessibility.attach(vorela.processId(), 20s)) << accessibility.error().toStdString();
    }

    // The same with its data folder on `volume`, full from the start.
    void startOnAFullDataFolder(Application& vorela, const QString& window,
                                Platform::Accessibility::testing::AccessibilityHost& accessibility,
                                const SmallVolume& volume)
    {
        ASSERT_NO_FATAL_FAILURE(
            startOnTheBus(vorela, window, accessibility, volume.launcher(SmallVolume::AtStart::full)));
        ASSERT_EQ(volume.freeBytes(vorela.processId()), 0) << "the data folder is not full";
    }

    // Holds fn while the sentence plays into the microphone, then lets go.
    void holdFnWhileSpeaking()
    {
        keys.holdFn();
        settle(400ms);
        ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
        ASSERT_TRUE(microphone.waitUntilSpoken(20s));
        settle(300ms);
        keys.releaseFn();
    }

    // The same, beginning the sentence as a user does, once the microphone delivers and the start
    // cue has sounded: on a busy machine each takes seconds, and the recording leaves out what it
    // heard while its own cue played.
    void holdFnWhileSpeakingAfterTheStartCue(const Application& vorela)
    {
        speakHoldingFnAfterTheStartCue(vorela);
        settle(300ms);
        keys.releaseFn();
    }

    // Its first half: the sentence spoken, fn still held.
    void speakHoldingFnAfterTheStartCue(const Application& vorela)
    {
        ASSERT_NO_FATAL_FAILURE(holdFnUntilTheStartCue(vorela));
        ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
        ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    }

    // Fn held until the microphone delivers and the start cue has sounded.
    void holdFnUntilTheStartCue(const Application& vorela)
    {
        ASSERT_TRUE(e2e::holdFnUntilTheStartCue(keys, vorela)) << vorela.logs().toStdString();
    }

    // For a run with the network down: the machine must allow it, and the sentence spoken is one
    // the on-device recogniser hears.
    void takeTheOfflineRoad();

    // The program in a field, on the accessibility bus: `cancel` cancels a dictation of the
    // sentence with Escape; nothing is typed, and the pill offers to undo it within its window;
    // undoing goes on with the stop, and the text lands after all. `logs` gets the program's log
    // once it has quit.
    void cancelWithEscapeAndUndo(const std::function<void(const Application&)>& cancel, QByteArray* logs = nullptr);

    // The program with the user's data folder on a small disk, full before the dictation or filling
    // once the first sentence's chunk is written: the words are typed all the same, and the pill
    // says the disk is full, in one of the sentences `told` (what was not kept depends on what the
    // database could still take).
    void dictateOnAFullDisk(bool fillsDuring, const QStringList& told);

    // In gedit, which holds `document`: Right Control held while the user speaks, and a letter
    // pressed by mistake mid-sentence (gedit's Ctrl+A), until the dictation is cancelled with Undo.
    void pressALetterByMistakeWhileSpeaking(const Application& vorela, GeditWindow& editor, const QString& document);

    // Once `ended` holds (when given), within `within`: no row and no file of the dictation beyond
    // `before` and `filesBefore`, in the program and in its next start in `window`; it quits both.
    void expectNothingKept(Application& vorela, const QString& window, const QStringList& before,
                           const QStringList& filesBefore, std::chrono::milliseconds within,
                           const std::function<bool()>& ended = {});

    // The program started again with Home open (from the tray), for `use`; it quits after.
    void onHome(const std::function<void(RunningVorela&)>& use);

    // One hold of fn while `wav` plays into the microphone, until the pill says no speech was heard.
    void holdOver(const Application& vorela, const QString& wav);

    // The transcript left on the clipboard and the pill saying so; its Restore clipboard gives the
    // user's copy back byte for byte.
    void expectCopiedThenRestored(const Application& vorela,
                                  Platform::Accessibility::testing::AccessibilityHost& accessibility);

    UserFolders folders;
    SignedInUser user;
    Desktop desktop;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<dictation_testing::TestUtterance> utterance;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
    DictationKeys keys;
};

TEST_F(DictationEndToEnd, HoldingFnInAGtkFieldInsertsTheTranscriptKeepsTheClipboardAndStoresTheDictation)
{
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const QStringList before = storedDictations(vorela.dataHome());

    holdFnWhileSpeaking();
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript)
        << vorela.output().toStdString() << vorela.logs().toStdString();
    // The focus stayed in the field all along.
    EXPECT_EQ(inputFocus(), field.window());
    // Where the text went through a paste, the clipboard's every target comes back as it was.
    EXPECT_TRUE(fdn::testing::eventually([] { return !ClipboardOwner::firstDifferingTarget(); }, 5s));
    EXPECT_TRUE(clipboard.unchanged());
    ASSERT_FALSE(standIn.connections().empty());

    ASSERT_TRUE(vorela.quit()) << vorela.output().toStdString();
    QStringList rows = storedDictations(vorela.dataHome());
    for (const QString& kept : before)
        rows.removeOne(kept);
    ASSERT_EQ(rows.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("succeeded|") + transcript + QStringLiteral("|")))
        << rows.first().toStdString();
    // What happened to each chunk is stored, and the session log counts it.
    const QStringList statuses = storedChunkStatuses(vorela.dataHome());
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.count(QStringLiteral("completed")), statuses.size()) << statuses.join(u' ').toStdString();
    const QString sessionLogs = sessionLogsText(vorela.dataHome());
    EXPECT_TRUE(sessionLogs.contains(QStringLiteral("Final transcription")));
    EXPECT_FALSE(sessionLogs.contains(QStringLiteral(" succeeded=0 "))) << sessionLogs.toStdString();
    // Its audio is kept once: the whole recording, not its chunks beside it.
    const QStringList recordings = queryUserDatabases(vorela.dataHome(),
                                                      "SELECT IFNULL(audio_file_path, '') FROM dictation_sessions");
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_TRUE(QFileInfo(recordings.first()).isFile()) << recordings.first().toStdString();
    EXPECT_TRUE(savedChunkFiles(vorela.dataHome()).isEmpty())
        << savedChunkFiles(vorela.dataHome()).join(u' ').toStdString();
    EXPECT_TRUE(sessionAudioFolders(vorela.dataHome()).isEmpty());
    // Nor does the row name the chunk files that went.
    QStringList named = storedChunkValues(vorela.dataHome(), QStringLiteral("audioFilePath"));
    named.removeAll(QString());
    EXPECT_TRUE(named.isEmpty()) << named.join(u' ').toStdString();
    // The quit left every database whole in its main file.
    const QStringList logged = databasesWithALog(vorela.dataHome());
    EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
}

// Right Control is the dictation key and the right-hand Control too: held with a letter while the
// user speaks, it is the user's shortcut. It reaches the editor as it does without Vorela (Ctrl+A
// selects the whole document), and the dictation its press began goes with no word typed, no row
// stored and no notice, however long the key is held.
TEST_F(DictationEndToEnd, RightControlWithALetterIsTheUsersShortcutAndDictatesNothing)
{
    const QString document = QStringLiteral("hello world");
    const std::pair<int, int> everything{0, int(document.size())};
    constexpr Platform::Input::Keysym a = 0x61;
    constexpr Platform::Input::Keysym end = 0xff57;
    GeditWindow editor;
    ASSERT_TRUE(editor.start(document));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, editor.window()));
    ASSERT_EQ(editor.waitForText(document, 10s), document);
    const QStringList before = storedDictations(vorela.dataHome());
    const QStringList filesBefore = dictationFiles(vorela.dataHome());
    // Speech the whole hold long, and longer.
    QString problem;
    const auto speaking = dictation_testing::makeUtterance(QStringList(3, spoken).join(u' '), speech.path(), &problem);
    ASSERT_TRUE(speaking) << problem.toStdString();

    for (const std::chrono::milliseconds held : {300ms, 1500ms}) {
        SCOPED_TRACE(std::to_string(held.count()) + " ms");
        keys.tap(end);
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            const auto selection = editor.selection();
            return selection && selection->first == selection->second;
            },
            5s));
        ASSERT_TRUE(microphone.startSpeaking(speaking->wavPath));
        keys.tapWithFn(a, held);
        ASSERT_TRUE(microphone.waitUntilSpoken(20s));
        EXPECT_TRUE(fdn::testing::eventually([&] { return editor.selection() == everything; }, 5s))
            << vorela.logs().toStdString();
        // Time for a dictation's words to land, had one been kept.
        settle(3s);
        EXPECT_EQ(editor.text().toStdString(), document.toStdString()) << vorela.logs().toStdString();
        EXPECT_EQ(editor.selection(), everything);
    }
    // No tooltip on the pill ("no speech", an error) and no banner.
    QByteArrayList notices;
    for (const QByteArray& line : vorela.logs().split('\n')) {
        if ((line.contains("tooltip=") && !line.contains("tooltip=nil")) || line.contains("banner.shown"))
            notices << line;
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    ASSERT_TRUE(vorela.quit());
    EXPECT_EQ(storedDictations(vorela.dataHome()).join(u'\n').toStdString(), before.join(u'\n').toStdString());
    EXPECT_EQ(dictationFiles(vorela.dataHome()).join(u'\n').toStdString(), filesBefore.join(u'\n').toStdString());
}

// The dictation begins in a field that ends in a word, and the focus moves to an empty field of
// another program just after the release (the voice-typing service answers half a second after
// the end, as over a network): the text goes where the focus is, with no space before it, since
// that field holds nothing; the first field keeps its text.
TEST_F(DictationEndToEnd, AFocusMovedJustAfterTheReleaseGetsTheTextSpacedForTheFieldItLandsIn)
{
    const QString word = QStringLiteral("Call");
    DictationTarget empty;
    ASSERT_TRUE(empty.start());
    DictationTarget first;
    ASSERT_TRUE(first.start(word));
    standIn.setFinalDelay(500ms);
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, first.window()));
    // In front of the main window, which came up over it without the focus: the dictation's
    // context is read from the window in front.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), first.window()});

    ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
    QElapsedTimer released;
    released.start();
    ASSERT_TRUE(focusWindow(empty.window()));
    const qint64 moved = released.elapsed();
    std::printf("the focus moved %lld ms after the release\n", static_cast<long long>(moved));
    EXPECT_LT(moved, 400) << "the focus moved too late to tell";
    EXPECT_EQ(empty.waitForText(transcript, 20s).toStdString(), transcript.toStdString())
        << vorela.logs().toStdString();
    // The first field reported no change.
    EXPECT_EQ(first.text(), QString());
    ASSERT_TRUE(vorela.quit());
}

void DictationEndToEnd::expectCopiedThenRestored(const Application& vorela,
                                                 Platform::Accessibility::testing::AccessibilityHost& accessibility)
{
    EXPECT_TRUE(fdn::testing::eventually([] { return clipboardText() == transcript; }, 20s))
        << clipboardText().toStdString() << vorela.logs().toStdString();
    ASSERT_NO_FATAL_FAILURE(pressRestoreOnTheCopiedNotice(accessibility, [&] { return vorela.logs().toStdString(); }));
    EXPECT_TRUE(fdn::testing::eventually([] { return !ClipboardOwner::firstDifferingTarget(); }, 5s))
        << "differing: " << ClipboardOwner::firstDifferingTarget().value_or("none") << vorela.logs().toStdString();
}

// No field in front takes text (a read-only one has the focus): the transcript is left on the
// clipboard, and the pill says so and how to paste it. What the user had copied is one step away:
// the pill's Restore clipboard gives it back byte for byte, and the pill then offers the
// transcript to copy again.
TEST_F(DictationEndToEnd, WithNoFieldToWriteIntoTheTextIsCopiedAndTheUsersClipboardOneStepAway)
{
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    DictationTarget readOnly;
    ASSERT_TRUE(readOnly.startReadOnly(QStringLiteral("Nothing to write into")));
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnTheBus(vorela, readOnly.window(), accessibility));

    holdFnWhileSpeaking();
    ASSERT_NO_FATAL_FAILURE(expectCopiedThenRestored(vorela, accessibility));
    EXPECT_EQ(readOnly.text(), QString()) << "the read-only field changed";
    Platform::Accessibility::testing::AccessibleNodes nodes;
    const QString copy = QStringLiteral("Copy the transcript");
    ASSERT_TRUE(accessibility.missing({{QStringLiteral("push button"), copy}}, &nodes, 4s).isEmpty())
        << Platform::Accessibility::testing::describe(nodes);
    const auto copyButton = Platform::Accessibility::testing::find(nodes, QStringLiteral("push button"), copy);
    ASSERT_TRUE(copyButton);
    ASSERT_TRUE(accessibility.press(*copyButton));
    EXPECT_TRUE(fdn::testing::eventually([] { return clipboardText() == transcript; }, 5s))
        << clipboardText().toStdString();
    ASSERT_TRUE(vorela.quit());
    EXPECT_TRUE(storedDictations(vorela.dataHome()).join(u'\n').contains(QStringLiteral("succeeded|") + transcript));
}

// No window in front (the user minimised every one): a paste would go nowhere, so none is made.
// The sentence is left on the clipboard, the pill says so and how to paste it, and its Restore
// clipboard gives the user's copy back byte for byte.
TEST_F(DictationEndToEnd, WithNoWindowInFrontTheTextIsCopiedAndTheUsersClipboardOneStepAway)
{
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnTheBus(vorela, field.window(), accessibility));
    QStringList windows = {field.window()};
    windows << xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(vorela.processId()),
                        QStringLiteral("--name"), QStringLiteral("^Vorela$")})
                   .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& window : windows)
        xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    const auto activeWindow = [] {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        xprop.waitForFinished(5000);
        return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    };
    ASSERT_TRUE(fdn::testing::eventually([&] { return activeWindow().endsWith(QStringLiteral("# 0x0")); }, 10s))
        << activeWindow().toStdString();

    holdFnWhileSpeaking();
    ASSERT_NO_FATAL_FAILURE(expectCopiedThenRestored(vorela, accessibility));
    EXPECT_EQ(field.text(), QString()) << "the minimised field changed";
    ASSERT_TRUE(vorela.quit());
    EXPECT_TRUE(storedDictations(vorela.dataHome()).join(u'\n').contains(QStringLiteral("succeeded|") + transcript));
}

// A stray key while fn is held after the sentence: Right Control+A is the user's select-all, which
// reaches the field, and the dictation is cancelled with Undo. The pill's Undo never writes over the
// selection that key made (a GTK text view has no Ctrl+Z to bring the text back): where the field
// still holds the text it held at the press, the words go where they would have gone then, at the
// press's caret, joined there; where the press's caret cannot be told (a selection at the press),
// the field keeps its text and the words are left on the clipboard with the pill saying so.
TEST_F(DictationEndToEnd, UndoAfterAStraySelectAllWritesAtThePressCaretOrCopiesTheWords)
{
    enum class Field { gtkView, chromium };
    struct StrayKeyCase
    {
        const char* name;
        Field field;
        // The selection at the press; the caret alone where both are the same.
        int from;
        int to;
        // Empty: the field keeps its text, the words are copied.
        const char* written;
    };
    const QString text = QStringLiteral("Dear Stella, thanks for the notes.");
    const StrayKeyCase cases[] = {
        {"GTK text view", Field::gtkView, 12, 12, "Dear Stella, Please call Stella. thanks for the notes."},
        {"Chromium textarea", Field::chromium, 12, 12, "Dear Stella, Please call Stella. thanks for the notes."},
        {"GTK text view, a word selected at the press", Field::gtkView, 0, 4, ""},
    };
    constexpr Platform::Input::Keysym a = 0x61;
    for (const StrayKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<WatchedField> field;
        if (c.field == Field::gtkView) {
            auto view = std::make_unique<DictationTarget>(GtkField::textView);
            ASSERT_TRUE(view->startSelecting(text, c.from, c.to));
            field = std::move(view);
        } else {
            auto textarea = std::make_unique<ChromiumTextArea>();
            ASSERT_TRUE(textarea->startSelecting(text, c.from, c.to));
            field = std::move(textarea);
        }
        // What the field reported of its own text before the dictation.
        const QString before = field->text();
        Application vorela;
        Platform::Accessibility::testing::AccessibilityHost accessibility;
        ASSERT_NO_FATAL_FAILURE(startOnTheBus(vorela, field->window(), accessibility));

        ASSERT_NO_FATAL_FAILURE(speakHoldingFnAfterTheStartCue(vorela));
        settle(300ms);
        keys.tap(a);
        settle(300ms);
        keys.releaseFn();
        ASSERT_TRUE(fdn::testing::eventually([&] { return vorela.logs().contains("cancelling with Undo"); }, 10s))
            << vorela.logs().toStdString();
        const QString undo = QStringLiteral("Undo cancel");
        Platform::Accessibility::testing::AccessibleNodes nodes;
        ASSERT_TRUE(accessibility.missing({{QStringLiteral("push button"), undo}}, &nodes, 4s).isEmpty())
            << Platform::Accessibility::testing::describe(nodes) << vorela.logs().toStdString();
        const auto button = Platform::Accessibility::testing::find(nodes, QStringLiteral("push button"), undo);
        ASSERT_TRUE(button);
        ASSERT_TRUE(accessibility.press(*button));

        const QString written = QString::fromUtf8(c.written);
        if (!written.isEmpty()) {
            EXPECT_EQ(field->waitForText(written, 20s).toStdString(), written.toStdString())
                << vorela.logs().toStdString();
        } else {
            EXPECT_TRUE(fdn::testing::eventually([] { return clipboardText() == transcript; }, 20s))
                << clipboardText().toStdString() << vorela.logs().toStdString();
            EXPECT_TRUE(
                accessibility
                    .missing({{QStringLiteral("label"), QStringLiteral("Copied: paste it with Ctrl+V")}}, &nodes, 4s)
                    .isEmpty())
                << Platform::Accessibility::testing::describe(nodes) << vorela.logs().toStdString();
            // The write was refused before any paste: by the notice the field had reported no change.
            EXPECT_EQ(field->text().toStdString(), before.toStdString()) << vorela.logs().toStdString();
        }
        ASSERT_TRUE(vorela.quit()) << vorela.output().toStdString();
        // Kept in the history as a dictation whose words arrived: the words alone, without the
        // space that joined them to the field's text.
        const QString rows = storedDictations(vorela.dataHome()).join(u'\n');
        EXPECT_TRUE(rows.startsWith(QStringLiteral("succeeded|") + transcript + QStringLiteral("|")))
            << rows.toStdString();
    }
}

// Let go just after the sentence's chunk was cut at its silence and heard: what the recording took
// since is a short tail, merged into that chunk, and the stored chunk is completed all the same.
TEST_F(DictationEndToEnd, LetGoJustAfterAChunkWasHeardTheTailMergedIntoItLeavesNoChunkPending)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const QString dataHome = vorela.dataHome();

    keys.holdFn();
    settle(400ms);
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList statuses = storedChunkStatuses(dataHome);
        return !statuses.isEmpty() && statuses.count(QStringLiteral("completed")) == statuses.size();
        },
        10s))
        << storedChunkStatuses(dataHome).join(u' ').toStdString();
    keys.releaseFn();
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
    ASSERT_TRUE(vorela.quit());

    const QString sessionLogs = sessionLogsText(dataHome);
    ASSERT_TRUE(sessionLogs.contains(QStringLiteral("Merging short tail segment into previous chunk")))
        << "no tail was merged\n"
        << sessionLogs.toStdString();
    const QStringList statuses = storedChunkStatuses(dataHome);
    EXPECT_EQ(statuses.count(QStringLiteral("completed")), statuses.size()) << statuses.join(u' ').toStdString();
    EXPECT_FALSE(sessionLogs.contains(QStringLiteral(" succeeded=0 "))) << sessionLogs.toStdString();
}

TEST_F(DictationEndToEnd, PasteLastTypesTheLastTranscriptAgainWithoutANewDictation)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const qsizetype before = storedDictations(vorela.dataHome()).size();

    holdFnWhileSpeaking();
    ASSERT_EQ(field.waitForText(transcript, 20s), transcript)
        << vorela.output().toStdString() << vorela.logs().toStdString();

    // The stored transcript once more, at the caret after the first.
    settle(1500ms);
    keys.tapPasteLast();
    const QString twice = transcript + transcript;
    const QString withSpace = transcript + QStringLiteral(" ") + transcript;
    fdn::testing::eventually([&] { return field.text() == twice || field.text() == withSpace; }, 10s);
    EXPECT_TRUE(field.text() == twice || field.text() == withSpace) << field.text().toStdString();
    EXPECT_EQ(standIn.connections().size(), 1u);
    ASSERT_TRUE(vorela.quit());
    EXPECT_EQ(storedDictations(vorela.dataHome()).size(), before + 1);
}

TEST_F(DictationEndToEnd, HoldingFnInAGtkTextViewInsertsTheTranscriptAtTheCaret)
{
    DictationTarget view(GtkField::textView);
    ASSERT_TRUE(view.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, view.window()));

    holdFnWhileSpeaking();
    EXPECT_EQ(view.waitForText(transcript, 20s), transcript)
        << vorela.output().toStdString() << vorela.logs().toStdString();
    EXPECT_EQ(inputFocus(), view.window());
    ASSERT_TRUE(vorela.quit());
    EXPECT_TRUE(storedDictations(vorela.dataHome()).join(u'\n').contains(QStringLiteral("succeeded|") + transcript));
}

// The program quit as usual, and killed the moment its transcript shows in the page (the paste's
// payload still on the clipboard, its restore waiting): either way the user's item (text, image,
// a large target) is there for every other program, byte for byte; after the kill a guard that
// outlives the program gave it back.
TEST_F(DictationEndToEnd, HoldingFnInAChromiumTextareaInsertsTheTranscriptAndKeepsTheClipboard)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed right after the paste" : "quit");
        ClipboardOwner clipboard;
        ASSERT_TRUE(clipboard.start());
        ChromiumTextArea textarea;
        ASSERT_TRUE(textarea.start());
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, textarea.window()));

        holdFnWhileSpeaking();
        ASSERT_EQ(textarea.waitForText(transcript, 20s), transcript)
            << vorela.output().toStdString() << vorela.logs().toStdString();
        if (killed)
            vorela.killHard();
        else
            EXPECT_EQ(inputFocus(), textarea.window());
        EXPECT_TRUE(fdn::testing::eventually([] { return !ClipboardOwner::firstDifferingTarget(); }, 5s))
            << "differing: " << ClipboardOwner::firstDifferingTarget().value_or("none");
        if (killed)
            continue;
        EXPECT_TRUE(clipboard.unchanged());
        ASSERT_TRUE(vorela.quit());
        EXPECT_TRUE(
            storedDictations(vorela.dataHome()).join(u'\n').contains(QStringLiteral("succeeded|") + transcript));
    }
}

// Debian's own browser: each of two dictations into its textarea is written once, the second
// joined to the first with one space, and the user's clipboard stays as it was.
TEST_F(DictationEndToEnd, TwoDictationsIntoAFirefoxTextareaAreEachWrittenOnceJoinedByASpace)
{
    ASSERT_TRUE(Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "firefox-esr is not installed: run scripts/bootstrap";
    ClipboardOwner clipboard;
    ASSERT_TRUE(clipboard.start());
    FirefoxTextArea textarea;
    ASSERT_TRUE(textarea.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, textarea.window()));

    for (const QString& expected : QStringList{transcript, transcript + u' ' + transcript}) {
        holdFnWhileSpeaking();
        EXPECT_EQ(textarea.waitForText(expected, 20s).toStdString(), expected.toStdString())
            << vorela.logs().toStdString();
        // Nothing is written a second time.
        settle(1500ms);
        EXPECT_EQ(textarea.text().toStdString(), expected.toStdString());
    }
    EXPECT_EQ(inputFocus(), textarea.window());
    EXPECT_TRUE(clipboard.unchanged());
    ASSERT_TRUE(vorela.quit());
    // Each kept as its words alone: the space that joined the second to the first was the field's.
    const QStringList rows = storedDictations(vorela.dataHome());
    EXPECT_EQ(rows.filter(QStringLiteral("succeeded|") + transcript + QStringLiteral("|")).size(), 2)
        << rows.join(u'\n').toStdString();
}

// Why the executable cannot be run without a network here; empty when it can.
QString offlineRefusal()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-cn"), QStringLiteral("true")});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("unshare -cn refused (no user namespaces here): ")
            + QString::fromUtf8(probe.readAllStandardError()).trimmed();
    return {};
}

// A sentence the on-device recogniser hears word for word in flite's voice nearly every time. The
// capture resamples the test sink's audio at a phase of its own each run, and now and then (about
// one run of this test in 200 under load) that tips the recogniser's first word: "it opened the
// door", "but and the door". Its text is taken when it ends with the sentence's last two words;
// that the field holds exactly the recogniser's text is checked against the stored dictations.
const QString offlineSpoken = QStringLiteral("open the door");

bool heardAsOfflineSpoken(const QString& text)
{
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    return words.size() >= 3 && words.size() <= 4 && words.mid(words.size() - 2) == QStringList{"the", "door"};
}

// A machine that refuses the namespace fails here: a skip would hide the offline road.
void DictationEndToEnd::takeTheOfflineRoad()
{
    const QString refusal = offlineRefusal();
    ASSERT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    QString problem;
    utterance = dictation_testing::makeUtterance(offlineSpoken, speech.path(), &problem);
    ASSERT_TRUE(utterance) << problem.toStdString();
}

// Network down (a network namespace of its own, only the local sockets of the desktop reachable):
// the kept session still opens dictation, and the on-device recogniser's text lands in the GTK
// text view and in Chromium. A second dictation into the text view is joined to the first with a
// space, as the voice-typing service joins its transcript to a word before the caret.
TEST_F(DictationEndToEnd, WithTheNetworkDownTheOnDeviceRecogniserTypesIntoGtkAndChromium)
{
    ASSERT_NO_FATAL_FAILURE(takeTheOfflineRoad());
    DictationTarget view(GtkField::textView);
    ASSERT_TRUE(view.start());
    ChromiumTextArea textarea;
    ASSERT_TRUE(textarea.start());
    Application vorela;
    ASSERT_TRUE(
        e2e::startFocused(vorela, environment(), view.window(), {QStringLiteral("unshare"), QStringLiteral("-cn")}));

    // Each dictation's own text, as the field shows it after what the field held before.
    QStringList dictated;
    for (WatchedField* field : std::initializer_list<WatchedField*>{&view, &view, &textarea}) {
        ASSERT_TRUE(focusWindow(field->window()));
        const QString before = field->text();
        holdFnWhileSpeakingAfterTheStartCue(vorela);
        const auto added = [&] {
            const QString now = field->text();
            return now.startsWith(before) ? now.mid(before.size()) : QString();
        };
        EXPECT_TRUE(fdn::testing::eventually([&] { return heardAsOfflineSpoken(added()); }, 30s))
            << field->text().toStdString() << "\n"
            << vorela.logs().toStdString();
        settle(1500ms);
        // A space only after what the field held.
        EXPECT_EQ(added().startsWith(u' '), !before.isEmpty()) << "\"" << field->text().toStdString() << "\"";
        dictated << added();
    }
    EXPECT_TRUE(standIn.connections().empty());
    ASSERT_TRUE(vorela.quit());
    const QStringList rows = storedDictations(vorela.dataHome());
    ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
    // Kept without the space that joined them to the field's text.
    for (const QString& text : dictated)
        EXPECT_TRUE(rows.contains(QStringLiteral("succeeded|") + text.mid(text.startsWith(u' ') ? 1 : 0)
                                  + QStringLiteral("|PocketSphinx")))
            << text.toStdString() << " among\n"
            << rows.join(u'\n').toStdString();
}

// Hands-free: fn+Space starts, the user speaks with no key held, fn again stops and the text
// lands; no space is typed into the field.
TEST_F(DictationEndToEnd, HandsFreeStartsAndStopsFromTheKeyboard)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));

    keys.tapHandsFree();
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return vorela.logs().contains("handsFree: converting hold session to hands-free"); }, 10s))
        << vorela.logs().toStdString();
    settle(400ms);
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    // Let go, the recording goes on.
    EXPECT_EQ(field.text(), QString());
    EXPECT_FALSE(vorela.logs().contains("holdToDictate: stopping active hands-free session"));

    // fn alone stops it (fn+Space again would start the next one once this one has ended).
    keys.holdFn();
    settle(100ms);
    keys.releaseFn();
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
    // The log is written in batches, after the text may have landed.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return vorela.logs().contains("holdToDictate: stopping active hands-free session"); }, 10s));
    ASSERT_TRUE(vorela.quit());
}

// Escape cancels a hands-free dictation.
TEST_F(DictationEndToEnd, EscapeCancelsAHandsFreeDictationAndThePillsUndoBringsItBack)
{
    cancelWithEscapeAndUndo([this](const Application& vorela) {
        keys.tapHandsFree();
        ASSERT_TRUE(fdn::testing::eventually(
            [&] { return vorela.logs().contains("handsFree: converting hold session to hands-free"); }, 10s));
        settle(400ms);
        ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
        ASSERT_TRUE(microphone.waitUntilSpoken(20s));
        settle(300ms);
        keys.tapEscape();
    });
}

// Escape pressed while fn is held is the dictation's cancel key still, not a shortcut of the
// user's made with Right Control; fn's release after it stops nothing. The cancel and the shortcut
// dispatch see the key on two connections of their own: had the dispatch taken it for the user's
// shortcut, whichever came first would win, and a drop leaves nothing to undo.
TEST_F(DictationEndToEnd, EscapeWhileFnIsHeldCancelsAndThePillsUndoBringsItBack)
{
    QByteArray logs;
    cancelWithEscapeAndUndo(
        [this](const Application& vorela) {
        ASSERT_NO_FATAL_FAILURE(speakHoldingFnAfterTheStartCue(vorela));
        settle(300ms);
        keys.tapEscape();
        settle(300ms);
        keys.releaseFn();
        },
        &logs);
    EXPECT_FALSE(logs.contains("is the user's shortcut")) << logs.toStdString();
}

// Escape, its Undo not taken: once the Undo's window is over the dictation goes whole, row,
// audio and log, then and after a restart.
TEST_F(DictationEndToEnd, EscapeWithTheUndoNotTakenLeavesNoRowAndNoFileOfTheDictation)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const QString dataHome = vorela.dataHome();
    const QStringList before = storedDictations(dataHome);
    const QStringList filesBefore = dictationFiles(dataHome);

    ASSERT_NO_FATAL_FAILURE(speakHoldingFnAfterTheStartCue(vorela));
    settle(300ms);
    keys.tapEscape();
    settle(300ms);
    keys.releaseFn();
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return vorela.logs().contains("DictationPillService.escapeMonitor: fired"); }, 10s))
        << vorela.logs().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectNothingKept(vorela, field.window(), before, filesBefore, 30s,
                                              [&] { return vorela.logs().contains("cancelled"); }));
    EXPECT_EQ(field.text(), QString());
}

void DictationEndToEnd::expectNothingKept(Application& vorela, const QString& window, const QStringList& before,
                                          const QStringList& filesBefore, std::chrono::milliseconds within,
                                          const std::function<bool()>& ended)
{
    const QString dataHome = vorela.dataHome();
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return (!ended || ended()) && storedDictations(dataHome) == before && dictationFiles(dataHome) == filesBefore;
        },
        within))
        << storedDictations(dataHome).join(u'\n').toStdString() << '\n'
        << dictationFiles(dataHome).join(u'\n').toStdString();
    ASSERT_TRUE(vorela.quit());

    Application again;
    ASSERT_TRUE(startFocused(again, window));
    settle(2s);
    EXPECT_EQ(storedDictations(dataHome), before);
    EXPECT_EQ(dictationFiles(dataHome), filesBefore);
    EXPECT_TRUE(again.quit());
}

void DictationEndToEnd::cancelWithEscapeAndUndo(const std::function<void(const Application&)>& cancel, QByteArray* logs)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnTheBus(vorela, field.window(), accessibility));

    ASSERT_NO_FATAL_FAILURE(cancel(vorela));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return vorela.logs().contains("DictationPillService.escapeMonitor: fired"); }, 10s))
        << vorela.logs().toStdString();
    const QString undo = QStringLiteral("Undo cancel");
    Platform::Accessibility::testing::AccessibleNodes nodes;
    ASSERT_TRUE(accessibility.missing({{QStringLiteral("push button"), undo}}, &nodes, 4s).isEmpty())
        << Platform::Accessibility::testing::describe(nodes) << vorela.logs().toStdString();
    // Cancelled: nothing reached the field.
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(inputFocus(), field.window());

    const auto button = Platform::Accessibility::testing::find(nodes, QStringLiteral("push button"), undo);
    ASSERT_TRUE(button);
    ASSERT_TRUE(accessibility.press(*button));
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
    ASSERT_TRUE(vorela.quit());
    EXPECT_TRUE(storedDictations(vorela.dataHome()).join(u'\n').contains(QStringLiteral("succeeded|") + transcript));
    if (logs)
        *logs = vorela.logs();
}

// Stored dictations whose whole recording is saved while their transcript is still awaited.
qsizetype awaitingWithRecording(const QString& dataHome)
{
    return queryUserDatabases(dataHome,
                              "SELECT id FROM dictation_sessions WHERE status = 'processing' AND "
                              "audio_file_path LIKE '%/DictationAudio/results/%.wav'")
        .size();
}

// The program started again (through `launcher`, as `startThrough` takes it), its tray on a host
// of its own, once its log holds every one of `lines`; then Home, opened from the tray, shows the
// kept dictation as it shows any failed one it can retry, to a screen reader too, and `onHome`
// goes on from there.
void startAgainAndSeeTheRetryOnHome(const SignedInUser& user, const QList<QByteArray>& lines,
                                    const std::function<void()>& checkTheRows,
                                    const std::function<void(RunningVorela&)>& onHome = {},
                                    const QStringList& launcher = {})
{
    statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    RunningVorela again(user, host, QStringLiteral(VORELA_EXECUTABLE), {}, launcher);
    ASSERT_TRUE(again.started()) << again.error();
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QByteArray logs = again.logs();
        return std::all_of(lines.begin(), lines.end(), [&](const QByteArray& line) { return logs.contains(line); });
        },
        20s))
        << again.logs().toStdString();
    checkTheRows();

    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(again.logs()); }, 30s));
    ASSERT_TRUE(again.clickMenu(QStringLiteral("Open Vorela")));
    EXPECT_TRUE(again.shows({{QStringLiteral("label"), QStringLiteral("Transcript unavailable")},
                             {QStringLiteral("label"), QStringLiteral("Retry from the saved audio recording.")}}));
    if (onHome)
        onHome(again);
    EXPECT_TRUE(again.quit());
}

// Home's Retry pressed on the one kept dictation with the network down: its row gets words
// `heard` accepts, named by the on-device recogniser that heard them, and Home shows them.
void retryOnHome(RunningVorela& again, const QString& dataHome, const std::function<bool(const QString&)>& heard)
{
    ASSERT_NO_FATAL_FAILURE(pressRetryOnHome(again));
    QString text;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        text = succeededTranscript(dataHome);
        return heard(text);
        },
        90s))
        << text.toStdString() << '\n'
        << storedDictations(dataHome).join('\n').toStdString() << again.logs().toStdString();
    const QStringList rows = storedDictations(dataHome);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().section(u'|', 2).startsWith(QStringLiteral("PocketSphinx"))) << rows.first().toStdString();
    EXPECT_TRUE(again.shows({{QStringLiteral("label"), text}})) << again.logs().toStdString();
}

// Killed while the key is still held: the chunks saved so far are the user's speech. The start
// that follows at once offers the dictation on Home, and its Retry gives the words back, heard on
// this machine (the network down) from the saved chunks alone; the other program's sound comes
// back.
TEST_F(DictationEndToEnd, ADictationKilledWhileTheKeyIsHeldIsOfferedForRetryWhichGivesItsWordsBack)
{
    ASSERT_NO_FATAL_FAILURE(takeTheOfflineRoad());
    OtherProgramSound other;
    ASSERT_TRUE(other.started()) << "the other program's stream never played";

    DictationTarget field;
    ASSERT_TRUE(field.start());
    QString dataHome;
    {
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, field.window()));
        dataHome = vorela.dataHome();
        ASSERT_NO_FATAL_FAILURE(speakHoldingFnAfterTheStartCue(vorela));
        // The sentence's chunk is on the row, its file on disk, once its silence closed it.
        ASSERT_TRUE(fdn::testing::eventually([&] { return !savedChunkFiles(dataHome).isEmpty(); }, 10s))
            << storedDictations(dataHome).join('\n').toStdString() << vorela.logs().toStdString();
        ASSERT_TRUE(storedDictations(dataHome).join(',').contains(QStringLiteral("recording|")))
            << storedDictations(dataHome).join('\n').toStdString();
        vorela.killHard();
        keys.releaseFn();
    }
    // The guardian gave the other program its sound back.
    EXPECT_TRUE(other.becomesAsBefore());

    startAgainAndSeeTheRetryOnHome(
        user, {"orphan sweep kept 1 interrupted session(s) with saved audio for retry"},
        [&] {
        const QStringList rows = storedDictations(dataHome);
        EXPECT_EQ(rows, QStringList{QStringLiteral("failed||")}) << rows.join('\n').toStdString();
        EXPECT_FALSE(savedChunkFiles(dataHome).isEmpty());
        },
        [&](RunningVorela& again) { ASSERT_NO_FATAL_FAILURE(retryOnHome(again, dataHome, heardAsOfflineSpoken)); },
        {QStringLiteral("unshare"), QStringLiteral("-cn")});
}

// Killed while the user still speaks with no pause: no segment has closed, so no chunk is saved,
// but the audio as captured is on disk up to a second or two before the kill. The start that
// follows offers the dictation on Home, and its Retry gives the words back, heard on this machine.
TEST_F(DictationEndToEnd, ADictationKilledDuringUnbrokenSpeechIsOfferedForRetryWhichGivesItsWordsBack)
{
    ASSERT_NO_FATAL_FAILURE(takeTheOfflineRoad());
    // About ten seconds of one phrase said over and over, no pause long enough to close a segment.
    QStringList phrases;
    for (int i = 0; i < 12; ++i)
        phrases << offlineSpoken;
    QString problem;
    utterance = dictation_testing::makeUtterance(phrases.join(u' '), speech.path(), &problem);
    ASSERT_TRUE(utterance) << problem.toStdString();
    ASSERT_GT(utterance->seconds(), 8.0);

    DictationTarget field;
    ASSERT_TRUE(field.start());
    QString dataHome;
    {
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, field.window()));
        dataHome = vorela.dataHome();
        ASSERT_NO_FATAL_FAILURE(holdFnUntilTheStartCue(vorela));
        ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
        // Killed with a second and a half of the speech still to come.
        settle(std::chrono::milliseconds(qint64((utterance->seconds() - 1.5) * 1000)));
        ASSERT_TRUE(savedChunkFiles(dataHome).isEmpty()) << "a pause closed a segment: the speech was not unbroken";
        ASSERT_TRUE(storedDictations(dataHome).join(',').contains(QStringLiteral("recording|")))
            << storedDictations(dataHome).join('\n').toStdString();
        vorela.killHard();
        keys.releaseFn();
    }

    startAgainAndSeeTheRetryOnHome(
        user, {"orphan sweep kept 1 interrupted session(s) with saved audio for retry"},
        [&] {
        const QStringList rows = storedDictations(dataHome);
        EXPECT_EQ(rows, QStringList{QStringLiteral("failed||")}) << rows.join('\n').toStdString();
        EXPECT_EQ(savedChunkFiles(dataHome).size(), 1);
        },
        [&](RunningVorela& again) {
        // Twelve phrases of under a second each, a second and a half of them unsaid at the kill
        // and at most two seconds lost: six or more come back.
        const auto heard = [](const QString& text) {
            return text.count(QStringLiteral("door"), Qt::CaseInsensitive) >= 6;
        };
        ASSERT_NO_FATAL_FAILURE(retryOnHome(again, dataHome, heard));
    },
        {QStringLiteral("unshare"), QStringLiteral("-cn")});
}

// Killed after the key was let go, while the transcript is awaited: the start that follows at once
// (well within the minute a deletion waits) offers the dictation on Home for retry.
TEST_F(DictationEndToEnd, ADictationKilledAfterReleaseIsOfferedForRetryByTheNextStartAtOnce)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    QString dataHome;
    QDateTime began;
    {
        standIn.setFinalDelay(120s);
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, field.window()));
        dataHome = vorela.dataHome();
        began = QDateTime::currentDateTimeUtc();
        holdFnWhileSpeaking();
        ASSERT_TRUE(fdn::testing::eventually([&] { return awaitingWithRecording(dataHome) == 1; }, 20s))
            << storedDictations(dataHome).join('\n').toStdString() << vorela.logs().toStdString();
        vorela.killHard();
    }

    startAgainAndSeeTheRetryOnHome(user, {"orphan sweep kept 1 interrupted session(s) with saved audio for retry"},
                                   [&] {
        EXPECT_LT(began.secsTo(QDateTime::currentDateTimeUtc()), 60) << "the start came too late to tell";
        const QStringList rows = storedDictations(dataHome);
        EXPECT_EQ(rows.filter(QStringLiteral("failed|")).size(), 1) << rows.join('\n').toStdString();
        EXPECT_TRUE(rows.filter(QStringLiteral("processing|")).isEmpty()) << rows.join('\n').toStdString();
    });
}

// A dictation that worked keeps its audio once, as its whole recording: Retry of its row on Home
// reads that, and the row gets the words the service hears in it now.
TEST_F(DictationEndToEnd, RetryOfAFinishedDictationOnHomeReadsItsWholeRecording)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    QString dataHome;
    {
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, field.window()));
        dataHome = vorela.dataHome();
        holdFnWhileSpeaking();
        EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
        ASSERT_TRUE(vorela.quit());
    }
    ASSERT_EQ(storedDictations(dataHome).size(), 1);
    ASSERT_TRUE(sessionAudioFolders(dataHome).isEmpty()) << "the chunks are kept beside the recording";

    const QString again = QStringLiteral("Please call Stella again.");
    standIn.setFinalText(again);
    onHome([&](RunningVorela& home) {
        ASSERT_NO_FATAL_FAILURE(pressRetryOnHome(home));
        EXPECT_TRUE(fdn::testing::eventually(
            [&] {
            const QStringList rows = storedDictations(dataHome);
            return rows.size() == 1 && rows.first().startsWith(QStringLiteral("succeeded|") + again + u'|');
            },
            30s))
            << storedDictations(dataHome).join('\n').toStdString() << home.logs().toStdString();
        EXPECT_TRUE(home.shows({{QStringLiteral("label"), again}}));
    });
}

void DictationEndToEnd::onHome(const std::function<void(RunningVorela&)>& use)
{
    statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    RunningVorela home(user, host, QStringLiteral(VORELA_EXECUTABLE), voiceTypingAt(standIn.url()));
    ASSERT_TRUE(homeOpensFromTheTray(home)) << home.error() << home.logs().toStdString();
    use(home);
    EXPECT_TRUE(home.quit());
}

// The one failed dictation stored under `dataHome` names its whole recording, which is on disk.
void expectTheFailedDictationsRecordingKept(const QString& dataHome)
{
    const QStringList recordings = queryUserDatabases(
        dataHome, "SELECT IFNULL(audio_file_path, '') FROM dictation_sessions WHERE status = 'failed'");
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_TRUE(QFileInfo(recordings.first()).isFile()) << recordings.first().toStdString();
}

// Right Control held while the user speaks, and a letter pressed by mistake mid-sentence: the
// letter is gedit's shortcut as ever (Ctrl+A selects the document, nothing is typed over it), and
// the pill offers Undo. Not taken, the dictation is kept all the same: Home, after a restart too,
// lists it as a dictation it can retry, and its Retry gives the words back from the recording.
TEST_F(DictationEndToEnd, ALetterPressedByMistakeAfterSpeechWithNoUndoIsKeptForHomesRetry)
{
    const QString document = QStringLiteral("hello world");
    GeditWindow editor;
    ASSERT_TRUE(editor.start(document));
    QString dataHome;
    QStringList before;
    {
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, editor.window()));
        ASSERT_EQ(editor.waitForText(document, 10s), document);
        dataHome = vorela.dataHome();
        before = storedDictations(dataHome);
        ASSERT_NO_FATAL_FAILURE(pressALetterByMistakeWhileSpeaking(vorela, editor, document));
        // The Undo's window over, the dictation stays: failed, with its whole recording.
        QStringList rows;
        EXPECT_TRUE(fdn::testing::eventually(
            [&] {
            rows = storedDictations(dataHome);
            for (const QString& kept : before)
                rows.removeOne(kept);
            return rows.size() == 1 && rows.first().startsWith(QStringLiteral("failed|"));
            },
            30s))
            << rows.join(u'\n').toStdString() << vorela.logs().toStdString();
        EXPECT_EQ(editor.text(), document) << "something was typed over the shortcut";
        ASSERT_TRUE(vorela.quit());
    }
    ASSERT_NO_FATAL_FAILURE(expectTheFailedDictationsRecordingKept(dataHome));

    onHome([&](RunningVorela& home) {
        EXPECT_TRUE(home.shows({{QStringLiteral("label"), QStringLiteral("Transcript unavailable")},
                                {QStringLiteral("label"), QStringLiteral("Retry from the saved audio recording.")}}));
        ASSERT_NO_FATAL_FAILURE(pressRetryOnHome(home));
        EXPECT_TRUE(fdn::testing::eventually(
            [&] {
            QStringList rows = storedDictations(dataHome);
            for (const QString& kept : before)
                rows.removeOne(kept);
            return rows.size() == 1 && rows.first().startsWith(QStringLiteral("succeeded|") + transcript + u'|');
            },
            30s))
            << storedDictations(dataHome).join('\n').toStdString() << home.logs().toStdString();
        EXPECT_TRUE(home.shows({{QStringLiteral("label"), transcript}}));
    });
}

void DictationEndToEnd::pressALetterByMistakeWhileSpeaking(const Application& vorela, GeditWindow& editor,
                                                           const QString& document)
{
    const std::pair<int, int> everything{0, int(document.size())};
    constexpr Platform::Input::Keysym a = 0x61;
    constexpr Platform::Input::Keysym end = 0xff57;
    QString problem;
    const auto speaking = dictation_testing::makeUtterance(QStringList(3, spoken).join(u' '), speech.path(), &problem);
    ASSERT_TRUE(speaking) << problem.toStdString();
    keys.tap(end);
    ASSERT_NO_FATAL_FAILURE(holdFnUntilTheStartCue(vorela));
    ASSERT_TRUE(microphone.startSpeaking(speaking->wavPath));
    // Two of the three sentences said, the letter.
    settle(std::chrono::milliseconds(qint64(speaking->seconds() * 2000 / 3)));
    keys.tap(a);
    EXPECT_TRUE(fdn::testing::eventually([&] { return editor.selection() == everything; }, 5s))
        << "Ctrl+A did not reach gedit";
    keys.releaseFn();
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    ASSERT_TRUE(
        fdn::testing::eventually([&] { return vorela.logs().contains("after speech - cancelling with Undo"); }, 10s))
        << vorela.logs().toStdString();
}

// A second dictation begun at once after the letter, inside the Undo's window: the first is kept
// as above and the second typed and stored beside it (the history held one row for the two).
TEST_F(DictationEndToEnd, ADictationRightAfterALetterPressedByMistakeLeavesBothInTheHistory)
{
    const QString document = QStringLiteral("hello world");
    constexpr Platform::Input::Keysym end = 0xff57;
    GeditWindow editor;
    ASSERT_TRUE(editor.start(document));
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, editor.window()));
    ASSERT_EQ(editor.waitForText(document, 10s), document);
    const QString dataHome = vorela.dataHome();
    const QStringList before = storedDictations(dataHome);
    ASSERT_NO_FATAL_FAILURE(pressALetterByMistakeWhileSpeaking(vorela, editor, document));

    keys.tap(end);
    ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return editor.text().startsWith(document) && editor.text().contains(transcript); }, 20s))
        << editor.text().toStdString() << vorela.logs().toStdString();
    ASSERT_TRUE(vorela.quit());
    QStringList rows = storedDictations(dataHome);
    for (const QString& kept : before)
        rows.removeOne(kept);
    rows.sort();
    ASSERT_EQ(rows.size(), 2) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("failed|"))) << rows[0].toStdString();
    // Stored as the words alone: the space that joined them to the document's last word is the field's.
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("succeeded|") + transcript + u'|')) << rows[1].toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTheFailedDictationsRecordingKept(dataHome));
}

// The chunk files below `folder`.
QStringList chunkFilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("chunk_*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void DictationEndToEnd::dictateOnAFullDisk(bool fillsDuring, const QStringList& told)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    const SmallVolume volume(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid()), qint64(32) << 20);
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnTheBus(vorela, field.window(), accessibility, volume.launcher()));
    const qint64 pid = vorela.processId();
    const qint64 room = volume.freeBytes(pid);
    ASSERT_GT(room, 0) << "the data folder is not on a volume of its own";
    ASSERT_LE(room, qint64(32) << 20);

    if (!fillsDuring) {
        ASSERT_TRUE(volume.fill(pid));
    }
    ASSERT_NO_FATAL_FAILURE(speakHoldingFnAfterTheStartCue(vorela));
    if (fillsDuring) {
        // The sentence's chunk, cut at the pause after it, reaches the disk; then it is full, and
        // the second sentence has no room.
        ASSERT_TRUE(fdn::testing::eventually([&] { return !chunkFilesBelow(volume.seenBy(pid)).isEmpty(); }, 15s))
            << vorela.logs().toStdString();
        ASSERT_TRUE(volume.fill(pid));
        ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
        ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    }
    settle(300ms);
    keys.releaseFn();
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();

    // The pill says so, to a screen reader too.
    const auto toldOne = [&told](const Platform::Accessibility::testing::AccessibleNodes& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [&told](const auto& node) { return told.contains(node.name); });
    };
    const Platform::Accessibility::testing::AccessibleNodes nodes = accessibility.walk(toldOne, 5s);
    EXPECT_TRUE(toldOne(nodes)) << Platform::Accessibility::testing::describe(nodes) << vorela.logs().toStdString();
    // The line is logged before the pill shows the notice, but the log reaches its file later.
    EXPECT_TRUE(fdn::testing::eventually([&] { return vorela.logs().contains("tooltip=notKept"); }, 10s))
        << vorela.logs().toStdString();
    EXPECT_FALSE(vorela.logs().contains("tooltip=error")) << vorela.logs().toStdString();
    // The chunk written before the disk filled holds the only copy of its audio: it stays.
    if (fillsDuring) {
        EXPECT_FALSE(chunkFilesBelow(volume.seenBy(pid)).isEmpty());
    }
    EXPECT_EQ(volume.freeBytes(pid), 0);
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

TEST_F(DictationEndToEnd, WithTheDataFolderFullTheWordsAreTypedAndThePillSaysTheDiskIsFull)
{
    dictateOnAFullDisk(false,
                       {QStringLiteral("Typed. The disk is full, so its recording was not saved."),
                        QStringLiteral("Typed. The disk is full, so this dictation was not saved in your "
                                       "history.")});
}

TEST_F(DictationEndToEnd, ADiskThatFillsDuringTheDictationStillTypesEveryWordAndSaysWhatWasNotKept)
{
    dictateOnAFullDisk(true,
                       {QStringLiteral("Typed. The disk is full, so part of its recording was not saved."),
                        QStringLiteral("Typed. The disk is full, so this dictation was not saved in your "
                                       "history.")});
}

// A new user's data folder full before the program starts: the database cannot be made, yet a
// dictation types its words, leaving no empty file behind, and the pill says that it goes into
// the history once there is room. Once there is room again it is stored, with the next dictation
// beside it, and its word counts with it, without a restart.
TEST_F(DictationEndToEnd, WithTheDataFolderFullFromTheStartDictationTypesAndIsKeptOnceThereIsRoom)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    const SmallVolume volume(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid()), qint64(32) << 20);
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDataFolder(vorela, field.window(), accessibility, volume));
    const qint64 pid = vorela.processId();
    const QString data = volume.seenBy(pid);

    // Home says why the history is not there.
    const QString why = QStringLiteral("The disk is full, so Vorela cannot open your history. Dictation still "
                                       "types your words, and your history opens again once there is room.");
    const auto saysWhy = [&why](const Platform::Accessibility::testing::AccessibleNodes& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [&why](const auto& node) { return node.name == why; });
    };
    const auto failedToLoad = [](const Platform::Accessibility::testing::AccessibleNodes& walked) {
        return std::any_of(walked.begin(), walked.end(),
                           [](const auto& node) { return node.name == QStringLiteral("Couldn't load your history"); });
    };
    const Platform::Accessibility::testing::AccessibleNodes home = accessibility.walk(
        [&](const Platform::Accessibility::testing::AccessibleNodes& walked) {
        return saysWhy(walked) && failedToLoad(walked);
        },
        10s);
    EXPECT_TRUE(saysWhy(home)) << Platform::Accessibility::testing::describe(home) << vorela.logs().toStdString();
    EXPECT_TRUE(failedToLoad(home)) << Platform::Accessibility::testing::describe(home);

    ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
    // Its recording is held with it.
    const QString told = QStringLiteral("Typed. The disk is full, so this dictation goes into your history once there "
                                        "is room.");
    const auto tellsIt = [&told](const Platform::Accessibility::testing::AccessibleNodes& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [&told](const auto& node) { return node.name == told; });
    };
    const Platform::Accessibility::testing::AccessibleNodes nodes = accessibility.walk(tellsIt, 5s);
    EXPECT_TRUE(tellsIt(nodes)) << Platform::Accessibility::testing::describe(nodes) << vorela.logs().toStdString();
    // Once the writes the full disk refused are over, none left an empty file.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QByteArray logs = vorela.logs();
        return logs.contains("Failed to keep the recording as captured")
            && logs.contains("Failed to flush session log for ") && emptyDictationFiles(data).isEmpty();
        },
        10s))
        << emptyDictationFiles(data).join(u'\n').toStdString() << vorela.logs().toStdString();

    // Room again: the next dictation is kept, and the first one is stored and counted after all.
    ASSERT_TRUE(volume.makeRoom(pid));
    settle(1500ms);
    ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
    const QString twice = transcript + transcript;
    const QString withSpace = transcript + QStringLiteral(" ") + transcript;
    EXPECT_TRUE(fdn::testing::eventually([&] { return field.text() == twice || field.text() == withSpace; }, 20s))
        << field.text().toStdString() << vorela.logs().toStdString();
    const QTemporaryDir copy;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList rows = storedDictations(copiedDatabase(data, copy));
        // The second is spaced after the first dictation's words in the field.
        return rows.size() == 2 && std::all_of(rows.begin(), rows.end(), [](const QString& row) {
                   return row.startsWith(QStringLiteral("succeeded|")) && row.contains(transcript + u'|');
               });
        },
        20s))
        << storedDictations(copy.path()).join(u'\n').toStdString() << vorela.logs().toStdString();
    const auto statsRows = [&] {
        return queryUserDatabases(copiedDatabase(data, copy), "SELECT COUNT(*) FROM dictation_stats");
    };
    EXPECT_TRUE(fdn::testing::eventually([&] { return statsRows() == QStringList{"2"}; }, 20s))
        << statsRows().join(u' ').toStdString() << vorela.logs().toStdString();
    const Platform::Accessibility::testing::AccessibleNodes later = accessibility.walk(
        [&](const Platform::Accessibility::testing::AccessibleNodes& walked) { return !saysWhy(walked); }, 10s);
    EXPECT_FALSE(saysWhy(later)) << "Home still says the history cannot be opened";
    const Platform::Accessibility::testing::AccessibleNodes reloaded = accessibility.walk(
        [&](const Platform::Accessibility::testing::AccessibleNodes& walked) { return !failedToLoad(walked); }, 10s);
    EXPECT_FALSE(failedToLoad(reloaded)) << Platform::Accessibility::testing::describe(reloaded);
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The data folder full from the start, and room made with nothing else done: the dictation the
// full disk refused goes into the history by itself, its recording with it, and Home shows it
// and retries it from that recording.
TEST_F(DictationEndToEnd, ADictationTheFullDiskRefusedIsStoredWithItsRecordingOnceThereIsRoom)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    const QString folder = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid());
    const SmallVolume volume(folder, qint64(32) << 20);
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDataFolder(vorela, field.window(), accessibility, volume));
    const qint64 pid = vorela.processId();
    const QString data = volume.seenBy(pid);

    ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
    const QString told = QStringLiteral("Typed. The disk is full, so this dictation goes into your history once "
                                        "there is room.");
    const auto tellsIt = [&told](const Platform::Accessibility::testing::AccessibleNodes& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [&told](const auto& node) { return node.name == told; });
    };
    const Platform::Accessibility::testing::AccessibleNodes pill = accessibility.walk(tellsIt, 10s);
    EXPECT_TRUE(tellsIt(pill)) << Platform::Accessibility::testing::describe(pill) << vorela.logs().toStdString();

    ASSERT_TRUE(volume.makeRoom(pid));
    const QTemporaryDir copy;
    const auto rows = [&] {
        return queryUserDatabases(copiedDatabase(data, copy),
                                  "SELECT status || '|' || IFNULL(transcription_text, '') || '|' || "
                                  "IFNULL(audio_file_path, '') FROM dictation_sessions");
    };
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList stored = rows();
        return stored.size() == 1 && stored.first().startsWith(QStringLiteral("succeeded|") + transcript + u'|');
        },
        30s))
        << rows().join(u'\n').toStdString() << vorela.logs().toStdString();
    const QStringList stored = rows();
    ASSERT_EQ(stored.size(), 1) << vorela.logs().toStdString();
    const QString recording = stored.first().section(u'|', 2);
    ASSERT_TRUE(recording.startsWith(folder + QStringLiteral("/DictationAudio/results/"))) << recording.toStdString();
    QFile wav(data + recording.mid(folder.size()));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly)) << wav.fileName().toStdString() << vorela.logs().toStdString();
    const QByteArray bytes = wav.readAll();
    EXPECT_TRUE(bytes.startsWith("RIFF") && bytes.size() > 44 + 16000) << bytes.size();
    EXPECT_TRUE(emptyDictationFiles(data).isEmpty()) << emptyDictationFiles(data).join(u'\n').toStdString();

    // Home reloads by itself: the history opens, with the dictation in it.
    const auto showsIt = [](const Platform::Accessibility::testing::AccessibleNodes& walked) {
        const bool failed = std::any_of(walked.begin(), walked.end(), [](const auto& node) {
            return node.name == QStringLiteral("Couldn't load your history");
        });
        const bool listed = std::any_of(walked.begin(), walked.end(),
                                        [](const auto& node) { return node.name.contains(QStringLiteral("Stella")); });
        return !failed && listed;
    };
    const Platform::Accessibility::testing::AccessibleNodes home = accessibility.walk(showsIt, 15s);
    ASSERT_TRUE(showsIt(home)) << Platform::Accessibility::testing::describe(home) << vorela.logs().toStdString();

    // Its Retry reads the recording written once there was room.
    const QString again = QStringLiteral("Please call Stella again.");
    standIn.setFinalText(again);
    const QString moreActions = QStringLiteral("More actions");
    const QString retry = QStringLiteral("Retry transcript");
    Platform::Accessibility::testing::AccessibleNodes nodes;
    ASSERT_TRUE(accessibility.missing({{QStringLiteral("push button"), moreActions}}, &nodes, 10s).isEmpty())
        << Platform::Accessibility::testing::describe(nodes);
    const auto actions = Platform::Accessibility::testing::find(nodes, QStringLiteral("push button"), moreActions);
    ASSERT_TRUE(actions && accessibility.press(*actions));
    ASSERT_TRUE(accessibility.missing({{QStringLiteral("menu item"), retry}}, &nodes, 10s).isEmpty())
        << Platform::Accessibility::testing::describe(nodes);
    const auto retryItem = Platform::Accessibility::testing::find(nodes, QStringLiteral("menu item"), retry);
    ASSERT_TRUE(retryItem && accessibility.press(*retryItem));
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList retried = rows();
        return retried.size() == 1 && retried.first().startsWith(QStringLiteral("succeeded|") + again + u'|');
        },
        30s))
        << rows().join(u'\n').toStdString() << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A dictation begun while the data folder is full, and Home's Retry opening the history once
// there is room, before the dictation ends: the dictation's final row is stored then, without
// another dictation or a restart.
TEST_F(DictationEndToEnd, ADictationRunningAsHomeOpensTheHistoryIsStoredAsItEnds)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    const SmallVolume volume(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid()), qint64(32) << 20);
    Application vorela;
    Platform::Accessibility::testing::AccessibilityHost accessibility;
    ASSERT_NO_FATAL_FAILURE(startOnAFullDataFolder(vorela, field.window(), accessibility, volume));
    const qint64 pid = vorela.processId();
    const QString data = volume.seenBy(pid);
    const QString retry = QStringLiteral("Retry");
    Platform::Accessibility::testing::AccessibleNodes nodes;
    ASSERT_TRUE(accessibility.missing({{QStringLiteral("push button"), retry}}, &nodes, 10s).isEmpty())
        << Platform::Accessibility::testing::describe(nodes) << vorela.logs().toStdString();

    ASSERT_NO_FATAL_FAILURE(holdFnUntilTheStartCue(vorela));
    ASSERT_TRUE(volume.makeRoom(pid));
    const auto button = Platform::Accessibility::testing::find(nodes, QStringLiteral("push button"), retry);
    ASSERT_TRUE(button);
    ASSERT_TRUE(accessibility.press(*button));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return vorela.logs().contains("Stored 1 history row(s) held while the database would not open"); }, 10s))
        << vorela.logs().toStdString();
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    keys.releaseFn();
    EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();

    const QTemporaryDir copy;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList rows = storedDictations(copiedDatabase(data, copy));
        return rows.size() == 1 && rows.first().startsWith(QStringLiteral("succeeded|") + transcript + u'|');
        },
        20s))
        << storedDictations(copy.path()).join(u'\n').toStdString() << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The same full data folder, and the program quit before there was room: the next start, with
// room, finds the dictation in the history with its recording, and counts it.
TEST_F(DictationEndToEnd, ADictationOnADataFolderFullFromTheStartIsKeptThroughAQuit)
{
    DictationTarget field;
    ASSERT_TRUE(field.start());
    const SmallVolume volume(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid()), qint64(32) << 20);
    {
        Application vorela;
        Platform::Accessibility::testing::AccessibilityHost accessibility;
        ASSERT_NO_FATAL_FAILURE(startOnAFullDataFolder(vorela, field.window(), accessibility, volume));
        ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
        EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
        ASSERT_TRUE(fdn::testing::eventually([&] { return vorela.logs().contains("tooltip=notKept"); }, 10s))
            << vorela.logs().toStdString();
        ASSERT_TRUE(vorela.quit()) << vorela.output().toStdString();
    }

    // Started again as it is, on the data folder with its room.
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const QString dataHome = vorela.dataHome();
    // With its recording, held through the quit.
    ASSERT_NO_FATAL_FAILURE(expectTheDictationWithItsRecording(vorela));
    const auto statsRows = [&] { return queryUserDatabases(dataHome, "SELECT word_count FROM dictation_stats"); };
    EXPECT_TRUE(fdn::testing::eventually([&] { return statsRows().size() == 1; }, 20s))
        << statsRows().join(u' ').toStdString() << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// The same full data folder with the runtime folder full too, so that the dictation's recording is
// held in memory only, and the tray's Quit: a message box asks first. Kept open, with room made on
// the data folder, the recording is written and a quit asks nothing; quit anyway, nothing of it
// is left anywhere for the next start.
struct QuitWithARecordingInMemory
{
    const char* name;
    bool quitAnyway;
};

class DictationHeldInMemoryEndToEnd : public DictationEndToEnd,
                                      public ::testing::WithParamInterface<QuitWithARecordingInMemory>
{
};

TEST_P(DictationHeldInMemoryEndToEnd, TheTraysQuitAsksBeforeTheRecordingIsLost)
{
    namespace a11y = Platform::Accessibility::testing;
    const bool quitAnyway = GetParam().quitAnyway;
    const QString question = QStringLiteral("A dictation's recording is not saved yet because the disk is full.");
    const QString detail = QStringLiteral("Free some space and Vorela saves it; if you quit now, it is lost.");
    const QString keep = QStringLiteral("Keep Vorela Open");
    const QString lose = QStringLiteral("Quit Anyway");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    DictationTarget field;
    ASSERT_TRUE(field.start());
    const QString dataFolder = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid());
    SmallVolume data(dataFolder, qint64(32) << 20);
    SmallVolume held(runtime + QStringLiteral("/vorela/held-history"), qint64(4) << 20);
    // The toolkit picks the tray route once, at start: the watcher comes first.
    statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    {
        Application vorela;
        a11y::AccessibilityHost accessibility;
        ASSERT_NO_FATAL_FAILURE(
            startOnTheBus(vorela, field.window(), accessibility,
                          data.launcher(SmallVolume::AtStart::full) + held.launcher(SmallVolume::AtStart::full)));
        const qint64 pid = vorela.processId();
        ASSERT_EQ(data.freeBytes(pid), 0) << "the data folder is not full";
        ASSERT_EQ(held.freeBytes(pid), 0) << "the runtime folder is not full";
        ASSERT_TRUE(data.keepAfter(pid) && held.keepAfter(pid));
        ASSERT_TRUE(host.waitForItem(30s));
        ASSERT_NO_FATAL_FAILURE(holdFnWhileSpeakingAfterTheStartCue(vorela));
        EXPECT_EQ(field.waitForText(transcript, 20s), transcript) << vorela.logs().toStdString();
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            return vorela.ownLogs().contains("Holding a recording the data folder refused until there is room");
            },
            20s))
            << vorela.logs().toStdString();

        const auto walked = [&] { return accessibility.walk([](const a11y::AccessibleNodes&) { return true; }, 1s); };
        a11y::AccessibleNodes nodes;
        // The tray's Quit, and the question it asks, whole and named.
        const auto quitAsks = [&]() -> ::testing::AssertionResult {
            if (!host.clickWhenEnabled(QStringLiteral("Quit Vorela")))
                return ::testing::AssertionFailure() << "the tray's menu has no Quit Vorela";
            const QStringList absent = accessibility.missing({{QStringLiteral("alert message"), question},
                                                              {QStringLiteral("label"), question},
                                                              {QStringLiteral("label"), detail},
                                                              {button, keep},
                                                              {button, lose}},
                                                             &nodes, 20s);
            if (absent.isEmpty())
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                << "missing " << absent.join(QStringLiteral(", ")).toStdString() << "\n"
                << a11y::describe(nodes) << vorela.logs().toStdString();
        };
        const auto boxGone = [&] {
            return fdn::testing::eventually([&] { return !a11y::find(nodes = walked(), button, keep); }, 10s);
        };
        const auto press = [&](const QString& name) {
            const auto found = a11y::find(nodes, button, name);
            return found && accessibility.press(*found);
        };
        ASSERT_TRUE(quitAsks());
        if (quitAnyway) {
            ASSERT_TRUE(press(lose)) << accessibility.error().toStdString();
            ASSERT_TRUE(vorela.ended(30s)) << vorela.output().toStdString();
            EXPECT_TRUE(vorela.logs().contains("the full disk would not take: they are lost"))
                << vorela.logs().toStdString();
        } else {
            // Escape keeps it open, as the button does; the box closes and the program goes on,
            // the recording still held, and asks again at the next Quit.
            constexpr Platform::Input::Keysym escape = 0xff1b;
            keys.tap(escape);
            EXPECT_TRUE(boxGone()) << a11y::describe(nodes);
            ASSERT_TRUE(vorela.running()) << vorela.output().toStdString();
            ASSERT_TRUE(quitAsks());
            ASSERT_TRUE(press(keep)) << accessibility.error().toStdString();
            EXPECT_TRUE(boxGone()) << a11y::describe(nodes);
            settle(2s);
            ASSERT_TRUE(vorela.running()) << vorela.output().toStdString();
            ASSERT_TRUE(data.makeRoom(pid));
            ASSERT_TRUE(fdn::testing::eventually(
                [&] {
                return vorela.ownLogs().contains("Stored 1 history row(s) held while the database would not open");
                },
                30s))
                << vorela.logs().toStdString();
            // Nothing is held in memory now: the tray's Quit ends the program without a question.
            ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Quit Vorela")));
            EXPECT_TRUE(vorela.ended(30s)) << a11y::describe(walked()) << vorela.output().toStdString();
        }
    }
    // Nothing of it on the runtime folder as the program left it.
    QStringList spilled;
    for (QDirIterator it(held.kept(), {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        spilled << it.next();
    EXPECT_EQ(spilled, QStringList());
    ASSERT_TRUE(data.copyBack());

    // Started again on the data folder as the first run left it.
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    if (quitAnyway) {
        // Lost with its row, which the full runtime folder held in memory too.
        settle(3s);
        EXPECT_EQ(storedDictations(vorela.dataHome()), QStringList()) << vorela.logs().toStdString();
        EXPECT_EQ(dictationFiles(vorela.dataHome()), QStringList());
    } else {
        ASSERT_NO_FATAL_FAILURE(expectTheDictationWithItsRecording(vorela));
    }
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Quits, DictationHeldInMemoryEndToEnd,
                         ::testing::Values(QuitWithARecordingInMemory{"KeptOpenUntilThereIsRoom", false},
                                           QuitWithARecordingInMemory{"QuitAnyway", true}),
                         [](const auto& run) { return std::string(run.param.name); });

void DictationEndToEnd::holdOver(const Application& vorela, const QString& wav)
{
    const qsizetype reported = vorela.logs().count("tooltip=noSpeech");
    ASSERT_NO_FATAL_FAILURE(holdFnUntilTheStartCue(vorela));
    ASSERT_TRUE(microphone.startSpeaking(wav));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    keys.releaseFn();
    ASSERT_TRUE(fdn::testing::eventually([&] { return vorela.logs().count("tooltip=noSpeech") > reported; }, 20s))
        << vorela.logs().toStdString();
}

// A press that heard only the room (the microphone's own noise, no word in it) leaves no row and
// no file of it behind (audio, log or problem report), then or after a restart.
TEST_F(DictationEndToEnd, APressThatHeardOnlyTheRoomLeavesNoRowAndNoAudio)
{
    standIn.setFinalMode(Platform::ServiceFakes::VoiceTypingServiceFake::FinalMode::empty);
    const QString noise = roomNoise(speech.path(), 3);
    ASSERT_FALSE(noise.isEmpty()) << "sox is missing (scripts/bootstrap installs it)";
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const QString dataHome = vorela.dataHome();
    const QStringList before = storedDictations(dataHome);
    const QStringList filesBefore = dictationFiles(dataHome);

    ASSERT_NO_FATAL_FAILURE(holdOver(vorela, noise));
    // No file of it either: no whole recording, no session log, no problem report to send.
    ASSERT_NO_FATAL_FAILURE(expectNothingKept(vorela, field.window(), before, filesBefore, 10s));
    EXPECT_EQ(field.text(), QString());
}

// Speech the service gave no text for is heard again on the device: its words are typed, and its
// row keeps them with the recording.
TEST_F(DictationEndToEnd, SpeechTheServiceGaveNoTextForIsTypedFromTheDeviceAndKeepsItsRowAndAudio)
{
    standIn.setFinalMode(Platform::ServiceFakes::VoiceTypingServiceFake::FinalMode::empty);
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, field.window()));
    const QString dataHome = vorela.dataHome();
    const qsizetype before = storedDictations(dataHome).size();

    ASSERT_NO_FATAL_FAILURE(holdFnUntilTheStartCue(vorela));
    ASSERT_TRUE(microphone.startSpeaking(utterance->wavPath));
    ASSERT_TRUE(microphone.waitUntilSpoken(20s));
    settle(300ms);
    keys.releaseFn();
    ASSERT_TRUE(fdn::testing::eventually([&] { return !field.text().trimmed().isEmpty(); }, 30s))
        << vorela.logs().toStdString();
    settle(2s);
    const QString typed = field.text().trimmed();
    ASSERT_TRUE(vorela.quit());
    const QStringList rows = storedDictations(dataHome);
    ASSERT_EQ(rows.size(), before + 1) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.last().contains(typed)) << rows.last().toStdString() << " typed " << typed.toStdString();
    const QStringList recordings = queryUserDatabases(dataHome,
                                                      "SELECT IFNULL(audio_file_path, '') FROM dictation_sessions");
    ASSERT_EQ(recordings.size(), before + 1);
    EXPECT_TRUE(QFileInfo(recordings.last()).isFile()) << recordings.last().toStdString();
}

} // namespace
} // namespace vorela::e2e
