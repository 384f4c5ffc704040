#include "Startup/dictation_lifecycle_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/Cleanup/interrupted_recording.h"
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/stored_session_stats.h"
#include "DictationSession/dictation_session.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "HomeFlow/home_recording_player.h"

#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/actor.h"
#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/notification_center.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vorela {

namespace {

using DictationFlow::DictationState;

fdn::Logger makeLogger(std::shared_ptr<fdn::LogHandler> handler)
{
    const QString label = LoggingSupport::LogLabel::qualified(QStringLiteral("DictationLifecycleIntegration"));
    return handler ? fdn::Logger(label, std::move(handler)) : fdn::Logger(label);
}

const QString anonymousUserKey = QStringLiteral("anonymous");

} // namespace

namespace DictationOrphanSweeper {

bool isWholeRecording(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        return HomeFlow::readWavLayout(file).frameCount() > 0;
    } catch (const HomeFlow::HomeRecordingError&) {
        return false;
    }
}

namespace {

// What Home's retry works from: the whole recording, or a chunk saved while the user still spoke
// (a session killed then has no recording yet).
bool hasSavedSpeech(const DictationSession& session)
{
    if (isWholeRecording(session.audioFilePath))
        return true;
    return std::any_of(session.chunks.begin(), session.chunks.end(),
                       [](const DictationSession::Chunk& chunk) { return isWholeRecording(chunk.audioFilePath); });
}

// Only the status changes: Home's retry needs the chunks and its player the recording.
QCoro::Task<bool> keepForRetry(std::shared_ptr<DictationSessionStorage> storage, DictationSession session,
                               fdn::Logger logger, QString id)
{
    DictationSession failed = session;
    failed.status = DictationSession::Status::failed;
    std::exception_ptr error;
    try {
        co_await storage->updateSession(failed);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logger.warning(QStringLiteral("orphan sweep failed to keep session ") + id + QStringLiteral(" for retry: ")
                       + DatabaseKit::errorDescription(error));
    co_return !error;
}

// The speech captured after the last chunk a pause closed goes on the session as one more chunk;
// false when that failed (the captured recording is then kept for the next launch).
QCoro::Task<bool> saveCapturedTail(DictationAudioFileStorageProtocol& audio, DictationSession& session,
                                   const fdn::Logger& logger, const QString& id)
{
    std::exception_ptr error;
    try {
        QCoro::Task<DictationSession> recovered = withCapturedTail(audio, session);
        session = co_await std::move(recovered);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logger.warning(QStringLiteral("orphan sweep failed to save the captured recording of session ") + id
                       + QStringLiteral(": ") + DatabaseKit::errorDescription(error));
    co_return !error;
}

} // namespace

QCoro::Task<Result> sweep(std::shared_ptr<DictationSessionStorage> storage,
                          std::shared_ptr<DictationAudioFileStorageProtocol> audioFileStorage, QDateTime now,
                          fdn::Logger logger, std::shared_ptr<DictationSessionLogStorageProtocol> logStorage,
                          std::shared_ptr<const LiveDictationSessions> live)
{
    Result result;
    const std::pair<DictationSession::Status, QString> statuses[] = {
        {DictationSession::Status::recording, QStringLiteral("recording")},
        {DictationSession::Status::processing, QStringLiteral("processing")}};
    for (const auto& [status, name] : statuses) {
        QList<DictationSession> sessions;
        auto loadSessionsCall = [&] { return storage->loadSessions(status); };
        auto loadSessionsAttempt = co_await fdn::attempt(loadSessionsCall);
        std::exception_ptr queryError = std::move(loadSessionsAttempt).into(sessions);
        if (queryError) {
            logger.warning(QStringLiteral("orphan sweep failed to query ") + name + QStringLiteral(" sessions: ")
                           + DatabaseKit::errorDescription(queryError));
            continue;
        }
        for (DictationSession session : sessions) {
            if (live && live->isLive(session.id))
                continue;
            const QString id = session.id.toString(QUuid::WithoutBraces).toUpper();
            const bool tailSaved = co_await saveCapturedTail(*audioFileStorage, session, logger, id);
            // Nothing writes the row any more: its speech is offered however young it is.
            if (hasSavedSpeech(session)) {
                // A session that cannot be marked stays as it is for the next launch's sweep.
                const bool kept = co_await keepForRetry(storage, session, logger, id);
                if (kept)
                    ++result.keptForRetry;
                // Its chunks now hold all it captured.
                if (kept && tailSaved) {
                    QCoro::Task<void> captured = audioFileStorage->deleteCapturedAudio(session.id);
                    co_await attemptStep(
                        logger, std::move(captured),
                        QStringLiteral("orphan sweep failed to delete the captured recording of session "), id);
                }
                continue;
            }
            if (session.startedAt.secsTo(now) < minimumAgeSeconds)
                continue;
            auto deleteSessionCall = [&] { return storage->deleteSession(session.id); };
            std::exception_ptr deleteError = co_await fdn::attempt(deleteSessionCall);
            if (deleteError) {
                logger.warning(QStringLiteral("orphan sweep failed to delete session ") + id + QStringLiteral(": ")
                               + DatabaseKit::errorDescription(deleteError));
                continue;
            }
            ++result.deleted;
            co_await attemptStep(logger, audioFileStorage->deleteSessionAudio(session.id),
                                 QStringLiteral("orphan sweep failed to delete audio for session "), id);
            if (session.audioFilePath && !session.audioFilePath->isEmpty()) {
                QCoro::Task<void> recording = audioFileStorage->deleteFile(*session.audioFilePath);
                co_await attemptStep(logger, std::move(recording),
                                     QStringLiteral("orphan sweep failed to delete the recording of session "), id);
            }
            if (logStorage) {
                QCoro::Task<void> log = logStorage->deleteSessionLogs(session.id);
                co_await attemptStep(logger, std::move(log),
                                     QStringLiteral("orphan sweep failed to delete the log of session "), id);
            }
        }
    }
    if (result.deleted > 0)
        logger.info(QStringLiteral("orphan sweep deleted %1 crash-orphaned session(s)").arg(result.deleted));
    if (result.keptForRetry > 0)
        logger.info(QStringLiteral("orphan sweep kept %1 interrupted session(s) with saved audio for retry")
                        .arg(result.keptForRetry));
    co_return result;
}

} // namespace DictationOrphanSweeper

DictationLifecycleIntegration::DictationLifecycleIntegration(Services services,
                                                             std::shared_ptr<fdn::LogHandler> logHandler)
    : m_logger(makeLogger(std::move(logHandler)))
    , m_services(std::move(services))
{
}

DictationLifecycleIntegration::~DictationLifecycleIntegration()
{
    m_gateSubscriptionTask.cancel();
}

QCoro::Task<void> DictationLifecycleIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<DictationLifecycleIntegration> weak = weak_from_this();
    auto onChange = [weak](bool enabled) {
        if (const auto self = weak.lock())
            self->applyGate(enabled);
    };
    auto follow = [stream = m_services.gateStream(), onChange](std::stop_token token) mutable -> QCoro::Task<void> {
        co_await observeLifecycleGate(std::move(stream), onChange, std::move(token));
    };
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = fdn::spawn(fdn::mainExecutor(), std::move(follow));
    co_return;
}

