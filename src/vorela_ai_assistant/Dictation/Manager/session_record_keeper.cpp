#include "Dictation/Manager/session_record_keeper_p.h"

#include "Dictation/Manager/manager_log_p.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/held_history_rows.h"
#include "DatabaseKit/database_kit_error.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

#include <utility>

namespace vorela {

using namespace manager_detail;

namespace {

std::shared_ptr<DictationSessionStorage> chooseStorage(const DictationSessionManagerConfiguration& configuration,
                                                       std::shared_ptr<DictationSessionStorage> given)
{
    if (given)
        return given;
    if (configuration.database)
        return std::make_shared<DatabaseDictationSessionStorage>(configuration.database,
                                                                 configuration.audioFileStorage);
    if (configuration.databaseUnavailable)
        return std::make_shared<UnavailableDictationSessionStorage>(configuration.databaseUnavailable,
                                                                    configuration.databaseOwner);
    return std::make_shared<NoOpDictationSessionStorage>();
}

std::shared_ptr<DictationAudioFileStorageProtocol> chooseAudioStorage(
    std::shared_ptr<DictationAudioFileStorageProtocol> given)
{
    if (given)
        return given;
    return std::make_shared<NoOpDictationAudioFileStorage>();
}

} // namespace

SessionRecordKeeper::SessionRecordKeeper(const DictationSessionManagerConfiguration& configuration,
                                         std::shared_ptr<DictationSessionStorage> storage)
    : m_sessionId(configuration.sessionId)
    , m_live(LiveDictationSessions::claim(LiveDictationSessions::process(), configuration.sessionId))
    , m_storage(chooseStorage(configuration, std::move(storage)))
    , m_audioFiles(chooseAudioStorage(configuration.audioFileStorage))
    , m_logStorage(configuration.logStorage)
    , m_reportCleanupFailure(configuration.reportCleanupFailure)
    , m_owner(configuration.databaseOwner)
{
}

void SessionRecordKeeper::startDeferredInsert(DictationSession session)
{
    // The claim outlasts the keeper until the row is written: no sweep takes it meanwhile.
    auto body = [weak = weak_from_this(), session, live = m_live]() -> QCoro::Task<void> {
        std::shared_ptr<DictationSessionStorage> storage;
        if (const auto self = weak.lock())
            storage = self->m_storage;
        if (!storage)
            co_return;
        try {
            co_await storage->insertSession(session);
        } catch (...) {
            processLog().warning(QStringLiteral("Deferred session persistence failed: ")
                                 + describe(std::current_exception()));
        }
    };
    m_deferredInsert = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<QString> SessionRecordKeeper::saveRecording(QByteArray wav)
{
    // The save may outlast the manager that asked for it.
    const std::shared_ptr<SessionRecordKeeper> self = shared_from_this();
    const QUuid fileId = QUuid::createUuid();
    QString path;
    auto saveCall = [&] { return m_audioFiles->saveRecordingAudio(fileId, wav); };
    auto saveAttempt = co_await fdn::attempt(saveCall);
    const std::exception_ptr refused = std::move(saveAttempt).into(path);
    if (refused) {
        path = holdRefused(fileId, wav, refused);
        if (path.isEmpty())
            std::rethrow_exception(refused);
    }
    if (!m_purged) {
        m_savedRecordings << path;
        co_return path;
    }
    if (refused)
        HeldHistoryRows::process().dropRecording(m_owner, path);
    auto deleteCall = [&] { return m_audioFiles->deleteFile(path); };
    const std::exception_ptr failure = co_await fdn::attempt(deleteCall);
    if (failure) {
        processLog().warning(QStringLiteral("Failed to delete a recording saved after its session was purged: ")
                             + describe(failure));
        if (m_reportCleanupFailure)
            m_reportCleanupFailure(QStringLiteral("audio"), failure);
    }
    co_return path;
}

QString SessionRecordKeeper::holdRefused(const QUuid& fileId, const QByteArray& wav, const std::exception_ptr& refused)
{
    // Only beside a held row, which is stored once the recording is in its place.
    if (!isOutOfSpace(refused) || !m_storage->rowsHeldBecause())
        return {};
    const QString path = m_audioFiles->recordingAudioPath(fileId);
    if (path.isEmpty() || !HeldHistoryRows::process().holdRecording(m_owner, path, wav))
        return {};
    m_heldRecordings << path;
    processLog().warning(QStringLiteral("The data folder refused the recording; it is held until there is room: ")
                         + describe(refused));
    return path;
}

QCoro::Task<void> SessionRecordKeeper::keepCaptured(QByteArray pcm, double sampleRate, std::int64_t channels)
{
    if (m_purged || !m_capturing)
        co_return;
    // The write may outlast the manager that asked for it.
    const std::shared_ptr<SessionRecordKeeper> self = shared_from_this();
    auto appendCall = [&] { return m_audioFiles->appendCapturedAudio(m_sessionId, pcm, sampleRate, channels); };
    std::exception_ptr failure = co_await fdn::attempt(appendCall);
    if (!failure)
        co_return;
    m_capturing = false;
    processLog().warning(QStringLiteral("Failed to keep the recording as captured: ") + describe(failure));
}

QCoro::Task<void> SessionRecordKeeper::storeFinal(DictationSession session)
{
    if (m_purged)
        co_return;
    m_capturing = false;
    const bool succeeded = session.status == DictationSession::Status::succeeded;
    const bool holdsRecording = session.audioFilePath && !session.audioFilePath->isEmpty();
    // The row stops naming the chunk files before they go, so that a row read after a crash at
    // any moment names only files that are there.
    session = finalForm(std::move(session));
    auto upsertCall = [&] { return m_storage->upsertSession(session); };
    std::exception_ptr failure = co_await fdn::attempt(upsertCall);
    if (failure) {
        noteUnsaved(Unsaved::row, failure);
        std::rethrow_exception(failure);
    }
    if (const std::exception_ptr held = m_storage->rowsHeldBecause()) {
        m_rowHeld = true;
        m_outOfSpace = m_outOfSpace || isOutOfSpace(held);
    }
    if (succeeded && holdsRecording) {
        // The recording is written whole or not at all, so it is a complete copy of the chunks.
        auto deleteFolderCall = [&] { return m_audioFiles->deleteSessionAudio(m_sessionId); };
        failure = co_await fdn::attempt(deleteFolderCall);
        if (failure)
            processLog().warning(QStringLiteral("Failed to delete the chunks of a finished dictation: ")
                                 + describe(failure));
        co_return;
    }
    if (!succeeded && !holdsRecording)
        co_return;
    auto deleteCall = [&] { return m_audioFiles->deleteCapturedAudio(m_sessionId); };
    failure = co_await fdn::attempt(deleteCall);
    if (failure)
        processLog().warning(QStringLiteral("Failed to delete the recording as captured: ") + describe(failure));
}

DictationSession SessionRecordKeeper::finalForm(DictationSession session)
{
    const bool succeeded = session.status == DictationSession::Status::succeeded;
    const bool holdsRecording = session.audioFilePath && !session.audioFilePath->isEmpty();
    if (succeeded && holdsRecording)
        for (DictationSession::Chunk& chunk : session.chunks)
            chunk.audioFilePath.clear();
    return session;
}

void SessionRecordKeeper::noteUnsaved(Unsaved what, const std::exception_ptr& error)
{
    if (what == Unsaved::row)
        m_rowUnsaved = true;
    else
        m_audioUnsaved = true;
    m_outOfSpace = m_outOfSpace || isOutOfSpace(error);
}

std::optional<DictationFlow::DictationNotKept> SessionRecordKeeper::notKept(
    const std::optional<DictationSession>& record) const
{
    using What = DictationFlow::DictationNotKept::What;
    if (m_rowUnsaved)
        return DictationFlow::DictationNotKept{What::history, m_outOfSpace};
    const std::optional<What> audio = audioNotKept(record);
    if (m_rowHeld)
        return DictationFlow::DictationNotKept{audio.value_or(What::history), m_outOfSpace, true};
    if (!audio)
        return std::nullopt;
    return DictationFlow::DictationNotKept{*audio, m_outOfSpace};
}

std::optional<DictationFlow::DictationNotKept::What> SessionRecordKeeper::audioNotKept(
    const std::optional<DictationSession>& record) const
{
    using What = DictationFlow::DictationNotKept::What;
    if (!m_audioUnsaved)
        return std::nullopt;
    // The whole recording holds every chunk's audio; without it, what the chunks' files hold.
    if (record && record->audioFilePath && !record->audioFilePath->isEmpty())
        return std::nullopt;
    bool anyChunkKept = false;
    bool anyChunkLost = false;
    if (record) {
        for (const DictationSession::Chunk& chunk : record->chunks)
            (chunk.audioFilePath.isEmpty() ? anyChunkLost : anyChunkKept) = true;
    }
    if (anyChunkKept && !anyChunkLost)
        return std::nullopt;
    return anyChunkKept ? What::partOfRecording : What::recording;
}

bool SessionRecordKeeper::isOutOfSpace(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const DictationFileError& e) {
        return e.kind() == DictationFileError::Kind::diskFull;
    } catch (const DictationStorageError& e) {
        return isOutOfSpace(e.underlying().error());
    } catch (const DictationSessionError& e) {
        return isOutOfSpace(e.underlying().error());
    } catch (const DatabaseKit::DatabaseKitError&) {
        return DatabaseKit::isOutOfSpace(error);
    } catch (const DatabaseKit::SQLiteError&) {
        return DatabaseKit::isOutOfSpace(error);
    } catch (...) {
    }
    return false;
}

QCoro::Task<void> SessionRecordKeeper::purge(std::shared_ptr<DictationSessionLogging> logger)
{
    if (m_purged)
        co_return;
    m_purged = true;
    const fdn::AnyTask deferred = std::exchange(m_deferredInsert, fdn::AnyTask());
    co_await deferred.finished();

    const QString idText = uuidText(m_sessionId);
    auto noteFailure = [&](const QString& message, const QString& step, std::exception_ptr error) {
        if (logger)
            logger->log(SessionLogCategory::session, message,
                        {{QStringLiteral("sessionId"), idText}, {QStringLiteral("error"), describe(error)}});
        if (m_reportCleanupFailure)
            m_reportCleanupFailure(step, std::move(error));
    };
    auto deleteSessionAudioCall = [&] { return m_audioFiles->deleteSessionAudio(m_sessionId); };
    std::exception_ptr failure = co_await fdn::attempt(deleteSessionAudioCall);
    if (failure)
        noteFailure(QStringLiteral("session cleanup failed to delete audio files"), QStringLiteral("audio"), failure);
    // The whole recording lies apart from the chunks' folder.
    for (const QString& path : std::exchange(m_heldRecordings, {}))
        HeldHistoryRows::process().dropRecording(m_owner, path);
    for (const QString& path : std::exchange(m_savedRecordings, {})) {
        auto deleteRecordingCall = [&] { return m_audioFiles->deleteFile(path); };
        failure = co_await fdn::attempt(deleteRecordingCall);
        if (failure)
            noteFailure(QStringLiteral("session cleanup failed to delete the recording"), QStringLiteral("audio"),
                        failure);
    }
    auto deleteSessionCall = [&] { return m_storage->deleteSession(m_sessionId); };
    failure = co_await fdn::attempt(deleteSessionCall);
    if (failure)
        noteFailure(QStringLiteral("session cleanup failed to delete DB row"), QStringLiteral("db_row"), failure);
    if (!m_logStorage)
        co_return;
    if (logger)
        co_await logger->finalize();
    auto deleteSessionLogsCall = [&] { return m_logStorage->deleteSessionLogs(m_sessionId); };
    failure = co_await fdn::attempt(deleteSessionLogsCall);
    if (failure) {
        processLog().error(QStringLiteral("session cleanup failed to delete session log ") + idText
                           + QStringLiteral(": ") + describe(failure));
        if (m_reportCleanupFailure)
            m_reportCleanupFailure(QStringLiteral("session_log"), failure);
    }
}

} // namespace vorela
