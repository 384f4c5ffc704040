#include "Dictation/Session/Executors/suspend_recording_executor.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/session_stream_observer.h"

#include "Foundation/attempt.h"

#include <exception>
#include <utility>

namespace vorela {
namespace {

QString suspendFailureLine(const std::exception_ptr& error)
{
    return QStringLiteral("Failed to suspend recording: ") + SessionErrorValue(error).text();
}

} // namespace

SuspendRecordingExecutor::SuspendRecordingExecutor(OrchestratorStateProviding& stateProvider)
    : m_stateProvider(stateProvider)
    , m_playbackResumer{stateProvider.audioDucking()}
{
}

QCoro::Task<void> SuspendRecordingExecutor::execute(SessionEffect effect)
{
    if (const auto* suspend = effect.as<SessionEffect::SuspendRecording>()) {
        co_await runSuspendRecording(suspend->id);
        co_return;
    }
    // resumeStopFromSuspend: the stop itself is the commit-stop effect; nothing to do here.
}

QCoro::Task<void> SuspendRecordingExecutor::runSuspendRecording(SessionID id)
{
    const auto& runtimes = m_stateProvider.runtimes();
    const auto found = runtimes.find(id);
    if (found == runtimes.end() || !found->second || !found->second->manager())
        co_return;
    // Held here: a teardown while the manager suspends removes the runtime from the map.
    const std::shared_ptr<SessionRuntime> runtime = found->second;
    const std::shared_ptr<DictationSessionManaging> manager = runtime->manager();

    auto& levelTasks = m_stateProvider.audioLevelTasks();
    if (const auto level = levelTasks.find(id); level != levelTasks.end()) {
        level->second.cancel();
        levelTasks.erase(level);
    }
    if (const auto state = m_stateProvider.dictationSessionState()) {
        state->setAudioLevel(0);
        state->setIsCaptureLive(false);
        state->setIsSilent(false);
    }
    runtime->observer().stop();
    if (runtime->session())
        m_playbackResumer.resumeIfNeeded(*runtime->session(), m_stateProvider.audioService());

    auto suspendRecordingCall = [&] { return manager->suspendRecording(); };
    std::exception_ptr failure = co_await fdn::attempt(suspendRecordingCall);
    if (failure)
        m_logger.error(suspendFailureLine(failure));
}

} // namespace vorela
