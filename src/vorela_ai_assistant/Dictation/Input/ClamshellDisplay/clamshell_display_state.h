#pragma once
// Whether the computer is used with its lid closed on an outside display (clamshell mode), where
// the built-in microphone sits under the lid and hears almost nothing. The monitor condenses the
// lid and display state into one small value and publishes every change; the microphone warning
// rule reads it. Main thread.

#include "AudioRecordingKit/audio_input_device.h"
#include "DictationSession/dictation_input_gain.h"
#include "DictationFlow/dictation_setting_value_types.h"

#include "Foundation/stream.h"

#include <optional>

namespace vorela {

struct ClamshellDisplayTopology
{
    // Some display in the online list is built in.
    bool hasBuiltInDisplayOnline = false;
    // Some active display is not built in.
    bool hasExternalDisplayActive = false;
    // None when the lid's state cannot be asked at all; else whether the machine has a lid.
    std::optional<bool> hasClamshellHardware;
    std::optional<bool> isLidClosed;
    // Whether closing the lid puts the machine to sleep; none when unknown.
    std::optional<bool> clamshellCausesSleep;

    // Only with an outside display active. Then, by what is known: a closed lid that does not
    // sleep the machine; else a lid with no built-in display online; else no built-in display.
    bool isClamshellModeActive() const;

    friend bool operator==(const ClamshellDisplayTopology&, const ClamshellDisplayTopology&) = default;
};

class ClamshellDisplayStateMonitoring
{
public:
    virtual ~ClamshellDisplayStateMonitoring() = default;
    // The last computed state.
    virtual ClamshellDisplayTopology topology() const = 0;
    // A new stream at each call: the current state at once, then each state that differs from
    // the one before. Ends when the monitor goes.
    virtual fdn::AsyncStream<ClamshellDisplayTopology> topologyUpdates() = 0;
};

// No device: none available. A muted device, or one at an input volume of 0.001 or less: muted.
// Else the built-in microphone in clamshell mode: under the lid. Else no warning.
std::optional<DictationFlow::DictationMicrophoneWarning> evaluateMicrophoneWarning(
    const std::optional<AudioRecordingKit::AudioInputDevice>& device, const ClamshellDisplayTopology& topology,
    const std::optional<AudioInputDeviceCaptureState>& captureState);

} // namespace vorela
