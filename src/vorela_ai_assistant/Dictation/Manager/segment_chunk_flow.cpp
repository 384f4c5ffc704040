#include "Dictation/Manager/segment_chunk_flow_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;

SegmentChunkFlow::SegmentChunkFlow(QUuid sessionId, std::shared_ptr<LiveSession> session,
                                   std::shared_ptr<SessionRecordKeeper> records,
                                   std::shared_ptr<STTSessionServicing> service)
    : m_sessionId(sessionId)
    , m_session(std::move(session))
    , m_records(std::move(records))
    , m_service(std::move(service))
{
}

DictationChunkInfo SegmentChunkFlow::chunkInfo(QUuid sessionId, QUuid id, std::int64_t index, QByteArray pcm,
                                               double startTime, double endTime, double sampleRate,
                                               std::int64_t channels, std::optional<QString> path,
                                               std::optional<double> speechStartTime,
                                               std::optional<double> speechEndTime)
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

QCoro::Task<void> SegmentChunkFlow::handleSegment(AudioSegment segment)
{
    if (segment.speechStartTime)
        m_heardSpeech = true;
    const double duration = segment.endTime - segment.startTime;
    if (duration < ProcessedSTTSessionManager::minChunkDuration && m_lastPersisted) {
        const ProcessedSTTSessionManager::PersistedChunkState last = *m_lastPersisted;
        QByteArray merged = last.pcmData + segment.pcmData;
        log(SessionLogCategory::chunk,
            QStringLiteral("Merging short tail segment into previous chunk (skipping STT re-send)"),
            {{QStringLiteral("tailDuration"), seconds2(duration)},
             {QStringLiteral("previousIndex"), QString::number(last.index)},
             {QStringLiteral("mergedDuration"), seconds2(segment.endTime - last.startTime)}});
        // The chunk keeps what its own audio was heard as: that audio is not sent again, and the
        // tail's outcome joins it (LiveSession::addMergedTail).
        SessionUpdater replace = [](const DictationSession& session, const DictationSession::Chunk& chunk) {
            DictationSession::Chunk extended = chunk;
            for (const DictationSession::Chunk& stored : session.chunks) {
                if (stored.id == chunk.id) {
                    extended.transcriptionText = stored.transcriptionText;
                    extended.transcriptionStatus = stored.transcriptionStatus;
                    extended.transcriptionErrorMessage = stored.transcriptionErrorMessage;
                    break;
                }
            }
            return session.updatingChunk(extended);
        };
        const bool stored = co_await saveAndProcessChunk(last.chunkId, last.index, std::move(merged), last.startTime,
                                                         segment.endTime, segment.sampleRate, segment.channels,
                                                         std::nullopt, std::nullopt, std::move(replace), false, false);
        if (!stored) {
            // The chunk's file still holds its own audio alone: the segment goes on as a chunk of
            // its own.
            co_await appendChunk(std::move(segment));
            co_return;
        }
        if (!m_session->isFinished() && m_lastPersisted && m_lastPersisted->chunkId == last.chunkId
            && m_lastPersisted->endTime == segment.endTime)
            co_await routeTailAudioToSTT(std::move(segment), last.chunkId);
        co_return;
    }
    co_await appendChunk(std::move(segment));
}

QCoro::Task<void> SegmentChunkFlow::appendChunk(AudioSegment segment)
{
    const std::int64_t index = m_nextIndex++;
    SessionUpdater append = [](const DictationSession& session, const DictationSession::Chunk& chunk) {
        return session.appendingChunk(chunk);
    };
    co_await saveAndProcessChunk(QUuid::createUuid(), index, segment.pcmData, segment.startTime, segment.endTime,
                                 segment.sampleRate, segment.channels, segment.speechStartTime, segment.speechEndTime,
                                 std::move(append), true, true);
}

