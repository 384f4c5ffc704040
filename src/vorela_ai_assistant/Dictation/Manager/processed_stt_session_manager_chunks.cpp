// Segment consumption and chunk routing: every segment becomes a saved, recorded chunk sent to
// speech to text (a short one merges into the previous chunk and only its own audio is sent),
// transport chunks go to the live stream in order, and while stopping the newest chunk of each
// kind is held back for the final delivery.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"

namespace vorela {

using namespace manager_detail;

namespace {

DictationChunkInfo chunkInfo(QUuid sessionId, QUuid id, std::int64_t index, QByteArray pcm, double startTime,
                             double endTime, double sampleRate, std::int64_t channels, std::optional<QString> path,
                             std::optional<double> speechStartTime, std::optional<double> speechEndTime)
{
    DictationChunkInfo info;
    info.chunkId = id;
    info.sessionId = sessionId;
    info.speechStartTime = speechStartTime;
    info.speechEndTime = speechEndTime;
    info.index = index;
    info.pcmData = std::move(pcm);
    info.startTime = startTime;
    info.endTime = endTime;
    info.sampleRate = sampleRate;
    info.channels = channels;
    info.audioFilePath = std::move(path);
    return info;
}

} // namespace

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
            co_await self->handleSegment(std::move(*segment));
        }
        if (const auto self = weak.lock())
            self->log(SessionLogCategory::chunk, QStringLiteral("segmentConsumer exited"),
                      {{QStringLiteral("reason"),
                        token.stop_requested() ? QStringLiteral("cancelled") : QStringLiteral("stream_finished")},
                       {QStringLiteral("sawFirstSegment"), boolText(sawFirstSegment)}});
    };
    m_segmentConsumerTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> ProcessedSTTSessionManager::handleSegment(AudioSegment segment)
{
    const double duration = segment.endTime - segment.startTime;
    if (duration < minChunkDuration && m_lastPersistedChunk) {
        const PersistedChunkState last = *m_lastPersistedChunk;
        QByteArray merged = last.pcmData + segment.pcmData;
        log(SessionLogCategory::chunk,
            QStringLiteral("Merging short tail segment into previous chunk (skipping STT re-send)"),
            {{QStringLiteral("tailDuration"), seconds2(duration)},
             {QStringLiteral("previousIndex"), QString::number(last.index)},
             {QStringLiteral("mergedDuration"), seconds2(segment.endTime - last.startTime)}});
        SessionUpdater replace = [](const DictationSession& session, const DictationSession::Chunk& chunk) {
            return session.updatingChunk(chunk);
        };
        co_await saveAndProcessChunk(last.chunkId, last.index, std::move(merged), last.startTime, segment.endTime,
                                     segment.sampleRate, segment.channels, std::nullopt, std::nullopt,
                                     std::move(replace), false);
        if (!m_isFinished && m_lastPersistedChunk && m_lastPersistedChunk->chunkId == last.chunkId
            && m_lastPersistedChunk->endTime == segment.endTime)
            co_await routeTailAudioToSTT(std::move(segment));
        co_return;
    }
    const std::int64_t index = m_chunkIndex++;
    SessionUpdater append = [](const DictationSession& session, const DictationSession::Chunk& chunk) {
        return session.appendingChunk(chunk);
    };
    co_await saveAndProcessChunk(QUuid::createUuid(), index, segment.pcmData, segment.startTime, segment.endTime,
                                 segment.sampleRate, segment.channels, segment.speechStartTime, segment.speechEndTime,
                                 std::move(append), true);
}

QCoro::Task<void> ProcessedSTTSessionManager::saveAndProcessChunk(
    QUuid chunkId, std::int64_t index, QByteArray audioData, double startTime, double endTime, double sampleRate,
    std::int64_t channels, std::optional<double> speechStartTime, std::optional<double> speechEndTime,
    SessionUpdater sessionUpdater, bool sendToSTT)
{
    std::exception_ptr failure;
    QString path;
    auto saveChunkCall = [&] {
        return m_records->audioFiles().saveChunk(m_sessionId, index, audioData, sampleRate, channels);
    };
    auto saveChunkAttempt = co_await fdn::attempt(saveChunkCall);
    failure = std::move(saveChunkAttempt).into(path);
    if (!failure) {
        if (m_isFinished || !m_currentSession)
            co_return;
        DictationSession::Chunk chunk;
        chunk.id = chunkId;
        chunk.index = index;
        chunk.audioFilePath = path;
        chunk.startTime = startTime;
        chunk.endTime = endTime;
        m_currentSession = sessionUpdater(*m_currentSession, chunk);
        const DictationSession updated = *m_currentSession;
        auto updateSessionCall = [&] { return m_records->storage().updateSession(updated); };
        failure = co_await fdn::attempt(updateSessionCall);
    }
    if (failure) {
        processLog().error(QStringLiteral("Failed to save chunk ") + QString::number(index) + QStringLiteral(": ")
                           + describe(failure));
        logError(QStringLiteral("Chunk ") + QString::number(index) + QStringLiteral(" save failed"), failure);
        co_await failSessionNow(std::make_exception_ptr(DictationSessionError::storageFailed(failure)));
        co_return;
    }
    m_lastPersistedChunk = PersistedChunkState{chunkId, index, path, startTime, endTime, audioData};
    DictationChunkInfo info = chunkInfo(m_sessionId, chunkId, index, audioData, startTime, endTime, sampleRate,
                                        channels, path, speechStartTime, speechEndTime);
    log(SessionLogCategory::chunk, QStringLiteral("Saved"),
        {{QStringLiteral("index"), QString::number(index)},
         {QStringLiteral("duration"), seconds1(endTime - startTime)},
         {QStringLiteral("vadState"), speechStartTime ? QStringLiteral("speech") : QStringLiteral("silence")}});
    if (sendToSTT) {
        routeChunkToSTT(std::move(info));
        co_return;
    }
    log(SessionLogCategory::stt, QStringLiteral("Chunk saved but NOT sent to STT"),
        {{QStringLiteral("index"), QString::number(index)},
         {QStringLiteral("duration"), seconds2(endTime - startTime)},
         {QStringLiteral("hasSpeech"), boolText(speechStartTime.has_value())}});
}

