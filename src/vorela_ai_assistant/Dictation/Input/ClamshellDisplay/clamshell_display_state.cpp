#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"

namespace vorela {

bool ClamshellDisplayTopology::isClamshellModeActive() const
{
    if (!hasExternalDisplayActive)
        return false;
    if (isLidClosed)
        return *isLidClosed && clamshellCausesSleep != true;
    if (hasClamshellHardware)
        return *hasClamshellHardware && !hasBuiltInDisplayOnline;
    return !hasBuiltInDisplayOnline;
}

std::optional<DictationFlow::DictationMicrophoneWarning> evaluateMicrophoneWarning(
    const std::optional<AudioRecordingKit::AudioInputDevice>& device, const ClamshellDisplayTopology& topology,
    const std::optional<AudioInputDeviceCaptureState>& captureState)
{
    using DictationFlow::DictationMicrophoneWarning;
    if (!device)
        return DictationMicrophoneWarning::noInputDeviceAvailable;
    if (captureState) {
        if (captureState->isMuted == true)
            return DictationMicrophoneWarning::mutedInputDevice;
        if (captureState->inputVolume && *captureState->inputVolume <= 0.001F)
            return DictationMicrophoneWarning::mutedInputDevice;
    }
    if (topology.isClamshellModeActive() && device->isInternalMicrophone())
        return DictationMicrophoneWarning::clamshellModeBuiltInMicrophone;
    return std::nullopt;
}

} // namespace vorela