QCoro::Task<bool> SegmentChunkFlow::saveAndProcessChunk(QUuid chunkId, std::int64_t index, QByteArray audioData,
                                                        double startTime, double endTime, double sampleRate,
                                                        std::int64_t channels, std::optional<double> speechStartTime,
                                                        std::optional<double> speechEndTime,
                                                        SessionUpdater sessionUpdater, bool sendToSTT, bool keepUnsaved)
{
    const auto reportFailure = [this, index](const std::exception_ptr& failure) {
        processLog().error(QStringLiteral("Failed to save chunk ") + QString::number(index) + QStringLiteral(": ")
                           + describe(failure));
        if (m_logger)
            m_logger->logError(QStringLiteral("Chunk ") + QString::number(index) + QStringLiteral(" save failed"),
                               failure);
    };
    QString path;
    auto saveChunkCall = [&] {
        return m_records->audioFiles().saveChunk(m_sessionId, index, audioData, sampleRate, channels);
    };
    auto saveChunkAttempt = co_await fdn::attempt(saveChunkCall);
    const std::exception_ptr saveFailure = std::move(saveChunkAttempt).into(path);
    if (saveFailure) {
        reportFailure(saveFailure);
        m_records->noteUnsaved(SessionRecordKeeper::Unsaved::chunkAudio, saveFailure);
        if (!keepUnsaved)
            co_return false;
    }
    std::optional<DictationSession>& record = m_session->record();
    if (m_session->isFinished() || !record)
        co_return true;
    DictationSession::Chunk chunk;
    chunk.id = chunkId;
    chunk.index = index;
    chunk.audioFilePath = path;
    chunk.startTime = startTime;
    chunk.endTime = endTime;
    record = sessionUpdater(*record, chunk);
    const DictationSession updated = *record;
    // The record in memory has the chunk either way; the row gets it with a later write.
    auto updateSessionCall = [&] { return m_records->storage().updateSession(updated); };
    const std::exception_ptr updateFailure = co_await fdn::attempt(updateSessionCall);
    if (updateFailure)
        reportFailure(updateFailure);
    // A merge reaches only over a chunk whose file it can extend.
    if (saveFailure)
        m_lastPersisted.reset();
    else
        m_lastPersisted = ProcessedSTTSessionManager::PersistedChunkState{chunkId,   index,   path,
                                                                          startTime, endTime, audioData};
    std::optional<QString> filePath;
    if (!saveFailure)
        filePath = path;
    DictationChunkInfo info = chunkInfo(m_sessionId, chunkId, index, audioData, startTime, endTime, sampleRate,
                                        channels, filePath, speechStartTime, speechEndTime);
    const SessionLogMetadata saved{
        {QStringLiteral("index"), QString::number(index)},
        {QStringLiteral("duration"), seconds1(endTime - startTime)},
        {QStringLiteral("vadState"), speechStartTime ? QStringLiteral("speech") : QStringLiteral("silence")}};
    log(SessionLogCategory::chunk,
        saveFailure ? QStringLiteral("Not saved - sent from memory") : QStringLiteral("Saved"), saved);
    if (sendToSTT) {
        routeChunkToSTT(std::move(info));
        co_return true;
    }
    log(SessionLogCategory::stt, QStringLiteral("Chunk saved but NOT sent to STT"),
        {{QStringLiteral("index"), QString::number(index)},
         {QStringLiteral("duration"), seconds2(endTime - startTime)},
         {QStringLiteral("hasSpeech"), boolText(speechStartTime.has_value())}});
    co_return true;
}

