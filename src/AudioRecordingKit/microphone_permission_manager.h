#pragma once
// The microphone permission as the recorder sees it. The sound server has no prompt: access is
// granted unless the server refuses us, so a request never asks anybody.

#include "AudioRecordingKit/recording_events.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace Platform {
class AudioInput;
enum class AudioInputAccess;
} // namespace Platform

namespace AudioRecordingKit {

class MicrophonePermissionManager
{
public:
    explicit MicrophonePermissionManager(std::shared_ptr<Platform::AudioInput> input = {});

    // Read from the server at each call (bounded); any thread.
    MicrophonePermissionStatus authorizationStatus() const;
    // On the main thread; true when access is granted. Never fails.
    QCoro::Task<bool> requestPermission() const;

    static MicrophonePermissionStatus statusFrom(Platform::AudioInputAccess access);

private:
    std::shared_ptr<Platform::AudioInput> m_input;
};

} // namespace AudioRecordingKit
