#include "Dictation/Manager/session_stream_routing_p.h"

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

SessionStreamRouting::SessionStreamRouting(QUuid sessionId, Targets targets)
    : m_sessionId(sessionId)
    , m_targets(std::move(targets))
{
}

void SessionStreamRouting::log(SessionLogCategory category, const QString& message,
                               const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

void SessionStreamRouting::start(const std::shared_ptr<const void>& owner, Sources sources)
{
    const Self self = std::shared_ptr<SessionStreamRouting>(owner, this);
    startSegments(self, std::move(sources.segments));
    startTransport(self, std::move(sources.transportChunks));
    if (sources.vadActivity)
        startVadActivity(self, std::move(*sources.vadActivity));
    if (sources.liveAudio && m_targets.hearLive)
        startLiveAudio(self, std::move(*sources.liveAudio), sources.sampleRate, sources.channels);
    if (sources.capturedAudio && m_targets.keepCaptured)
        startCapturedAudio(self, std::move(*sources.capturedAudio), sources.sampleRate, sources.channels);
}

QCoro::Task<void> SessionStreamRouting::drain()
{
    co_await m_targets.tasks.finish(Job::segmentConsumer);
    co_await m_targets.tasks.finish(Job::transportConsumer);
    m_targets.tasks.cancel({Job::vadRelay, Job::liveAudioRelay, Job::capturedAudioWriter});
    m_targets.states.finishVadActivity();
}

void SessionStreamRouting::cancel()
{
    m_targets.tasks.cancel(
        {Job::segmentConsumer, Job::transportConsumer, Job::vadRelay, Job::liveAudioRelay, Job::capturedAudioWriter});
    m_targets.states.finishVadActivity();
}

void SessionStreamRouting::startSegments(Self weak, fdn::AsyncStream<AudioSegment> segments)
{
    auto body = [weak, segments = std::move(segments)](std::stop_token token) mutable -> QCoro::Task<void> {
        if (weak.expired())
            co_return;
        bool sawFirstSegment = false;
        while (true) {
            std::optional<AudioSegment> segment = co_await segments.next(token);
            if (!segment || token.stop_requested())
                break;
            // Held per segment, never across the wait for the next one: an owner dropped while
            // recording is released and cancels this task.
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (!sawFirstSegment) {
                sawFirstSegment = true;
                self->log(SessionLogCategory::chunk, QStringLiteral("segmentConsumer first segment received"));
            }
            co_await self->m_targets.chunks.handleSegment(std::move(*segment));
        }
        if (const auto self = weak.lock())
            self->log(SessionLogCategory::chunk, QStringLiteral("segmentConsumer exited"),
                      {{QStringLiteral("reason"),
                        token.stop_requested() ? QStringLiteral("cancelled") : QStringLiteral("stream_finished")},
                       {QStringLiteral("sawFirstSegment"), boolText(sawFirstSegment)}});
    };
    m_targets.tasks.start(Job::segmentConsumer, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

void SessionStreamRouting::startTransport(Self weak, fdn::AsyncStream<AudioSegment> chunks)
{
    auto route = [](SessionStreamRouting& self, const AudioSegment& segment) {
        TransportChunkSender& transport = self.m_targets.transport;
        const std::int64_t index = transport.takeIndex();
        transport.route(SegmentChunkFlow::chunkInfo(self.m_sessionId, QUuid::createUuid(), index, segment.pcmData,
                                                    segment.startTime, segment.endTime, segment.sampleRate,
                                                    segment.channels, QString(), segment.speechStartTime,
                                                    segment.speechEndTime),
                        self.m_targets.chunks.isStopping());
    };
    m_targets.tasks.start(Job::transportConsumer,
                          fdn::followWhileAlive(fdn::mainExecutor(), std::move(weak), std::move(chunks), route));
}

void SessionStreamRouting::startLiveAudio(Self weak, fdn::AsyncStream<RecordChunkResult> chunks, double sampleRate,
                                          std::int64_t channels)
{
    auto hear = [sampleRate, channels](SessionStreamRouting& self, const RecordChunkResult& chunk) {
        DictationChunkInfo piece;
        piece.sessionId = self.m_sessionId;
        piece.pcmData = chunk.pcmData;
        piece.startTime = chunk.startTime;
        piece.endTime = chunk.endTime;
        piece.sampleRate = sampleRate;
        piece.channels = channels;
        self.m_targets.hearLive(piece);
    };
    m_targets.tasks.start(Job::liveAudioRelay,
                          fdn::followWhileAlive(fdn::mainExecutor(), std::move(weak), std::move(chunks), hear));
}

namespace {

// Writes are awaited one after another, so the file holds the audio in its order.
QCoro::Task<void> keepCapturedAudio(std::weak_ptr<SessionStreamRouting> weak, SessionStreamRouting::KeepCaptured keep,
                                    fdn::AsyncStream<RecordChunkResult> chunks, double sampleRate,
                                    std::int64_t channels, std::stop_token token)
{
    const qint64 batchBytes = qint64(SessionStreamRouting::capturedWriteSeconds * sampleRate) * channels * 2;
    QByteArray held;
    while (true) {
        std::optional<RecordChunkResult> chunk = co_await chunks.next(token);
        if (!chunk || token.stop_requested() || weak.expired())
            co_return;
        held.append(chunk->pcmData);
        if (held.size() < batchBytes)
            continue;
        QCoro::Task<void> write = keep(std::exchange(held, QByteArray()), sampleRate, channels);
        co_await std::move(write);
    }
}

} // namespace

void SessionStreamRouting::startCapturedAudio(Self weak, fdn::AsyncStream<RecordChunkResult> chunks, double sampleRate,
                                              std::int64_t channels)
{
    auto body = [weak, keep = m_targets.keepCaptured, chunks = std::move(chunks), sampleRate,
                 channels](std::stop_token token) mutable {
        return keepCapturedAudio(weak, keep, std::move(chunks), sampleRate, channels, std::move(token));
    };
    m_targets.tasks.start(Job::capturedAudioWriter, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

void SessionStreamRouting::startVadActivity(Self weak, fdn::AsyncStream<VadActivityEvent> events)
{
    auto body = [weak, events = std::move(events)](std::stop_token token) mutable -> QCoro::Task<void> {
        auto relay = [](SessionStreamRouting& self, const VadActivityEvent& event) {
            self.m_targets.states.relayVadActivity(event);
        };
        const fdn::FollowEnd end = co_await fdn::forEachWhileAlive(weak, std::move(events), token, relay);
        if (end == fdn::FollowEnd::OwnerGone)
            co_return;
        if (const auto self = weak.lock())
            self->m_targets.states.finishVadActivity();
    };
    m_targets.tasks.start(Job::vadRelay, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

} // namespace vorela
