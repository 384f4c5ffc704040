#pragma once
// The manager's parts made as the manager makes them, over a recording session fed by hand and
// the speech-to-text double, for the tests of the parts that work through the others.

#include "Dictation/Manager/final_text_delivery_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_stop_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_ending_p.h"
#include "Dictation/Manager/session_observers_p.h"
#include "Dictation/Manager/session_stream_routing_p.h"
#include "Dictation/Manager/stop_pipeline_p.h"
#include "Dictation/Manager/tests/manager_test_support.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vorela::manager_testing {

// The manager's parts over a recording session fed by hand, made as the manager makes them, with
// the manager's own reactions counted.
class ManagerPartsTest : public fdn::testing::FakeClockTest, protected manager_testing::LiveSessionFixture
{
protected:
    ManagerPartsTest() : LiveSessionFixture(true) {}
    void TearDown() override
    {
        tasks.cancelAll();
        fdn::testing::runUntilIdle(clock);
    }

    void startRecording()
    {
        fdn::testing::runTask(record->start(false), clock);
        fdn::testing::runUntilIdle(clock);
    }
    void feed(int count)
    {
        for (int i = 0; i < count; ++i)
            recorder->deliver(record_testing::chunkAt(i));
        fdn::testing::runUntilIdle(clock);
    }
    // The record processing, with chunks of these outcomes.
    void makeProcessing(std::vector<std::pair<DictationSession::Chunk::TranscriptionStatus, QString>> outcomes)
    {
        DictationSession session = *live->record();
        for (const auto& [status, text] : outcomes) {
            DictationSession::Chunk chunk;
            chunk.id = QUuid::createUuid();
            chunk.index = session.chunks.size();
            chunk.transcriptionStatus = status;
            chunk.transcriptionText = text;
            session = session.appendingChunk(chunk);
        }
        session.status = DictationSession::Status::processing;
        live->record() = session;
    }

    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::shared_ptr<RecordSession> record = RecordSession::create(
        recorder, std::make_shared<record_testing::ScriptedDetector>(), {});
    std::shared_ptr<FakeSTTSessionService> stt = std::make_shared<FakeSTTSessionService>();
    ManagerStateChannel states;
    ManagerTasks tasks;
    SegmentChunkFlow chunks{sessionId, live, records, stt};
    TransportChunkSender transport{stt};
    RecordingKeeper keeper{live, records};
    SessionStreamRouting routing{sessionId, {chunks, transport, states, tasks}};
    SessionObservers observers{tasks,
                               {[](RecordSessionState) -> QCoro::Task<void> { co_return; },
                                [](std::exception_ptr) -> QCoro::Task<void> { co_return; }}};
    FinalTextDelivery delivery{
        [](QString, bool, InsertionPlace, std::optional<CaptureBoundaryPreparer>) -> QCoro::Task<InsertionReport> {
            co_return InsertionReport();
        },
        {},
        {}};
    int teardowns = 0;
    int purges = 0;
    StopPipeline pipeline{
        sessionId,
        {record, stt, live, records, chunks, transport, keeper, routing, observers, states, tasks, delivery, clock},
        {[this] { ++teardowns; }, [this] { ++purges; }}};
    ManagerOperationLock lock;
    // The session generation a start would count.
    std::uint64_t generation = 1;
    ManagerStop stop{{record, lock, states, *live, pipeline, generation}};
    SessionEnding ending{sessionId, {record, stt, live, records, stop, tasks, states, chunks, transport, keeper}};
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

} // namespace vorela::manager_testing
