#include "Composition/app_ui_adapters.h"
#include "Composition/bridged_stream.h"

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"

#include "AudioRecordingKit/audio_recorder.h"

#include "Foundation/actor.h"

namespace vorela {

fdn::AsyncStream<AppUI::MicrophonePermissionStatus> MicrophonePermittingAdapter::statusUpdates()
{
    return bridgedStream<AppUI::MicrophonePermissionStatus>(m_recorder->permissionStream(),
                                                            [](AudioRecordingKit::MicrophonePermissionStatus status) {
        return AppUI::MicrophonePermissionStatus{status == AudioRecordingKit::MicrophonePermissionStatus::granted};
    });
}

QCoro::Task<bool> MicrophonePermittingAdapter::requestAccess()
{
    auto work = [recorder = m_recorder]() -> QCoro::Task<bool> { co_return co_await recorder->requestPermission(); };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

std::optional<QString> DictationDrivingAdapter::activeAppName() const
{
    const DictationOrchestrator& contract = *m_orchestrator;
    return contract.dictationSessionState().activeAppName();
}

std::optional<QString> DictationDrivingAdapter::activeAppBundleId() const
{
    const DictationOrchestrator& contract = *m_orchestrator;
    return contract.dictationSessionState().activeAppBundleId();
}

float DictationDrivingAdapter::audioLevel() const
{
    const DictationOrchestrator& contract = *m_orchestrator;
    return contract.dictationSessionState().audioLevel();
}

std::optional<QString> DictationDrivingAdapter::lastTranscription() const
{
    const DictationOrchestrator& contract = *m_orchestrator;
    return contract.dictationSessionState().lastTranscription();
}

void DictationDrivingAdapter::startDictation()
{
    m_orchestrator->startDictation(DictationActivationMode::handsFree, DictationTrigger::click, false, std::nullopt);
}

QCoro::Task<void> DictationDrivingAdapter::stopDictation()
{
    auto work = [orchestrator = m_orchestrator]() -> QCoro::Task<void> {
        co_await orchestrator->stopDictation(DictationStopMethod::stopButton, std::nullopt);
    };
    co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<std::optional<QString>> DictationDrivingAdapter::stopDictationTranscribeOnly()
{
    auto work = [orchestrator = m_orchestrator]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(co_await orchestrator->stopDictationTranscribeOnly());
    };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

void DictationDrivingAdapter::cancelDictation()
{
    m_orchestrator->cancelDictation();
}

} // namespace vorela
