// The orchestrator driven through its own requests on the headless desktop, over the real
// recorder hearing flite speech on "testmic", the real session factory, executors and processed
// session manager, the real speech-to-text service against the voice-typing stand-in, the real
// accessibility writer into a GTK3 field and the user's SQLite file in a temporary folder. Every
// way a dictation ends leaves the designed text in the field, the designed row and the designed
// chunk files.
#include "Dictation/Session/Orchestrator/tests/desktop_dictation_road.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using orchestrator_testing::DesktopDictationRoad;
using orchestrator_testing::DesktopDictationRoadSetup;
using Case = DictationState::Case;

const QString transcript = QStringLiteral("quick brown fox transcript");

enum class Ending {
    // The hold key let go after the sentence.
    holdRelease,
    // The hands-free shortcut pressed a second time.
    toggle,
    stopButton,
    // Home's transcribe-only stop: the text is handed back and stored, never inserted.
    transcribeOnly,
    // Cancelled, and the undo window left to run out.
    cancel,
    // Cancelled, then undone within the window: the dictation goes on to its text.
    undo,
};

struct Scenario
{
    const char* name;
    DictationActivationMode mode;
    DictationTrigger trigger;
    Ending ending;
    // What the field holds once the session is over.
    QString fieldText;
    // The row's status; none when the session leaves no row.
    std::optional<DictationSession::Status> rowStatus;

    friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
};

class OrchestratorDesktopRoadTest : public ::testing::TestWithParam<Scenario>
{
protected:
    void SetUp() override
    {
        const QString problem = road.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }

    DesktopDictationRoad road;
};

TEST_P(OrchestratorDesktopRoadTest, EndsWithTheDesignedTextRowAndFiles)
{
    const Scenario& s = GetParam();
    // The requests the shortcut dispatch makes go through its contract; Home's and the pill's
    // (transcribe-only stop, cancel, undo) are the orchestrator's own.
    AppDictationOrchestrator& app = road.orchestrator();
    DictationOrchestrator& orchestrator = app;
    orchestrator.startDictation(s.mode, s.trigger, false, std::nullopt);
    ASSERT_TRUE(road.waitForState(Case::recording, 20s));
    // Recording is shown at once; the session record follows once the launch has succeeded.
    ASSERT_TRUE(road.waitUntil([&] { return orchestrator.activeSession().has_value(); }, 20s));
    const QUuid id = orchestrator.activeSession()->id;
    EXPECT_EQ(orchestrator.isDictationActive(), s.mode == DictationActivationMode::hold);
    const QString spoken = road.speak();
    ASSERT_TRUE(spoken.isEmpty()) << spoken.toStdString();

    switch (s.ending) {
    case Ending::holdRelease:
        ASSERT_TRUE(road.run(orchestrator.releaseHoldSession(3.0, false, id), 30s));
        break;
    case Ending::toggle:
        ASSERT_TRUE(road.run(orchestrator.stopDictation(DictationStopMethod::shortcut, id), 30s));
        break;
    case Ending::stopButton:
        ASSERT_TRUE(road.run(orchestrator.stopDictation(DictationStopMethod::stopButton, id), 30s));
        break;
    case Ending::transcribeOnly: {
        const std::optional<QString> text = road.run(app.stopDictationTranscribeOnly(), 30s);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, transcript);
        break;
    }
    case Ending::cancel:
        app.cancelDictation();
        ASSERT_TRUE(road.waitForState(Case::cancelled, 5s));
        break;
    case Ending::undo:
        app.cancelDictation();
        ASSERT_TRUE(road.waitForState(Case::cancelled, 5s));
        ASSERT_TRUE(road.run(app.undoCancellation(), 30s));
        break;
    }
    // Idle again, with nothing of the session left running (the undo window is 5 s).
    ASSERT_TRUE(road.waitUntil([&] { return road.stateCase() == Case::idle && !orchestrator.activeSession(); }, 30s))
        << int(road.stateCase());

    EXPECT_EQ(road.waitForFieldText(s.fieldText, 5s), s.fieldText);

    const QString chunks = road.chunkFolder(id);
    if (!s.rowStatus) {
        // The purge of a discarded session runs on after its teardown.
        EXPECT_TRUE(road.waitUntil([&] { return !road.storedRow(id) && !QFileInfo::exists(chunks); }, 10s))
            << "row " << road.storedRow(id).has_value() << ", chunk folder " << QFileInfo::exists(chunks);
        return;
    }
    const std::optional<DictationSession> row = road.storedRow(id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, *s.rowStatus);
    EXPECT_EQ(row->transcriptionText, transcript);
    EXPECT_EQ(row->targetAppName, QStringLiteral("vorela_gtk_text_target"));
    // The session's folder goes once the row holds the text and the whole recording: the audio is
    // kept once, as the recording, and the chunks the row lists name no file.
    ASSERT_FALSE(row->chunks.isEmpty());
    for (const DictationSession::Chunk& chunk : row->chunks)
        EXPECT_TRUE(chunk.audioFilePath.isEmpty()) << chunk.audioFilePath.toStdString();
    EXPECT_FALSE(QFileInfo::exists(chunks));
    ASSERT_TRUE(row->audioFilePath.has_value());
    EXPECT_GT(QFileInfo(*row->audioFilePath).size(), 44);
    EXPECT_TRUE(road.waitUntil([&] { return QFileInfo::exists(road.logFile(id)); }, 5s));
}

const Scenario scenarios[] = {
    {"hold", DictationActivationMode::hold, DictationTrigger::hotkey, Ending::holdRelease, transcript,
     DictationSession::Status::succeeded},
    {"handsFree", DictationActivationMode::handsFree, DictationTrigger::hotkey, Ending::toggle, transcript,
     DictationSession::Status::succeeded},
    {"stop", DictationActivationMode::handsFree, DictationTrigger::click, Ending::stopButton, transcript,
     DictationSession::Status::succeeded},
    {"transcribeOnlyStop", DictationActivationMode::handsFree, DictationTrigger::click, Ending::transcribeOnly,
     QString(), DictationSession::Status::succeeded},
    {"cancel", DictationActivationMode::handsFree, DictationTrigger::hotkey, Ending::cancel, QString(), std::nullopt},
    {"undo", DictationActivationMode::handsFree, DictationTrigger::hotkey, Ending::undo, transcript,
     DictationSession::Status::succeeded},
};

INSTANTIATE_TEST_SUITE_P(Endings, OrchestratorDesktopRoadTest, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
