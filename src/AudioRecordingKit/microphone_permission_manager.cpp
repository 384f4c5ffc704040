#include "AudioRecordingKit/microphone_permission_manager.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include "Platform/AudioInput/audio_input.h"

namespace AudioRecordingKit {

MicrophonePermissionManager::MicrophonePermissionManager(std::shared_ptr<Platform::AudioInput> input)
    : m_input(input ? std::move(input) : systemAudioInput())
{
}

MicrophonePermissionStatus MicrophonePermissionManager::statusFrom(Platform::AudioInputAccess access)
{
    switch (access) {
    case Platform::AudioInputAccess::Granted:
        return MicrophonePermissionStatus::granted;
    case Platform::AudioInputAccess::Denied:
        return MicrophonePermissionStatus::denied;
    }
    return MicrophonePermissionStatus::denied;
}

MicrophonePermissionStatus MicrophonePermissionManager::authorizationStatus() const
{
    return statusFrom(m_input->access());
}

QCoro::Task<bool> MicrophonePermissionManager::requestPermission() const
{
    // Nobody is ever asked here: the server grants or refuses, and its answer is the decision.
    const MicrophonePermissionStatus status = authorizationStatus();
    co_return status == MicrophonePermissionStatus::granted;
}

} // namespace AudioRecordingKit
