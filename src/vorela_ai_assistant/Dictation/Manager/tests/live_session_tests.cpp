// The record as the dictation runs: each chunk outcome lands on its chunk and in the store (a
// merged tail's on the chunk that holds its audio), is dropped once the session has finished, and
// fails loudly without a record or a store; the end summary counts the chunks' results; the
// insertion app is kept, or only warned about.
#include "Dictation/Manager/live_session_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_detail::uuidText;
using manager_testing::MemorySessionStorage;
using ChunkStatus = DictationSession::Chunk::TranscriptionStatus;
using Op = MemorySessionStorage::Operation;

enum class Outcome { transcript, failure };
enum class Setup { running, finished, noRecord, storeFails, unknownChunk };

struct OutcomeCase
{
    const char* name;
    Outcome outcome;
    Setup setup;
    // What the call ends in: nothing, or the error's case.
    std::optional<DictationSessionError::Case> thrown;
    // The first chunk's status afterwards (none: the record is absent).
    std::optional<ChunkStatus> status;
    // The session log's line, and the index it names ("" when it names none).
    const char* logged;
    const char* loggedIndex;
    int updates;
};

class LiveSessionTest : public fdn::testing::FakeClockTest, protected manager_testing::LiveSessionFixture
{
protected:
    void TearDown() override { runUntilIdle(clock); }

    std::shared_ptr<LiveSession> make()
    {
        makeLiveSession(false);
        live->setLogger(log);
        return live;
    }

    DictationSession recordWithChunks() const
    {
        DictationSession session;
        session.id = sessionId;
        session.status = DictationSession::Status::recording;
        for (const QUuid& id : chunkIds) {
            DictationSession::Chunk chunk;
            chunk.id = id;
            chunk.index = session.chunks.size();
            session = session.appendingChunk(chunk);
        }
        return session;
    }

    const std::vector<QUuid> chunkIds{QUuid::createUuid(), QUuid::createUuid()};
};

class LiveSessionOutcomeTest : public LiveSessionTest, public testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(LiveSessionOutcomeTest, TheOutcomeLandsOnItsChunkOrIsDroppedOrFails)
{
    const OutcomeCase& c = GetParam();
    const auto live = make();
    if (c.setup != Setup::noRecord)
        live->record() = recordWithChunks();
    if (c.setup == Setup::finished)
        live->markFinished();
    if (c.setup == Setup::storeFails)
        storage->failing[Op::update] = true;
    const QUuid target = c.setup == Setup::unknownChunk ? QUuid::createUuid() : chunkIds[1];

    std::optional<DictationSessionError::Case> thrown;
    try {
        if (c.outcome == Outcome::transcript)
            runTask(live->recordChunkTranscription(target, QStringLiteral("two words")), clock);
        else
            runTask(live->recordChunkFailure(target, std::make_exception_ptr(std::runtime_error("socket closed"))),
                    clock);
    } catch (const DictationSessionError& error) {
        thrown = error.errorCase();
    }

    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(storage->count(Op::update), c.updates);
    const auto line = log->first(QString::fromUtf8(c.logged));
    if (*c.logged) {
        ASSERT_TRUE(line) << c.logged;
        if (*c.loggedIndex) {
            EXPECT_EQ(line->metadata.value(QStringLiteral("index")), QString::fromUtf8(c.loggedIndex));
        }
    } else {
        EXPECT_TRUE(log->lines().empty());
    }
    if (!c.status) {
        EXPECT_FALSE(live->record());
        return;
    }
    ASSERT_TRUE(live->record());
    EXPECT_EQ(live->record()->chunks[0].transcriptionStatus, ChunkStatus::pending);
    EXPECT_EQ(live->record()->chunks[1].transcriptionStatus, *c.status);
    if (*c.status == ChunkStatus::completed) {
        EXPECT_EQ(live->record()->chunks[1].transcriptionText, QStringLiteral("two words"));
    }
    if (*c.status == ChunkStatus::failed) {
        EXPECT_EQ(live->record()->chunks[1].transcriptionErrorMessage, QStringLiteral("socket closed"));
    }
}

