// The whole recording kept: attached to the record while the stop goes on, kept when an
// interrupted session fails, and the failed record's last write, each when its store fails too.
#include "Dictation/Manager/recording_keeper_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using manager_testing::MemoryAudioStorage;
using manager_testing::MemorySessionStorage;
using record_testing::KeptSessionLog;
using Op = MemorySessionStorage::Operation;
using Status = DictationSession::Status;

class RecordingKeeperTest : public fdn::testing::FakeClockTest, protected manager_testing::LiveSessionFixture
{
protected:
    void SetUp() override
    {
        makeLiveSession();
        keeper = std::make_unique<RecordingKeeper>(live, records);
        keeper->setLogger(log);
    }
    void TearDown() override { runUntilIdle(clock); }

    static RecordSessionResult recording()
    {
        RecordSessionResult result;
        result.audioData = QByteArray(64, '\x03');
        result.duration = 2.5;
        result.sampleRate = 16000;
        result.channels = 1;
        return result;
    }
    const DictationSession& row() const { return storage->rows.at(sessionId); }

    std::unique_ptr<RecordingKeeper> keeper;
};

TEST_F(RecordingKeeperTest, AnAttachedRecordingIsOnTheRecordAndTheRow)
{
    runTask(keeper->attach(recording()), clock);
    ASSERT_TRUE(live->record()->audioFilePath);
    EXPECT_EQ(audio->files.value(*live->record()->audioFilePath).size(), 64);
    EXPECT_EQ(row().audioFilePath, live->record()->audioFilePath);
}

TEST_F(RecordingKeeperTest, AnAttachThatCannotSaveIsOnlyLogged)
{
    audio->failRecordings = true;
    runTask(keeper->attach(recording()), clock);
    EXPECT_FALSE(live->record()->audioFilePath);
    EXPECT_EQ(storage->count(Op::update), 0);
    EXPECT_TRUE(log->first(QStringLiteral("Overlapped full-audio persistence failed")));
}

TEST_F(RecordingKeeperTest, AnInterruptedSessionsRecordingIsKeptAndTheRecordProcessesIt)
{
    runTask(keeper->keepInterrupted(recording()), clock);
    EXPECT_EQ(live->record()->status, Status::processing);
    EXPECT_EQ(live->record()->duration, 2.5);
    ASSERT_TRUE(row().audioFilePath);
    EXPECT_EQ(audio->recordingSaves, 1);
    EXPECT_TRUE(log->first(QStringLiteral("preserveRecordedAudio: preserved audio saved")));
}

struct InterruptedCase
{
    const char* name;
    bool started;
    // Chunks of 100 ms delivered before the interruption.
    int chunks;
    int recordingSaves;
    Status status;
    const char* line;
};

TEST_F(RecordingKeeperTest, AnInterruptedRecordingIsStoppedAndKeptOnlyWhileItCanStop)
{
    const std::vector<InterruptedCase> cases{
        {"recording", true, 5, 1, Status::processing, "preserveRecordedAudio: preserved audio saved"},
        {"never started", false, 0, 0, Status::recording, "preserveRecordedAudio: no audio to preserve"},
    };
    for (const auto& c : cases) {
        // Each case on stores and a log of its own.
        storage = std::make_shared<MemorySessionStorage>();
        audio = std::make_shared<MemoryAudioStorage>();
        log = std::make_shared<KeptSessionLog>();
        SetUp();
        const auto recorder = std::make_shared<record_testing::FeedingAudioRecorder>();
        const auto recording = RecordSession::create(recorder, std::make_shared<record_testing::ScriptedDetector>(),
                                                     {});
        if (c.started)
            runTask(recording->start(false), clock);
        for (int i = 0; i < c.chunks; ++i)
            recorder->deliver(record_testing::chunkAt(i));
        runUntilIdle(clock);
        runTask(keeper->keepInterruptedFrom(recording), clock);
        EXPECT_EQ(audio->recordingSaves, c.recordingSaves) << c.name;
        EXPECT_EQ(live->record()->status, c.status) << c.name;
        EXPECT_TRUE(log->first(QString::fromUtf8(c.line))) << c.name;
        EXPECT_EQ(recording->state().kind(), RecordSessionState::Kind::idle) << c.name;
        if (c.chunks > 0) {
            EXPECT_DOUBLE_EQ(live->record()->duration.value_or(0), 0.1 * c.chunks) << c.name;
            ASSERT_TRUE(row().audioFilePath) << c.name;
            EXPECT_TRUE(audio->files.contains(*row().audioFilePath)) << c.name;
        }
    }
}

TEST_F(RecordingKeeperTest, AnInterruptedRecordingThatCannotBeSavedLeavesTheRecord)
{
    audio->failRecordings = true;
    runTask(keeper->keepInterrupted(recording()), clock);
    EXPECT_EQ(live->record()->status, Status::recording);
    EXPECT_EQ(storage->count(Op::update), 0);
}

TEST_F(RecordingKeeperTest, ProcessingIsWrittenAndTheStoresFailureReachesTheCaller)
{
    runTask(keeper->storeProcessing(recording(), QStringLiteral("results/a.wav")), clock);
    EXPECT_EQ(row().status, Status::processing);
    EXPECT_EQ(row().audioFilePath, QStringLiteral("results/a.wav"));
    storage->failing[Op::update] = true;
    EXPECT_THROW(runTask(keeper->storeProcessing(recording(), QStringLiteral("results/b.wav")), clock),
                 DictationStorageError);
}

struct FailedCase
{
    const char* name;
    bool withAudio;
    bool saveFails;
    bool keptPath;
};

class RecordingKeeperFailedTest : public RecordingKeeperTest, public testing::WithParamInterface<FailedCase>
{
};

TEST_P(RecordingKeeperFailedTest, TheFailedRecordIsWrittenWithTheRecordingWhenItCouldBeSaved)
{
    const FailedCase& c = GetParam();
    audio->failRecordings = c.saveFails;
    std::optional<QByteArray> kept;
    if (c.withAudio)
        kept = QByteArray(16, '\x04');
    runTask(keeper->storeFailed(kept), clock);
    EXPECT_EQ(row().status, Status::failed);
    EXPECT_EQ(row().audioFilePath.has_value(), c.keptPath);
    EXPECT_EQ(live->record()->status, c.keptPath ? Status::processing : Status::recording);
    if (c.keptPath) {
        EXPECT_EQ(row().duration, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, RecordingKeeperFailedTest,
                         testing::Values(FailedCase{"WithoutAudio", false, false, false},
                                         FailedCase{"WithAudioSaved", true, false, true},
                                         FailedCase{"WithAudioThatCannotBeSaved", true, true, false}),
                         [](const testing::TestParamInfo<FailedCase>& each) { return std::string(each.param.name); });

TEST_F(RecordingKeeperTest, WithoutARecordNothingIsWritten)
{
    live->record().reset();
    runTask(keeper->storeFailed(QByteArray(8, '\x01')), clock);
    runTask(keeper->storeProcessing(recording(), QStringLiteral("results/a.wav")), clock);
    EXPECT_TRUE(storage->calls.empty());
    EXPECT_EQ(audio->recordingSaves, 0);
}

} // namespace
} // namespace vorela
