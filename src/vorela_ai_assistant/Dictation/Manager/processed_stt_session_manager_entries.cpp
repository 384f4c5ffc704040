// The entry points besides the start: stop, cancel, suspend, purge, the insertion bookkeeping and
// the failure entry.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/final_text_delivery_p.h"
#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/session_observers_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/session_stream_routing_p.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

namespace {

bool recordingCanStop(const RecordSessionState& state)
{
    using Kind = RecordSessionState::Kind;
    return state.kind() == Kind::recording || state.kind() == Kind::microphoneDisconnected
        || state.kind() == Kind::noMicSignal;
}

// A manager error passes unchanged; anything else is a failed recording stop.
[[noreturn]] void rethrowAsSessionError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DictationSessionError&) {
        throw;
    } catch (...) {
        throw DictationSessionError::recordingStopFailed(std::current_exception());
    }
}

QCoro::Task<StopRecordingResult> joinStop(fdn::TaskHandle<StopRecordingResult> task)
{
    std::exception_ptr failure;
    try {
        StopRecordingResult result = co_await task.value();
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsSessionError(failure);
}

} // namespace

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::stopRecordingWithoutInsertion()
{
    m_delivery->skipInsertion();
    return stopRecording();
}

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::stopRecording()
{
    const std::uint64_t capturedGeneration = m_sessionGeneration;
    const RecordSessionState stateAtCall = m_recordSession->state();
    log(SessionLogCategory::session, QStringLiteral("ProcessedSTTSessionManager.stopRecording called"),
        {{QStringLiteral("managerState"), m_states->state().textForm()},
         {QStringLiteral("hasStopTask"), boolText(m_stopTask.isValid())},
         {QStringLiteral("hasSuspendedResult"), boolText(m_suspendedRecordResult.has_value())},
         {QStringLiteral("recordSessionState"), stateAtCall.textForm()},
         {QStringLiteral("generation"), QString::number(capturedGeneration)}});

    if (m_stopTask.isValid()) {
        log(SessionLogCategory::session, QStringLiteral("stopRecording joined existing stopTask"));
        co_return co_await joinStop(m_stopTask);
    }

    co_await m_operationLock->acquire();

    if (capturedGeneration != m_sessionGeneration) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("stopRecording no-op - generation mismatch (stale stop)"),
            {{QStringLiteral("capturedGeneration"), QString::number(capturedGeneration)},
             {QStringLiteral("currentGeneration"), QString::number(m_sessionGeneration)}});
        throw DictationSessionError::notRecording();
    }
    if (m_states->state().kind() == DictationSessionManagerState::Kind::idle) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("stopRecording no-op - session already idle"));
        throw DictationSessionError::notRecording();
    }
    const RecordSessionState stateNow = m_recordSession->state();
    if (!m_suspendedRecordResult && !recordingCanStop(stateNow)) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("stopRecording rejected - not recording"),
            {{QStringLiteral("managerState"), m_states->state().textForm()},
             {QStringLiteral("recordSessionState"), stateNow.textForm()},
             {QStringLiteral("hasSuspendedResult"), boolText(m_suspendedRecordResult.has_value())}});
        throw DictationSessionError::notRecording();
    }
    // The stop task holds the lock taken above for the whole pipeline and releases it itself.
    if (m_stopTask.isValid()) {
        // A lost microphone made its own stop while this call waited for the lock: join it.
        m_operationLock->release();
        co_return co_await joinStop(m_stopTask);
    }
    auto body = [self = shared_from_this()]() -> QCoro::Task<StopRecordingResult> {
        co_return co_await self->performStopAndReleaseLock();
    };
    m_stopTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
    co_return co_await joinStop(m_stopTask);
}

QCoro::Task<void> ProcessedSTTSessionManager::cancelSession()
{
    log(SessionLogCategory::session, QStringLiteral("ProcessedSTTSessionManager.cancelSession called"),
        {{QStringLiteral("isFinished"), boolText(m_live->isFinished())},
         {QStringLiteral("managerState"), m_states->state().textForm()},
         {QStringLiteral("generation"), QString::number(m_sessionGeneration)}});
    if (m_live->isFinished()) {
        log(SessionLogCategory::session, QStringLiteral("cancelSession no-op - already finished"));
        co_return;
    }
    co_await m_operationLock->acquire();
    if (m_live->isFinished()) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("cancelSession no-op - finished after acquiring lock"));
        co_return;
    }
    m_live->markFinished();
    log(SessionLogCategory::session, QStringLiteral("Session cancelled"),
        {{QStringLiteral("managerState"), m_states->state().textForm()}});
    if (const auto logger = m_sessionLogger)
        fdn::spawn(fdn::mainExecutor(), [logger]() -> QCoro::Task<void> { co_await logger->finalize(); });
    m_tasks->cancel({Job::sttStartup});
    cancelBackgroundTasks();
    co_await m_recordSession->cancel();
    if (m_sttSessionService)
        co_await m_sttSessionService->cancel();
    m_live->record().reset();
    transition(DictationSessionManagerState::idle());
    m_states->finishStates();
    m_states->finishVadActivity();
    m_operationLock->release();
    fdn::spawn(fdn::mainExecutor(),
               [self = shared_from_this()]() -> QCoro::Task<void> { co_await self->purgePersistedSession(); });
    processLog().info(QStringLiteral("Session ") + idText() + QStringLiteral(" cancelled"));
}

