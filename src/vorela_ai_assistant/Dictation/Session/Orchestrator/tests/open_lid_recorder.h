#pragma once
// The managed recorder of the orchestrator's tests: the system's default microphone, no
// override, and the clamshell monitor's double, whose lid is always open.

#include "AudioRecordingKit/managed_audio_recorder.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include <chrono>
#include <memory>

namespace vorela::orchestrator_testing {

inline std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> openLidManagedRecorder(
    AudioRecordingKit::ManagedAudioRecorder::RecorderFactory makeRecorder, fdn::Clock& clock = fdn::defaultClock())
{
    auto strategy = std::make_shared<DictationDeviceSelectionStrategy>();
    strategy->microphoneDeviceUID = []() -> QCoro::Task<QString> { co_return QString(); };
    strategy->overrideActive = [] { return false; };
    strategy->isClamshellMode = []() -> QCoro::Task<bool> { co_return false; };
    return AudioRecordingKit::ManagedAudioRecorder::create(
        strategy, nullptr, std::chrono::seconds(1), [] { return true; }, std::move(makeRecorder),
        std::make_shared<Platform::FakeWorkspaceNotifications>(), clock);
}

} // namespace vorela::orchestrator_testing