using Case = DictationSessionError::Case;
INSTANTIATE_TEST_SUITE_P(
    Outcomes, LiveSessionOutcomeTest,
    testing::Values(OutcomeCase{"TranscriptOnItsChunk", Outcome::transcript, Setup::running, std::nullopt,
                                ChunkStatus::completed, "Transcribed", "1", 1},
                    OutcomeCase{"FailureOnItsChunk", Outcome::failure, Setup::running, std::nullopt,
                                ChunkStatus::failed, "Transcribed", "1", 1},
                    OutcomeCase{"TranscriptAfterFinishDropped", Outcome::transcript, Setup::finished, std::nullopt,
                                ChunkStatus::pending, "chunk result after finish - dropped", "", 0},
                    OutcomeCase{"FailureAfterFinishDropped", Outcome::failure, Setup::finished, std::nullopt,
                                ChunkStatus::pending, "chunk failure after finish - dropped", "", 0},
                    OutcomeCase{"UnknownChunkStoresTheRecordUnchanged", Outcome::transcript, Setup::unknownChunk,
                                std::nullopt, ChunkStatus::pending, "Transcribed", "-1", 1},
                    OutcomeCase{"NoRecord", Outcome::transcript, Setup::noRecord, Case::sessionNotFound, std::nullopt,
                                "", "", 0},
                    OutcomeCase{"StoreFailsAfterTheRecordChanged", Outcome::failure, Setup::storeFails,
                                Case::storageFailed, ChunkStatus::failed, "Transcribed", "1", 1}),
    [](const testing::TestParamInfo<OutcomeCase>& each) { return std::string(each.param.name); });

TEST_F(LiveSessionTest, ProcessingAndFailedKeepTheRecordingsFiguresOnTheRecord)
{
    const auto live = make();
    DictationSession started = recordWithChunks();
    started.completedAt = QDateTime::fromSecsSinceEpoch(1);
    live->record() = started;
    RecordSessionResult result;
    result.duration = 3.5;
    result.sampleRate = 16000;
    result.channels = 1;
    const DictationSession processing = live->enterProcessing(result, QStringLiteral("results/a.wav"));
    EXPECT_EQ(processing.status, DictationSession::Status::processing);
    EXPECT_EQ(processing.audioFilePath, QStringLiteral("results/a.wav"));
    EXPECT_EQ(processing.duration, 3.5);
    EXPECT_FALSE(processing.completedAt);
    live->enterProcessing(result, std::nullopt);
    EXPECT_EQ(live->record()->audioFilePath, QStringLiteral("results/a.wav"));
    const DictationSession failed = live->enterFailed();
    EXPECT_EQ(failed.status, DictationSession::Status::failed);
    EXPECT_EQ(live->record()->status, DictationSession::Status::failed);
    EXPECT_EQ(live->record()->sampleRate, 16000);
}

enum class Part { chunk, tail, laterTail };

// What one part was heard as; none: its transcription failed.
struct Answer
{
    Part part;
    std::optional<const char*> text;
};

struct MergedTailCase
{
    const char* name;
    // The chunk's own audio was heard before the tail merged into it.
    bool heardBeforeTheMerge;
    std::vector<Answer> answers;
    ChunkStatus status;
    std::optional<QString> text;
};

class LiveSessionMergedTailTest : public LiveSessionTest, public testing::WithParamInterface<MergedTailCase>
{
};