QCoro::Task<void> ProcessedSTTSessionManager::suspendRecording()
{
    log(SessionLogCategory::session, QStringLiteral("suspendRecording called"),
        {{QStringLiteral("managerState"), m_states->state().textForm()},
         {QStringLiteral("hasSuspendedResult"), boolText(m_suspendedRecordResult.has_value())},
         {QStringLiteral("recordSessionState"), m_recordSession->state().textForm()}});
    co_await m_operationLock->acquire();
    if (m_suspendedRecordResult) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("suspendRecording no-op - already suspended"));
        co_return;
    }
    const RecordSessionState stateNow = m_recordSession->state();
    if (!recordingCanStop(stateNow)) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("suspendRecording rejected - not recording"),
            {{QStringLiteral("recordSessionState"), stateNow.textForm()}});
        throw DictationSessionError::notRecording();
    }
    m_observers->stop();
    co_await m_tasks->finish(Job::sttStartup);

    RecordStop stopped = co_await stopRecordSession();
    RecordSessionResult result = std::move(stopped.result);
    const std::exception_ptr stopFailure = stopped.failure;
    if (stopFailure) {
        m_operationLock->release();
        throw DictationSessionError::recordingStopFailed(stopFailure);
    }
    co_await m_routing->drain();
    if (result.audioData.isEmpty()) {
        m_operationLock->release();
        co_return;
    }

    std::exception_ptr securingFailure;
    try {
        const QString path = co_await saveFullRecordingAudio(result.audioData);
        co_await persistProcessingSession(result, path);
    } catch (...) {
        securingFailure = std::current_exception();
    }
    if (securingFailure) {
        m_operationLock->release();
        std::rethrow_exception(securingFailure);
    }
    m_suspendedRecordResult = std::move(result);
    m_operationLock->release();
    processLog().info(QStringLiteral("Session ") + idText()
                      + QStringLiteral(" recording suspended (audio saved, STT pending)"));
}

QCoro::Task<void> ProcessedSTTSessionManager::purgePersistedSession()
{
    // The keeper outlives this call even when the manager's last owner lets go meanwhile.
    const std::shared_ptr<SessionRecordKeeper> records = m_records;
    co_await records->purge(m_sessionLogger);
}

QCoro::Task<void> ProcessedSTTSessionManager::recordInsertionApp(QString bundleId, std::optional<QString> name)
{
    // The live record outlives this call even when the manager's last owner lets go meanwhile.
    const std::shared_ptr<LiveSession> live = m_live;
    co_await live->recordInsertionApp(std::move(bundleId), std::move(name));
}

void ProcessedSTTSessionManager::failSession(std::exception_ptr error)
{
    fdn::spawn(fdn::mainExecutor(),
               [self = shared_from_this(), error]() -> QCoro::Task<void> { co_await self->failSessionNow(error); });
}

QCoro::Task<void> ProcessedSTTSessionManager::failSessionNow(std::exception_ptr error)
{
    // Held for the whole entry: an observer may be the last owner.
    const auto keepAlive = shared_from_this();
    const double elapsed = m_recordSession->currentDuration();
    log(SessionLogCategory::session, QStringLiteral("failSession called"),
        {{QStringLiteral("isFinished"), boolText(m_live->isFinished())},
         {QStringLiteral("errorType"), typeName(error)},
         {QStringLiteral("errorMessage"), describe(error)},
         {QStringLiteral("managerState"), m_states->state().textForm()},
         {QStringLiteral("currentDuration"), seconds2(elapsed)}});
    if (m_live->isFinished()) {
        log(SessionLogCategory::session, QStringLiteral("failSession no-op - already finished"));
        co_return;
    }
    m_live->markFinished();
    if (const auto logger = m_sessionLogger) {
        logger->logError(QStringLiteral("Session failed"), error);
        log(SessionLogCategory::session, QStringLiteral("Completed"),
            {{QStringLiteral("status"), QStringLiteral("failed")},
             {QStringLiteral("duration"), seconds1(elapsed)},
             {QStringLiteral("words"), QStringLiteral("0")}});
        fdn::spawn(fdn::mainExecutor(), [logger]() -> QCoro::Task<void> { co_await logger->finalize(); });
    }
    cancelBackgroundTasks();
    co_await m_recording->keepInterruptedFrom(m_recordSession);
    if (m_sttSessionService)
        co_await m_sttSessionService->cancel();
    if (m_live->record()) {
        const DictationSession failed = m_live->enterFailed();
        try {
            co_await m_records->storeFinal(failed);
        } catch (...) {
            processLog().error(QStringLiteral("Failed to persist session failure status: ")
                               + describe(std::current_exception()));
        }
    }
    transition(DictationSessionManagerState::failed(SessionErrorValue(error)));
    m_states->finishStates();
    m_states->finishVadActivity();
    processLog().error(QStringLiteral("Session ") + idText() + QStringLiteral(" failed: ") + describe(error));
}

} // namespace vorela
