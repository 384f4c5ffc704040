#include "Dictation/Manager/session_ending_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_stop_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

SessionEnding::SessionEnding(QUuid sessionId, Targets targets) : m_sessionId(sessionId), m_targets(std::move(targets))
{
}

void SessionEnding::log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

void SessionEnding::finalizeLog() const
{
    if (const auto logger = m_logger)
        fdn::spawn(fdn::mainExecutor(), [logger]() -> QCoro::Task<void> { co_await logger->finalize(); });
}

void SessionEnding::cancelBackgroundTasks()
{
    m_targets.stop.cancel();
    m_targets.tasks.cancelAll();
    m_targets.states.finishVadActivity();
    m_targets.chunks.cancelSends();
    m_targets.transport.cancelSends();
}

QCoro::Task<void> SessionEnding::cancel()
{
    LiveSession& live = *m_targets.live;
    live.markFinished();
    log(SessionLogCategory::session, QStringLiteral("Session cancelled"),
        {{QStringLiteral("managerState"), m_targets.states.state().textForm()}});
    finalizeLog();
    m_targets.tasks.cancel({Job::sttStartup});
    cancelBackgroundTasks();
    co_await m_targets.recordSession->cancel();
    if (const std::shared_ptr<STTSessionServicing>& service = m_targets.sttSessionService)
        co_await service->cancel();
    live.record().reset();
    m_targets.states.end(DictationSessionManagerState::idle());
}

QCoro::Task<void> SessionEnding::keep(std::optional<QByteArray> suspendedAudio)
{
    LiveSession& live = *m_targets.live;
    live.markFinished();
    log(SessionLogCategory::session, QStringLiteral("Session cancelled - kept for a retry"),
        {{QStringLiteral("managerState"), m_targets.states.state().textForm()}});
    m_targets.tasks.cancel({Job::sttStartup});
    cancelBackgroundTasks();
    // A recording no suspend has stopped yet is stopped and saved here.
    co_await m_targets.recording.keepInterruptedFrom(m_targets.recordSession);
    if (const std::shared_ptr<STTSessionServicing>& service = m_targets.sttSessionService)
        co_await service->cancel();
    if (std::optional<DictationSession>& record = live.record()) {
        const bool holdsRecording = record->audioFilePath && !record->audioFilePath->isEmpty();
        if (suspendedAudio && !holdsRecording) {
            std::optional<QString> path;
            auto saveCall = [&] { return m_targets.records->saveRecording(*suspendedAudio); };
            auto saveAttempt = co_await fdn::attempt(saveCall);
            const std::exception_ptr failure = std::move(saveAttempt).into(path);
            if (failure)
                processLog().warning(QStringLiteral("Kept dictation's recording not saved, its chunks remain: ")
                                     + describe(failure));
            if (path && live.record())
                live.record() = live.record()->withAudioFilePath(*path);
        }
    }
    if (live.record()) {
        const DictationSession kept = live.enterFailed();
        auto storeCall = [&] { return m_targets.records->storeFinal(kept); };
        const std::exception_ptr failure = co_await fdn::attempt(storeCall);
        if (failure)
            processLog().error(QStringLiteral("Failed to keep a cancelled dictation: ") + describe(failure));
    }
    finalizeLog();
    m_targets.states.end(DictationSessionManagerState::idle());
}

QCoro::Task<void> SessionEnding::fail(std::exception_ptr error)
{
    LiveSession& live = *m_targets.live;
    const double elapsed = m_targets.recordSession->currentDuration();
    log(SessionLogCategory::session, QStringLiteral("failSession called"),
        {{QStringLiteral("isFinished"), boolText(live.isFinished())},
         {QStringLiteral("errorType"), typeName(error)},
         {QStringLiteral("errorMessage"), describe(error)},
         {QStringLiteral("managerState"), m_targets.states.state().textForm()},
         {QStringLiteral("currentDuration"), seconds2(elapsed)}});
    if (live.isFinished()) {
        log(SessionLogCategory::session, QStringLiteral("failSession no-op - already finished"));
        co_return;
    }
    live.markFinished();
    if (m_logger) {
        m_logger->logError(QStringLiteral("Session failed"), error);
        log(SessionLogCategory::session, QStringLiteral("Completed"),
            {{QStringLiteral("status"), QStringLiteral("failed")},
             {QStringLiteral("duration"), seconds1(elapsed)},
             {QStringLiteral("words"), QStringLiteral("0")}});
        finalizeLog();
    }
    cancelBackgroundTasks();
    co_await m_targets.recording.keepInterruptedFrom(m_targets.recordSession);
    if (const std::shared_ptr<STTSessionServicing>& service = m_targets.sttSessionService)
        co_await service->cancel();
    if (live.record()) {
        const DictationSession failed = live.enterFailed();
        try {
            co_await m_targets.records->storeFinal(failed);
        } catch (...) {
            processLog().error(QStringLiteral("Failed to persist session failure status: ")
                               + describe(std::current_exception()));
        }
    }
    m_targets.states.end(DictationSessionManagerState::failed(SessionErrorValue(error)));
    processLog().error(QStringLiteral("Session ") + uuidText(m_sessionId) + QStringLiteral(" failed: ")
                       + describe(error));
}

} // namespace vorela