// Outcomes come back in any order: the chunk holds its text and its tails' in recording order,
// completed only once every part was heard.
TEST_P(LiveSessionMergedTailTest, ATailsOutcomeJoinsTheChunkThatHoldsItsAudio)
{
    const MergedTailCase& c = GetParam();
    const auto live = make();
    live->record() = recordWithChunks();
    storage->rows[sessionId] = *live->record();
    const std::map<Part, QUuid> ids{
        {Part::chunk, chunkIds[1]}, {Part::tail, QUuid::createUuid()}, {Part::laterTail, QUuid::createUuid()}};
    const auto answer = [&](const Answer& a) {
        const QUuid id = ids.at(a.part);
        if (a.text)
            runTask(live->recordChunkTranscription(id, QString::fromUtf8(*a.text)), clock);
        else
            runTask(live->recordChunkFailure(id, std::make_exception_ptr(std::runtime_error("socket closed"))), clock);
    };
    std::vector<Answer> answers = c.answers;
    if (c.heardBeforeTheMerge) {
        answer(answers.front());
        answers.erase(answers.begin());
    }
    live->addMergedTail(chunkIds[1], ids.at(Part::tail));
    if (std::any_of(answers.begin(), answers.end(), [](const Answer& a) { return a.part == Part::laterTail; }))
        live->addMergedTail(chunkIds[1], ids.at(Part::laterTail));
    for (const Answer& a : answers)
        answer(a);

    for (const DictationSession& row : {*live->record(), storage->rows.at(sessionId)}) {
        EXPECT_EQ(row.chunks[0].transcriptionStatus, ChunkStatus::pending);
        EXPECT_EQ(row.chunks[1].transcriptionStatus, c.status);
        EXPECT_EQ(row.chunks[1].transcriptionText, c.text);
        EXPECT_EQ(row.chunks[1].transcriptionErrorMessage,
                  c.status == ChunkStatus::failed ? std::optional<QString>(QStringLiteral("socket closed"))
                                                  : std::nullopt);
    }
    for (const auto& line : log->lines()) {
        if (line.message == QStringLiteral("Transcribed")) {
            EXPECT_EQ(line.metadata.value(QStringLiteral("index")), QStringLiteral("1"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, LiveSessionMergedTailTest,
    testing::Values(
        MergedTailCase{"HeardBeforeTheMerge",
                       true,
                       {{Part::chunk, "open the"}, {Part::tail, "door"}},
                       ChunkStatus::completed,
                       QStringLiteral("open the door")},
        MergedTailCase{"TheChunkFirst",
                       false,
                       {{Part::chunk, "open the"}, {Part::tail, "door"}},
                       ChunkStatus::completed,
                       QStringLiteral("open the door")},
        MergedTailCase{"TheTailFirst",
                       false,
                       {{Part::tail, "door"}, {Part::chunk, "open the"}},
                       ChunkStatus::completed,
                       QStringLiteral("open the door")},
        MergedTailCase{"OnlyTheTailHeard", false, {{Part::tail, "door"}}, ChunkStatus::pending, QStringLiteral("door")},
        MergedTailCase{"TwoTails",
                       true,
                       {{Part::chunk, "open"}, {Part::laterTail, "door"}, {Part::tail, "the"}},
                       ChunkStatus::completed,
                       QStringLiteral("open the door")},
        MergedTailCase{"AnEmptyTail",
                       true,
                       {{Part::chunk, "open the door"}, {Part::tail, ""}},
                       ChunkStatus::completed,
                       QStringLiteral("open the door")},
        MergedTailCase{"AFailedTailKeepsTheText",
                       true,
                       {{Part::chunk, "open the"}, {Part::tail, std::nullopt}},
                       ChunkStatus::failed,
                       QStringLiteral("open the")}),
    [](const testing::TestParamInfo<MergedTailCase>& each) { return std::string(each.param.name); });

enum class Before { completed, completedThenPurged, completedStoreFails, notCompleted };

struct FinalWriteCase
{
    const char* name;
    Before before;
    int upserts;
    bool summarised;
};

class LiveSessionFinalWriteTest : public LiveSessionTest, public testing::WithParamInterface<FinalWriteCase>
{
};

TEST_P(LiveSessionFinalWriteTest, TheFinalWriteHappensOnceAfterTheCompletionUnlessPurged)
{
    const FinalWriteCase& c = GetParam();
    const auto live = make();
    DictationSession processing = recordWithChunks();
    processing.status = DictationSession::Status::processing;
    live->record() = processing;
    if (c.before != Before::notCompleted) {
        const DictationSession finished = live->complete(QStringLiteral("the text"), QStringLiteral("Vorela Cloud"),
                                                         QDateTime());
        EXPECT_EQ(finished.status, DictationSession::Status::succeeded);
        EXPECT_EQ(finished.usedSTTEngine, QStringLiteral("Vorela Cloud"));
        EXPECT_TRUE(live->isFinished());
        EXPECT_EQ(live->transcriptionText(), QStringLiteral("the text"));
    }
    if (c.before == Before::completedThenPurged)
        runTask(records->purge(nullptr), clock);
    if (c.before == Before::completedStoreFails)
        storage->failing[Op::upsert] = true;
    runTask(live->writeFinal(), clock);
    runTask(live->writeFinal(), clock);
    EXPECT_EQ(storage->count(Op::upsert), c.upserts);
    EXPECT_EQ(log->first(QStringLiteral("Final transcription")).has_value(), c.summarised);
    EXPECT_EQ(log->first(QStringLiteral("Final transcript persistence failed - keeping session success")).has_value(),
              c.before == Before::completedStoreFails);
    if (c.upserts == 1 && c.before == Before::completed) {
        EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LiveSessionFinalWriteTest,
    testing::Values(FinalWriteCase{"Completed", Before::completed, 1, true},
                    FinalWriteCase{"PurgedAfterTheCompletion", Before::completedThenPurged, 0, true},
                    FinalWriteCase{"TheStoreFails", Before::completedStoreFails, 1, true},
                    FinalWriteCase{"NotCompleted", Before::notCompleted, 0, false}),
    [](const testing::TestParamInfo<FinalWriteCase>& each) { return std::string(each.param.name); });

TEST_F(LiveSessionTest, TheSummaryCountsEachChunksResult)
{
    const auto live = make();
    live->record() = recordWithChunks();
    runTask(live->recordChunkTranscription(chunkIds[0], QStringLiteral("hello there")), clock);
    runTask(live->recordChunkFailure(chunkIds[1], std::make_exception_ptr(std::runtime_error("timed out"))), clock);
    DictationSession finished = live->record()->completed(QStringLiteral("hello there"), QDateTime());
    finished.usedSTTEngine = QStringLiteral("Vorela Cloud");
    live->writeFinalSummary(finished);

    const auto final = log->first(QStringLiteral("Final transcription"));
    ASSERT_TRUE(final);
    EXPECT_EQ(final->metadata.value(QStringLiteral("succeeded")), QStringLiteral("1"));
    EXPECT_EQ(final->metadata.value(QStringLiteral("failed")), QStringLiteral("1"));
    EXPECT_EQ(final->metadata.value(QStringLiteral("engine")), QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(log->messages().count(QStringLiteral("Chunk STT result")), 2);
    // Lengths stand for the words, which the session log never holds.
    EXPECT_EQ(final->metadata.value(QStringLiteral("textLength")), QStringLiteral("11"));
    for (const auto& line : log->lines())
        for (const QString& value : line.metadata)
            EXPECT_FALSE(value.contains(QStringLiteral("hello"))) << line.message.toStdString();
    const auto completed = log->first(QStringLiteral("Completed"));
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->metadata.value(QStringLiteral("words")), QStringLiteral("2"));
}

struct InsertionAppCase
{
    const char* name;
    Setup setup;
    // The process log's warning ("" for none).
    const char* warning;
};

TEST_F(LiveSessionTest, TheInsertionAppLandsOnTheRecordAndInTheStoreOrIsOnlyWarnedAbout)
{
    const std::vector<InsertionAppCase> cases{
        {"running", Setup::running, ""},
        {"no record", Setup::noRecord, "recordInsertionApp: no current session for "},
        {"store fails", Setup::storeFails, "Failed to persist insertion app for session "},
    };
    for (const auto& c : cases) {
        storage = std::make_shared<MemorySessionStorage>();
        const auto live = make();
        if (c.setup != Setup::noRecord) {
            live->record() = recordWithChunks();
            storage->rows[sessionId] = *live->record();
        }
        if (c.setup == Setup::storeFails)
            storage->failing[Op::update] = true;
        const qsizetype logFrom = manager_testing::capturedProcessLog()->lines().size();
        runTask(live->recordInsertionApp(QStringLiteral("org.example.editor"), QStringLiteral("Editor")), clock);

        const QString warnings = manager_testing::capturedProcessLog()->lines().mid(logFrom).join(QLatin1Char('\n'));
        if (*c.warning)
            EXPECT_TRUE(warnings.contains(QString::fromUtf8(c.warning) + uuidText(sessionId)))
                << c.name << warnings.toStdString();
        else
            EXPECT_TRUE(warnings.isEmpty()) << c.name << warnings.toStdString();
        if (c.setup == Setup::noRecord) {
            EXPECT_FALSE(live->record()) << c.name;
            EXPECT_TRUE(storage->calls.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(live->record()->insertionAppName, QStringLiteral("Editor")) << c.name;
        EXPECT_EQ(live->record()->insertionAppBundleId, QStringLiteral("org.example.editor")) << c.name;
        const bool stored = storage->rows.at(sessionId).insertionAppBundleId == QStringLiteral("org.example.editor");
        EXPECT_EQ(stored, c.setup == Setup::running) << c.name;
    }
}

} // namespace
} // namespace vorela
