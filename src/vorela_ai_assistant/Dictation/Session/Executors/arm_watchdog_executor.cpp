#include "Dictation/Session/Executors/arm_watchdog_executor.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Session/Executors/stop_controller.h"
#include "Dictation/Session/Executors/stop_road_p.h"

namespace vorela {

namespace {

using WeakProvider = std::weak_ptr<OrchestratorStateProviding>;

// Puts the partial transcript on the pasteboard, whatever the auto-copy setting; true when
// there was something to put there.
bool rescueTranscript(const WeakProvider& weak, const SessionID& id)
{
    const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
    if (!provider)
        return false;
    const std::shared_ptr<SessionRuntime> runtime = runtimeOf(*provider, id);
    const std::shared_ptr<DictationSessionManaging> manager = runtime ? runtime->manager() : nullptr;
    const std::optional<DictationSession> record = manager ? manager->currentSession() : std::nullopt;
    if (!record || !record->transcriptionText)
        return false;
    const std::shared_ptr<DictationClipboardHandling> clipboard = provider->clipboard();
    return clipboard && clipboard->copyIfEnabled(*record->transcriptionText, true);
}

void noteWedged(const WeakProvider& weak, const SessionID& id, bool recoverable)
{
    const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
    if (!provider)
        return;
    const std::shared_ptr<SessionRuntime> runtime = runtimeOf(*provider, id);
    if (!runtime)
        return;
    if (const std::shared_ptr<TelemetrySpanHandle>& span = runtime->session()->span)
        span->setAttribute(TelemetryAttributeKey("dictation.error_stage"), TelemetryValue("commit_watchdog"));
    const std::shared_ptr<DictationSessionManaging>& manager = runtime->manager();
    const std::shared_ptr<DictationSessionLogging> sessionLog = manager ? manager->sessionLogger() : nullptr;
    if (sessionLog)
        sessionLog->log(
            SessionLogCategory::session, QStringLiteral("stopRecording watchdog fired"),
            {{QStringLiteral("hasRecoverable"), recoverable ? QStringLiteral("true") : QStringLiteral("false")}});
}

} // namespace

ArmWatchdogExecutor::ArmWatchdogExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

QCoro::Task<void> ArmWatchdogExecutor::execute(SessionEffect effect)
{
    if (const auto* disarm = effect.as<SessionEffect::DisarmWatchdog>()) {
        if (const std::shared_ptr<SessionRuntime> runtime = runtimeOf(m_stateProvider, disarm->id))
            runtime->stopController().cancelWatchdog();
        co_return;
    }
    const auto* arm = effect.as<SessionEffect::ArmWatchdog>();
    if (!arm)
        co_return;
    const std::shared_ptr<SessionRuntime> runtime = runtimeOf(m_stateProvider, arm->id);
    if (!runtime)
        co_return;
    const WeakProvider weak = m_stateProvider.weakStateProvider();
    const SessionID id = arm->id;
    runtime->stopController().armWatchdog(
        m_stateProvider.stopWatchdogBudget(), [weak, id] { return rescueTranscript(weak, id); },
        [weak, id](bool recoverable) { noteWedged(weak, id, recoverable); });
}

} // namespace vorela