void DictationLifecycleIntegration::willTerminate()
{
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = {};
}

void DictationLifecycleIntegration::applyGate(bool enabled)
{
    if (enabled) {
        m_logger.info("gate enabled - warming recorder");
        m_services.prewarmRecorder();
        sweepOrphanedSessionsOncePerUser();
    } else if (m_previousEnabled == true) {
        m_logger.info("gate disabled - cancelling active dictation");
        cancelActiveDictationSkippingUndoWindow();
    }
    m_previousEnabled = enabled;
}

void DictationLifecycleIntegration::cancelActiveDictationSkippingUndoWindow()
{
    m_services.cancelDictation();
    if (m_services.dictationState() == DictationState::Case::cancelled) {
        m_logger.info("cancelActiveDictationSkippingUndoWindow: finalizing undoable cancellation");
        m_services.cancelDictation();
    }
}

bool DictationLifecycleIntegration::isSessionLive() const
{
    const DictationState::Case state = m_services.dictationState();
    return state == DictationState::Case::recording || state == DictationState::Case::transcribing
        || state == DictationState::Case::inserting;
}

void DictationLifecycleIntegration::sweepOrphanedSessionsOncePerUser()
{
    if (isSessionLive()) {
        m_logger.info("orphan sweep skipped - a dictation session is live; will retry on a later idle gate-enable");
        return;
    }
    const QString key = m_services.currentUserId().value_or(anonymousUserKey);
    if (!m_sweptUserIds.insert(key).second)
        return;
    std::weak_ptr<DictationLifecycleIntegration> weak = weak_from_this();
    m_lastSweep = fdn::spawn(fdn::mainExecutor(), [weak, key]() -> QCoro::Task<void> {
        if (const auto self = weak.lock()) {
            QCoro::Task<void> run = self->runSweep(key);
            co_await std::move(run);
        }
    });
}

QCoro::Task<void> DictationLifecycleIntegration::runSweep(QString userKey)
{
    if (isSessionLive()) {
        m_logger.info("orphan sweep aborted - a dictation session became live during setup");
        co_return;
    }
    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database;
    try {
        database = co_await m_services.currentUserDatabase();
    } catch (...) {
        co_return;
    }
    if (!database)
        co_return;
    QString folder;
    try {
        folder = m_services.audioFolder(userKey);
    } catch (...) {
        co_return;
    }
    auto sessionAudio = std::make_shared<DictationAudioFileStorage>(folder);
    auto storage = std::make_shared<DatabaseDictationSessionStorage>(database, sessionAudio);
    auto sweepAudio = std::make_shared<DictationAudioFileStorage>(folder);
    // The logs folder sits beside the audio folder in the user's folder.
    auto sweepLogs = std::make_shared<DictationSessionLogStorage>(
        DictationFolders::inUserFolder(QFileInfo(folder).absolutePath()).logs);
    QCoro::Task<DictationOrphanSweeper::Result> sweep = DictationOrphanSweeper::sweep(
        storage, sweepAudio, m_services.now(), m_logger, sweepLogs);
    const DictationOrphanSweeper::Result result = co_await std::move(sweep);
    // Home lists the kept sessions once it reloads.
    if (result.keptForRetry > 0)
        m_services.center->post(storedSessionStatsDidChangeNotification());
}

} // namespace vorela