QCoro::Task<void> SegmentChunkFlow::routeTailAudioToSTT(AudioSegment segment, QUuid mergedInto)
{
    const std::int64_t index = m_nextIndex++;
    QString path;
    auto saveChunkCall = [&] {
        return m_records->audioFiles().saveChunk(m_sessionId, index, segment.pcmData, segment.sampleRate,
                                                 segment.channels);
    };
    auto saveChunkAttempt = co_await fdn::attempt(saveChunkCall);
    const std::exception_ptr failure = std::move(saveChunkAttempt).into(path);
    // The merged chunk's file holds the tail's audio: only the way to the service is in memory.
    std::optional<QString> filePath;
    if (failure) {
        processLog().warning(QStringLiteral("Failed to save tail audio for STT routing: ") + describe(failure));
        log(SessionLogCategory::stt, QStringLiteral("Tail audio save failed - tail sent from memory"),
            {{QStringLiteral("error"), describe(failure)}});
    } else {
        filePath = path;
    }
    const QUuid tailId = QUuid::createUuid();
    m_session->addMergedTail(mergedInto, tailId);
    DictationChunkInfo info = chunkInfo(m_sessionId, tailId, index, segment.pcmData, segment.startTime, segment.endTime,
                                        segment.sampleRate, segment.channels, filePath, segment.speechStartTime,
                                        segment.speechEndTime);
    log(SessionLogCategory::stt,
        QStringLiteral("Routing merged tail audio to STT (tail-only, no re-send of previous chunk)"),
        {{QStringLiteral("index"), QString::number(index)},
         {QStringLiteral("tailDuration"), seconds2(segment.endTime - segment.startTime)},
         {QStringLiteral("audioBytes"), QString::number(segment.pcmData.size())}});
    routeChunkToSTT(std::move(info));
}

void SegmentChunkFlow::routeChunkToSTT(DictationChunkInfo chunk)
{
    const SessionLogMetadata figures{{QStringLiteral("index"), QString::number(chunk.index)},
                                     {QStringLiteral("duration"), seconds2(chunk.endTime - chunk.startTime)},
                                     {QStringLiteral("audioBytes"), QString::number(chunk.pcmData.size())}};
    if (!m_stopping) {
        log(SessionLogCategory::stt, QStringLiteral("Sending chunk to STT engine"), figures);
        sendChunkToSTT(std::move(chunk));
        return;
    }
    if (m_held) {
        DictationChunkInfo earlier = std::move(*m_held);
        m_held.reset();
        log(SessionLogCategory::stt,
            QStringLiteral("Another trailing chunk arrived - flushing earlier one via normal STT path"),
            {{QStringLiteral("flushedIndex"), QString::number(earlier.index)},
             {QStringLiteral("newPendingIndex"), QString::number(chunk.index)}});
        sendChunkToSTT(std::move(earlier));
    }
    m_held = std::move(chunk);
    log(SessionLogCategory::stt, QStringLiteral("Stashed trailing chunk as pending final"), figures);
}

void SegmentChunkFlow::sendChunkToSTT(DictationChunkInfo chunk)
{
    // The outcome is recorded only while the session's owner keeps its record.
    auto body = [weak = std::weak_ptr<LiveSession>(m_session), service = m_service, logger = m_logger,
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
        QString text;
        auto processChunkCall = [&] { return service->processChunk(chunk); };
        auto processChunkAttempt = co_await fdn::attempt(processChunkCall);
        failure = std::move(processChunkAttempt).into(text);
        if (!failure) {
            note(QStringLiteral("processChunk completed"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("textLength"), QString::number(text.size())}});
            const auto session = weak.lock();
            if (!session)
                co_return;
            // The record keeps the text even when the row cannot take it: the chunk was heard.
            auto recordCall = [&] { return session->recordChunkTranscription(chunkId, text); };
            const std::exception_ptr unrecorded = co_await fdn::attempt(recordCall);
            if (unrecorded)
                note(QStringLiteral("processChunk transcript not stored"),
                     {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(unrecorded)}});
            co_return;
        }
        note(QStringLiteral("processChunk failed"),
             {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(failure)}});
        const auto session = weak.lock();
        if (!session)
            co_return;
        auto recordChunkFailureCall = [&] { return session->recordChunkFailure(chunkId, failure); };
        std::exception_ptr recordFailure = co_await fdn::attempt(recordChunkFailureCall);
        if (recordFailure)
            note(QStringLiteral("handleChunkTranscriptionFailure failed to persist chunk failure"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(recordFailure)}});
    };
    m_sends.push_back(fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

void SegmentChunkFlow::cancelSends()
{
    for (const fdn::AnyTask& task : m_sends)
        task.cancel();
    m_sends.clear();
}

void SegmentChunkFlow::log(SessionLogCategory category, const QString& message,
                           const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

} // namespace vorela
