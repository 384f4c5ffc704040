#include "Dictation/Manager/manager_stop_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/stop_pipeline_p.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;

namespace {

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

ManagerStop::ManagerStop(Targets targets) : m_targets(std::move(targets)) {}

bool ManagerStop::recordingCanStop(const RecordSessionState& state)
{
    using Kind = RecordSessionState::Kind;
    return state.kind() == Kind::recording || state.kind() == Kind::microphoneDisconnected
        || state.kind() == Kind::noMicSignal;
}

void ManagerStop::log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

QCoro::Task<StopRecordingResult> ManagerStop::stopRecording(std::shared_ptr<const void> owner)
{
    ManagerOperationLock& lock = m_targets.lock;
    const ManagerStateChannel& states = m_targets.states;
    const StopPipeline& pipeline = m_targets.pipeline;
    const std::uint64_t capturedGeneration = m_targets.generation;
    const RecordSessionState stateAtCall = m_targets.recordSession->state();
    log(SessionLogCategory::session, QStringLiteral("ProcessedSTTSessionManager.stopRecording called"),
        {{QStringLiteral("managerState"), states.state().textForm()},
         {QStringLiteral("hasStopTask"), boolText(m_stopTask.isValid())},
         {QStringLiteral("hasSuspendedResult"), boolText(pipeline.hasSuspendedResult())},
         {QStringLiteral("recordSessionState"), stateAtCall.textForm()},
         {QStringLiteral("generation"), QString::number(capturedGeneration)}});

    if (m_stopTask.isValid()) {
        log(SessionLogCategory::session, QStringLiteral("stopRecording joined existing stopTask"));
        co_return co_await joinStop(m_stopTask);
    }

    co_await lock.acquire();

    if (capturedGeneration != m_targets.generation) {
        lock.release();
        log(SessionLogCategory::session, QStringLiteral("stopRecording no-op - generation mismatch (stale stop)"),
            {{QStringLiteral("capturedGeneration"), QString::number(capturedGeneration)},
             {QStringLiteral("currentGeneration"), QString::number(m_targets.generation)}});
        throw DictationSessionError::notRecording();
    }
    if (states.state().kind() == DictationSessionManagerState::Kind::idle) {
        lock.release();
        log(SessionLogCategory::session, QStringLiteral("stopRecording no-op - session already idle"));
        throw DictationSessionError::notRecording();
    }
    const RecordSessionState stateNow = m_targets.recordSession->state();
    if (!pipeline.hasSuspendedResult() && !recordingCanStop(stateNow)) {
        lock.release();
        log(SessionLogCategory::session, QStringLiteral("stopRecording rejected - not recording"),
            {{QStringLiteral("managerState"), states.state().textForm()},
             {QStringLiteral("recordSessionState"), stateNow.textForm()},
             {QStringLiteral("hasSuspendedResult"), boolText(pipeline.hasSuspendedResult())}});
        throw DictationSessionError::notRecording();
    }
    // The stop task holds the lock taken above for the whole pipeline and releases it itself.
    if (m_stopTask.isValid()) {
        // A lost microphone made its own stop while this call waited for the lock: join it.
        lock.release();
        co_return co_await joinStop(m_stopTask);
    }
    m_stopTask = startStop(Self(std::move(owner), this));
    co_return co_await joinStop(m_stopTask);
}

void ManagerStop::stopForMicrophoneLoss(const std::shared_ptr<const void>& owner)
{
    if (m_stopTask.isValid())
        return;
    auto body = [self = Self(owner, this)]() -> QCoro::Task<StopRecordingResult> {
        co_await self->m_targets.lock.acquire();
        if (self->m_targets.live.isFinished()) {
            self->m_targets.lock.release();
            throw DictationSessionError::notRecording();
        }
        co_return co_await self->performStopAndReleaseLock(self);
    };
    m_stopTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

void ManagerStop::cancel()
{
    m_stopTask.cancel();
    m_stopTask = {};
}

fdn::TaskHandle<StopRecordingResult> ManagerStop::startStop(Self self)
{
    auto body = [self]() -> QCoro::Task<StopRecordingResult> {
        co_return co_await self->performStopAndReleaseLock(self);
    };
    return fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<StopRecordingResult> ManagerStop::performStopAndReleaseLock(Self self)
{
    std::optional<StopRecordingResult> result;
    auto performStopCall = [&] { return m_targets.pipeline.performStop(self, m_stopTask.stopToken()); };
    auto performStopAttempt = co_await fdn::attempt(performStopCall);
    const std::exception_ptr failure = std::move(performStopAttempt).into(result);
    m_targets.lock.release();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

} // namespace vorela