QCoro::Task<void> ProcessedSTTSessionManager::routeTailAudioToSTT(AudioSegment segment)
{
    const std::int64_t index = m_chunkIndex++;
    std::exception_ptr failure;
    QString path;
    auto saveChunkCall = [&] {
        return m_records->audioFiles().saveChunk(m_sessionId, index, segment.pcmData, segment.sampleRate,
                                                 segment.channels);
    };
    auto saveChunkAttempt = co_await fdn::attempt(saveChunkCall);
    failure = std::move(saveChunkAttempt).into(path);
    if (failure) {
        processLog().warning(QStringLiteral("Failed to save tail audio for STT routing: ") + describe(failure));
        log(SessionLogCategory::stt, QStringLiteral("Tail audio save failed - tail not routed to STT"),
            {{QStringLiteral("error"), describe(failure)}});
        co_return;
    }
    DictationChunkInfo info = chunkInfo(m_sessionId, QUuid::createUuid(), index, segment.pcmData, segment.startTime,
                                        segment.endTime, segment.sampleRate, segment.channels, path,
                                        segment.speechStartTime, segment.speechEndTime);
    log(SessionLogCategory::stt,
        QStringLiteral("Routing merged tail audio to STT (tail-only, no re-send of previous chunk)"),
        {{QStringLiteral("index"), QString::number(index)},
         {QStringLiteral("tailDuration"), seconds2(segment.endTime - segment.startTime)},
         {QStringLiteral("audioBytes"), QString::number(segment.pcmData.size())}});
    routeChunkToSTT(std::move(info));
}

void ProcessedSTTSessionManager::routeChunkToSTT(DictationChunkInfo chunk)
{
    const SessionLogMetadata figures{{QStringLiteral("index"), QString::number(chunk.index)},
                                     {QStringLiteral("duration"), seconds2(chunk.endTime - chunk.startTime)},
                                     {QStringLiteral("audioBytes"), QString::number(chunk.pcmData.size())}};
    if (!m_isStopping) {
        log(SessionLogCategory::stt, QStringLiteral("Sending chunk to STT engine"), figures);
        sendChunkToSTT(std::move(chunk));
        return;
    }
    if (m_pendingFinalChunkInfo) {
        DictationChunkInfo earlier = std::move(*m_pendingFinalChunkInfo);
        m_pendingFinalChunkInfo.reset();
        log(SessionLogCategory::stt,
            QStringLiteral("Another trailing chunk arrived - flushing earlier one via normal STT path"),
            {{QStringLiteral("flushedIndex"), QString::number(earlier.index)},
             {QStringLiteral("newPendingIndex"), QString::number(chunk.index)}});
        sendChunkToSTT(std::move(earlier));
    }
    m_pendingFinalChunkInfo = std::move(chunk);
    log(SessionLogCategory::stt, QStringLiteral("Stashed trailing chunk as pending final"), figures);
}

void ProcessedSTTSessionManager::sendChunkToSTT(DictationChunkInfo chunk)
{
    auto body = [weak = weak_from_this(), service = m_sttSessionService, logger = m_sessionLogger,
                 chunk = std::move(chunk)]() -> QCoro::Task<void> {
        if (weak.expired() || !service)
            co_return;
        const QString index = QString::number(chunk.index);
        const QUuid chunkId = chunk.chunkId;
        auto note = [&logger](const QString& message, const SessionLogMetadata& metadata) {
            if (logger)
                logger->log(SessionLogCategory::stt, message, metadata);
        };
        note(QStringLiteral("processChunk starting"), {{QStringLiteral("index"), index}});
        std::exception_ptr failure;
        try {
            const QString text = co_await service->processChunk(chunk);
            note(QStringLiteral("processChunk completed"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("textLength"), QString::number(text.size())}});
            if (const auto self = weak.lock())
                co_await self->recordChunkTranscription(chunkId, text);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return;
        note(QStringLiteral("processChunk failed"),
             {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(failure)}});
        const auto self = weak.lock();
        if (!self)
            co_return;
        auto handleChunkTranscriptionFailureCall = [&] {
            return self->handleChunkTranscriptionFailure(chunkId, failure);
        };
        std::exception_ptr recordFailure = co_await fdn::attempt(handleChunkTranscriptionFailureCall);
        if (recordFailure)
            note(QStringLiteral("handleChunkTranscriptionFailure failed to persist chunk failure"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(recordFailure)}});
    };
    m_sttChunkTasks.push_back(fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

void ProcessedSTTSessionManager::startTransportConsumer()
{
    auto route = [](ProcessedSTTSessionManager& self, const AudioSegment& segment) {
        const std::int64_t index = self.m_transport->takeIndex();
        self.m_transport->route(chunkInfo(self.m_sessionId, QUuid::createUuid(), index, segment.pcmData,
                                          segment.startTime, segment.endTime, segment.sampleRate, segment.channels,
                                          QString(), segment.speechStartTime, segment.speechEndTime),
                                self.m_isStopping);
    };
    m_transportConsumerTask = fdn::followWhileAlive(fdn::mainExecutor(), weak_from_this(),
                                                    m_recordSession->transportChunks(), route);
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
    m_vadActivityDrainTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

} // namespace vorela
