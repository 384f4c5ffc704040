#include "Dictation/Session/Executors/trivial_effects_executor.h"

#include "Dictation/Session/Executors/session_runtime.h"

namespace vorela {

namespace {

DictationSound soundOf(SoundCue cue)
{
    return cue == SoundCue::stop ? DictationSound::endDictation : DictationSound::error;
}

void cancelAndRemove(SessionTasks& tasks, const SessionID& id)
{
    if (const auto found = tasks.find(id); found != tasks.end()) {
        found->second.cancel();
        tasks.erase(found);
    }
}

} // namespace

QCoro::Task<void> TrivialEffectsExecutor::execute(SessionEffect effect)
{
    // Each case completes without suspending, so it is done before the lane's next effect.
    SessionRuntimes& runtimes = m_stateProvider.runtimes();
    const auto runtimeOf = [&runtimes](const SessionID& id) -> SessionRuntime* {
        const auto found = runtimes.find(id);
        return found == runtimes.end() ? nullptr : found->second.get();
    };
    if (const auto* arm = effect.as<SessionEffect::ArmTimer>()) {
        if (SessionRuntime* runtime = runtimeOf(arm->id))
            runtime->timers().arm(arm->key, arm->duration);
    } else if (const auto* cancel = effect.as<SessionEffect::CancelTimer>()) {
        if (SessionRuntime* runtime = runtimeOf(cancel->id))
            runtime->timers().cancel(cancel->key);
    } else if (const auto* resolve = effect.as<SessionEffect::ResolveHold>()) {
        SessionRuntime* runtime = runtimeOf(resolve->id);
        if (runtime && resolve->outcome != HoldOutcomeValue::proceedWithStop && runtime->session())
            runtime->session()->holdReleaseReceivedAt.reset();
    } else if (const auto* sound = effect.as<SessionEffect::PlaySound>()) {
        const std::shared_ptr<ActiveDictationSession>& active = m_stateProvider.activeSession();
        const bool enabled = !active || active->soundEffectsEnabled;
        if (const std::shared_ptr<DictationSoundPlaying>& player = m_stateProvider.soundPlayer())
            player->play(soundOf(sound->cue), enabled);
    } else if (const auto* capture = effect.as<SessionEffect::ArmEditCapture>()) {
        armEditCapture(*capture);
    } else if (const auto* release = effect.as<SessionEffect::ReleaseRecorder>()) {
        releaseRecorder(release->id);
    }
    // setLastTranscription is applied by the orchestrator as the phase is reported; the other
    // executors' effects are not ours.
    co_return;
}

void TrivialEffectsExecutor::armEditCapture(const SessionEffect::ArmEditCapture& arm)
{
    const std::shared_ptr<DictationEditCaptureServicing> service = m_stateProvider.dictationEditCaptureService();
    if (!service)
        return;
    const EditCaptureRouteSnapshot route = settleRouteForArming(*service, arm.id);
    if (route.route == EditCaptureRoute::v2) {
        DictationEditCaptureV2Servicing& v2 = service->v2Service();
        const std::uint64_t armOrder = v2.takeNextArmOrder();
        // The element identifier means nothing to this pipeline.
        std::optional<EditCaptureArmContext> context = v2.validatedArmContext(
            arm.baseline, arm.serverSessionId, arm.id, route.captureWindowSeconds, arm.targetBundleId,
            arm.insertionAnchor, nullptr, arm.targetProcessIdentifier, armOrder);
        if (context)
            v2.enqueuePendingArm(std::move(*context));
        return;
    }
    std::optional<std::uint64_t> element;
    if (arm.targetElementIdentifier)
        element = std::uint64_t(*arm.targetElementIdentifier);
    service->legacyService().arm(arm.baseline, arm.serverSessionId, arm.targetProcessIdentifier, element, true);
}

void TrivialEffectsExecutor::releaseRecorder(const SessionID& id)
{
    cancelAndRemove(m_stateProvider.prerollTasks(), id);
    cancelAndRemove(m_stateProvider.audioLevelTasks(), id);
    // Made here first when nothing has used it yet.
    if (const auto recorder = m_stateProvider.managedRecorder())
        recorder->rewarm();
}

} // namespace vorela
