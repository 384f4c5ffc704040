#pragma once
// The telemetry of a dictation session as the dictation road reports it: its start, its
// lifecycle records, the microphone warm-up and the session's outcome. Every operation returns
// at once; what needs more work runs in a task of utility priority. Main thread.

#include "AudioRecordingKit/audio_input_device.h"
#include "Telemetry/telemetry_event.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

struct DictationDeviceWarmup
{
    std::optional<AudioRecordingKit::AudioInputDevice> device{};
    std::optional<double> prerollMs{};
    std::optional<double> streamStartMs{};
    // Seconds since the microphone was last used.
    std::optional<double> idleGapSeconds{};
    // Seconds since the last cue was played.
    std::optional<double> cueOutputIdleGapSeconds{};
    QString outcome;
};

class DictationObservability
{
public:
    // Out of line, so the vtable has one home.
    virtual ~DictationObservability();

    // "dictation.started" with "dictation.mode", "dictation.engine" and the device's attributes,
    // then the lifecycle record "started".
    virtual void recordSessionStarted(std::optional<QUuid> sessionId, QString mode, QString engine,
                                      std::optional<AudioRecordingKit::AudioInputDevice> device) = 0;
    // A lifecycle record "dictation_session" with the status word and attributes.
    virtual void recordSessionLifecycle(std::optional<QUuid> sessionId, QString status,
                                        TelemetryAttributes attributes) = 0;
    // "dictation.device_warmup" with the "mic." and "cue." attributes that are known.
    virtual void recordDeviceWarmup(std::optional<QUuid> sessionId, DictationDeviceWarmup warmup) = 0;
    // The session's outcome ("failed") in category "dictation_session".
    virtual void recordSessionOutcome(std::optional<QUuid> observabilitySessionId, QString outcome,
                                      TelemetryAttributes attributes) = 0;
};

} // namespace vorela
