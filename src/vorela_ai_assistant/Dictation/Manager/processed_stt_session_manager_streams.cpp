// The consumers of the recording's and the service's streams: segments handed to the chunk
// flow, transport chunks to their sender, voice activity relayed to the manager's stream.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

void ProcessedSTTSessionManager::startSegmentConsumer()
{
    // The subscription is made now, so no segment of the recording about to start is missed.
    auto body = [weak = weak_from_this(),
                 segments = m_recordSession->segments()](std::stop_token token) mutable -> QCoro::Task<void> {
        if (weak.expired())
            co_return;
        bool sawFirstSegment = false;
        while (true) {
            std::optional<AudioSegment> segment = co_await segments.next(token);
            if (!segment || token.stop_requested())
                break;
            // Locked per segment, never across the wait for the next one: a manager dropped
            // while recording is released and cancels this task.
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (!sawFirstSegment) {
                sawFirstSegment = true;
                self->log(SessionLogCategory::chunk, QStringLiteral("segmentConsumer first segment received"));
            }
            std::optional<DictationSessionError> failure = co_await self->m_chunks->handleSegment(std::move(*segment));
            if (failure)
                co_await self->failSessionNow(std::make_exception_ptr(*failure));
        }
        if (const auto self = weak.lock())
            self->log(SessionLogCategory::chunk, QStringLiteral("segmentConsumer exited"),
                      {{QStringLiteral("reason"),
                        token.stop_requested() ? QStringLiteral("cancelled") : QStringLiteral("stream_finished")},
                       {QStringLiteral("sawFirstSegment"), boolText(sawFirstSegment)}});
    };
    m_tasks->start(Job::segmentConsumer, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

void ProcessedSTTSessionManager::startTransportConsumer()
{
    auto route = [](ProcessedSTTSessionManager& self, const AudioSegment& segment) {
        const std::int64_t index = self.m_transport->takeIndex();
        self.m_transport->route(SegmentChunkFlow::chunkInfo(self.m_sessionId, QUuid::createUuid(), index,
                                                            segment.pcmData, segment.startTime, segment.endTime,
                                                            segment.sampleRate, segment.channels, QString(),
                                                            segment.speechStartTime, segment.speechEndTime),
                                self.m_chunks->isStopping());
    };
    m_tasks->start(
        Job::transportConsumer,
        fdn::followWhileAlive(fdn::mainExecutor(), weak_from_this(), m_recordSession->transportChunks(), route));
}

void ProcessedSTTSessionManager::startVadActivityRelay()
{
    std::shared_ptr<STTSessionServicing> service = m_sttSessionService;
    if (!service)
        return;
    auto body = [weak = weak_from_this(),
                 events = service->vadActivityStream()](std::stop_token token) mutable -> QCoro::Task<void> {
        auto relay = [](ProcessedSTTSessionManager& self, const VadActivityEvent& event) {
            self.m_states->relayVadActivity(event);
        };
        const fdn::FollowEnd end = co_await fdn::forEachWhileAlive(weak, std::move(events), token, relay);
        if (end == fdn::FollowEnd::OwnerGone)
            co_return;
        if (const auto self = weak.lock())
            self->m_states->finishVadActivity();
    };
    m_tasks->start(Job::vadRelay, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

} // namespace vorela
