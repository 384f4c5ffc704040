// Apart from the rest of the managed recorder: only callers of the system check link the
// permission manager and the sound server behind it.
#include "AudioRecordingKit/managed_audio_recorder.h"
#include "AudioRecordingKit/microphone_permission_manager.h"

namespace AudioRecordingKit {

bool ManagedAudioRecorder::isMicrophoneSystemAuthorized()
{
    return isAuthorized(MicrophonePermissionManager().authorizationStatus());
}

} // namespace AudioRecordingKit
