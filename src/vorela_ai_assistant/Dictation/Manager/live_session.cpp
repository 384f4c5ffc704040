#include "Dictation/Manager/live_session_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Foundation/attempt.h"

namespace vorela {

using namespace manager_detail;

namespace {

qsizetype positionOf(const DictationSession& session, const QUuid& chunkId)
{
    for (qsizetype i = 0; i < session.chunks.size(); ++i) {
        if (session.chunks[i].id == chunkId)
            return i;
    }
    return -1;
}

// Built outside the coroutines: braced lists of literals inside them do not compile on g++ 12.
SessionLogMetadata completedOutcome(const QString& text)
{
    return {{QStringLiteral("status"), QStringLiteral("completed")},
            {QStringLiteral("words"), QString::number(wordCount(text))}};
}

SessionLogMetadata failedOutcome(const QString& description)
{
    return {{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("error"), description}};
}

QString statusText(DictationSession::Chunk::TranscriptionStatus status)
{
    using Status = DictationSession::Chunk::TranscriptionStatus;
    switch (status) {
    case Status::pending:
        return QStringLiteral("pending");
    case Status::processing:
        return QStringLiteral("processing");
    case Status::completed:
        return QStringLiteral("completed");
    case Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

LiveSession::LiveSession(QUuid sessionId, std::shared_ptr<SessionRecordKeeper> records)
    : m_sessionId(sessionId)
    , m_records(std::move(records))
{
}

QString LiveSession::transcriptionText() const
{
    if (!m_record || !m_record->transcriptionText)
        return QString();
    return *m_record->transcriptionText;
}

DictationSession LiveSession::enterProcessing(const RecordSessionResult& result, std::optional<QString> audioFilePath)
{
    DictationSession processing = *m_record;
    processing.status = DictationSession::Status::processing;
    if (audioFilePath)
        processing.audioFilePath = *audioFilePath;
    processing.duration = result.duration;
    processing.sampleRate = result.sampleRate;
    processing.channels = result.channels;
    processing.completedAt.reset();
    m_record = processing;
    return processing;
}

DictationSession LiveSession::enterFailed()
{
    DictationSession failed = *m_record;
    failed.status = DictationSession::Status::failed;
    m_record = failed;
    return failed;
}

DictationSession LiveSession::complete(const QString& text, const QString& engine, const QDateTime& now)
{
    DictationSession finished = m_record->completed(text, now);
    finished.usedSTTEngine = engine;
    m_record = finished;
    m_finalWriteDue = true;
    m_finished = true;
    return finished;
}

QCoro::Task<void> LiveSession::writeFinal()
{
    if (!m_finalWriteDue || !m_record)
        co_return;
    m_finalWriteDue = false;
    const DictationSession record = *m_record;
    if (!m_records->isPurged()) {
        auto storeFinalRecordCall = [&] { return m_records->storeFinal(record); };
        std::exception_ptr failure = co_await fdn::attempt(storeFinalRecordCall);
        if (failure) {
            processLog().error(QStringLiteral("Failed to persist final transcript for session ") + uuidText(m_sessionId)
                               + QStringLiteral(": ") + describe(failure));
            log(SessionLogCategory::session,
                QStringLiteral("Final transcript persistence failed - keeping session success"),
                {{QStringLiteral("error"), describe(failure)}});
        } else if (m_record) {
            // What later writes (the receiving application) start from: the row as now stored.
            m_record = SessionRecordKeeper::finalForm(std::move(*m_record));
        }
    }
    writeFinalSummary(record);
}

QCoro::Task<void> LiveSession::recordChunkTranscription(QUuid chunkId, QString text)
{
    QString dropped = QStringLiteral("chunk result after finish - dropped");
    SessionLogMetadata logged = completedOutcome(text);
    // A named local: a braced temporary handed to a coroutine is destroyed twice on g++ 12.
    Heard heard{std::move(text), std::nullopt};
    co_await recordChunkOutcome(chunkId, std::move(dropped), std::move(logged), std::move(heard));
}

QCoro::Task<void> LiveSession::recordChunkFailure(QUuid chunkId, std::exception_ptr error)
{
    const QString description = describe(error);
    QString dropped = QStringLiteral("chunk failure after finish - dropped");
    SessionLogMetadata logged = failedOutcome(description);
    Heard heard{std::nullopt, description};
    const bool recorded = co_await recordChunkOutcome(chunkId, std::move(dropped), std::move(logged), std::move(heard));
    if (recorded)
        processLog().warning(QStringLiteral("Chunk ") + uuidText(chunkId) + QStringLiteral(" transcription failed: ")
                             + description);
}

void LiveSession::addMergedTail(QUuid chunkId, QUuid tailId)
{
    m_tailChunks[tailId] = chunkId;
    MergedParts& parts = m_merged[chunkId];
    if (parts.ids.empty()) {
        parts.ids.push_back(chunkId);
        // What the chunk's own audio was heard as before the merge.
        const qsizetype position = m_record ? positionOf(*m_record, chunkId) : -1;
        if (position >= 0) {
            using Status = DictationSession::Chunk::TranscriptionStatus;
            const DictationSession::Chunk& chunk = m_record->chunks[position];
            if (chunk.transcriptionStatus == Status::completed)
                parts.heard[chunkId] = Heard{chunk.transcriptionText.value_or(QString()), std::nullopt};
            else if (chunk.transcriptionStatus == Status::failed)
                parts.heard[chunkId] = Heard{chunk.transcriptionText,
                                             chunk.transcriptionErrorMessage.value_or(QString())};
        }
    }
    parts.ids.push_back(tailId);
}

DictationSession::Chunk LiveSession::hearing(DictationSession::Chunk chunk, const QUuid& partId, Heard heard)
{
    using Status = DictationSession::Chunk::TranscriptionStatus;
    const auto merged = m_merged.find(chunk.id);
    if (merged == m_merged.end()) {
        if (heard.error) {
            chunk.transcriptionStatus = Status::failed;
            chunk.transcriptionErrorMessage = heard.error;
        } else {
            chunk.transcriptionText = heard.text;
            chunk.transcriptionStatus = Status::completed;
        }
        return chunk;
    }
    // A part's failure keeps the text it was heard as before.
    Heard& part = merged->second.heard[partId];
    if (heard.text)
        part.text = heard.text;
    if (heard.error)
        part.error = heard.error;

    QStringList texts;
    bool anyText = false;
    bool everyPartHeard = true;
    std::optional<QString> failure;
    for (const QUuid& id : merged->second.ids) {
        const auto found = merged->second.heard.find(id);
        if (found == merged->second.heard.end()) {
            everyPartHeard = false;
            continue;
        }
        if (found->second.text) {
            anyText = true;
            if (!found->second.text->isEmpty())
                texts << *found->second.text;
        }
        if (found->second.error && !failure)
            failure = found->second.error;
    }
    if (anyText)
        chunk.transcriptionText = texts.join(QLatin1Char(' '));
    if (failure) {
        chunk.transcriptionStatus = Status::failed;
        chunk.transcriptionErrorMessage = failure;
    } else {
        chunk.transcriptionStatus = everyPartHeard ? Status::completed : Status::pending;
    }
    return chunk;
}

QCoro::Task<bool> LiveSession::recordChunkOutcome(QUuid chunkId, QString droppedMessage, SessionLogMetadata logged,
                                                  Heard heard)
{
    if (m_finished) {
        log(SessionLogCategory::stt, droppedMessage, {{QStringLiteral("chunkId"), uuidText(chunkId)}});
        co_return false;
    }
    if (!m_record)
        throw DictationSessionError::sessionNotFound(m_sessionId);
    // A merged tail's outcome lands on the chunk that holds its audio.
    const auto tail = m_tailChunks.find(chunkId);
    const QUuid recordedId = tail == m_tailChunks.end() ? chunkId : tail->second;
    const qsizetype position = positionOf(*m_record, recordedId);
    logged.insert(QStringLiteral("index"), QString::number(position));
    log(SessionLogCategory::chunk, QStringLiteral("Transcribed"), logged);
    DictationSession updated = *m_record;
    if (position >= 0)
        updated = updated.updatingChunk(hearing(updated.chunks[position], chunkId, std::move(heard)));
    m_record = updated;
    auto updateSessionCall = [&] { return m_records->storage().updateSession(updated); };
    std::exception_ptr failure = co_await fdn::attempt(updateSessionCall);
    if (failure)
        throw DictationSessionError::storageFailed(failure);
    co_return true;
}

QCoro::Task<void> LiveSession::recordInsertionApp(QString bundleId, std::optional<QString> name)
{
    if (!m_record) {
        processLog().warning(QStringLiteral("recordInsertionApp: no current session for ") + uuidText(m_sessionId));
        co_return;
    }
    m_record = m_record->withInsertionApp(std::move(name), std::move(bundleId));
    const DictationSession updated = *m_record;
    try {
        co_await m_records->storage().updateSession(updated);
    } catch (...) {
        processLog().warning(QStringLiteral("Failed to persist insertion app for session ") + uuidText(m_sessionId)
                             + QStringLiteral(": ") + describe(std::current_exception()));
    }
}

// Counts and lengths only: the session log goes into problem reports, and never holds the words.
void LiveSession::writeFinalSummary(const DictationSession& session) const
{
    if (!m_logger)
        return;
    const QString text = session.transcriptionText.value_or(QString());
    const qsizetype words = wordCount(text);
    qsizetype succeeded = 0;
    qsizetype failed = 0;
    using Status = DictationSession::Chunk::TranscriptionStatus;
    for (const DictationSession::Chunk& chunk : session.chunks) {
        if (chunk.transcriptionStatus == Status::completed)
            ++succeeded;
        if (chunk.transcriptionStatus == Status::failed)
            ++failed;
        log(SessionLogCategory::stt, QStringLiteral("Chunk STT result"),
            {{QStringLiteral("index"), QString::number(chunk.index)},
             {QStringLiteral("status"), statusText(chunk.transcriptionStatus)},
             {QStringLiteral("textLength"), QString::number(chunk.transcriptionText.value_or(QString()).size())},
             {QStringLiteral("error"), chunk.transcriptionErrorMessage.value_or(QString())}});
    }
    const QString engine = session.usedSTTEngine.value_or(QStringLiteral("Unknown"));
    log(SessionLogCategory::stt, QStringLiteral("Final transcription"),
        {{QStringLiteral("textLength"), QString::number(text.size())},
         {QStringLiteral("totalChunks"), QString::number(session.chunks.size())},
         {QStringLiteral("succeeded"), QString::number(succeeded)},
         {QStringLiteral("failed"), QString::number(failed)},
         {QStringLiteral("engine"), engine}});
    log(SessionLogCategory::session, QStringLiteral("Completed"),
        {{QStringLiteral("status"), QStringLiteral("succeeded")},
         {QStringLiteral("duration"), seconds1(session.duration.value_or(0))},
         {QStringLiteral("words"), QString::number(words)},
         {QStringLiteral("engineFinal"), engine}});
}

void LiveSession::log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

} // namespace vorela
